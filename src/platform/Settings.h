#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pb {

// Configuration values, each read at start: environment variable first, then
// PatchBay.ini in the program folder (section [Impostazioni]), then the default.
struct Settings {
    std::string serviceUrl = "http://127.0.0.1:8080";
    std::string downloadUrl = "http://127.0.0.1:8080";
    std::string vendorUrl = "https://www.example.com/";
    std::string tablePassword = "Lobrec;58203"; // never logged or shown
    std::filesystem::path registryRoot = "/var/lib/tirva/registry";
    std::filesystem::path lockDir; // filled by load() from the platform default
    long receiveTimeoutMs = 60000;
    std::string publisherKey; // empty: packages are not signature-checked
    std::string caFile;       // one more trusted certificate authority
    // Proxy for both servers: empty uses the system's (Linux: http_proxy, https_proxy,
    // no_proxy; Windows: the user's settings), "none" uses no proxy at all.
    std::string proxy;

    using Getenv = std::function<std::optional<std::string>(const std::string&)>;

    // Never throws for a missing, unreadable or malformed PatchBay.ini.
    static Settings load(const std::filesystem::path& programFolder);
    static Settings load(const std::filesystem::path& programFolder, const Getenv& getenv);
};

} // namespace pb
