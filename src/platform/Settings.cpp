/*
 * Builds the program's Settings by taking each key from the first source that has it: the
 * environment lookup, then the [Impostazioni] section of PatchBay.ini, then the struct's defaults.
 * The one-argument load wraps std::getenv, while the two-argument form accepts any lookup
 * function. The lock folder starts from the platform default before any override is applied.
 */
#include "platform/Settings.h"

#include "platform/Ini.h"
#include "platform/Paths.h"

#include <cstdlib>
#include <fstream>
#include <map>

namespace pb {

namespace {

// Keys of [Impostazioni] (names as written; a later key wins); anything
// unreadable is skipped.
std::map<std::string, std::string> readIni(const std::filesystem::path& file) {
    std::map<std::string, std::string> values;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return values;
    IniReader reader(in);
    IniLine line;
    bool inSection = false;
    // A section header switches inSection on only for that exact name, so entries before any
    // header or under another section are dropped.
    while (reader.next(line)) {
        if (line.kind == IniLine::Kind::Section)
            inSection = line.name == "Impostazioni";
        else if (inSection && line.kind == IniLine::Kind::Entry && !line.key.empty())
            values[line.key] = line.value;
    }
    return values;
}

} // namespace

Settings Settings::load(const std::filesystem::path& programFolder) {
    return load(programFolder, [](const std::string& name) -> std::optional<std::string> {
        if (const char* v = std::getenv(name.c_str()))
            return std::string(v);
        return std::nullopt;
    });
}

Settings Settings::load(const std::filesystem::path& programFolder, const Getenv& getenv) {
    Settings s;
    s.lockDir = platform::defaultLockDir();
    std::map<std::string, std::string> ini;
    // Any exception while reading the file leaves the map empty, so a broken PatchBay.ini falls
    // back to the environment and the defaults instead of making load() fail.
    try {
        ini = readIni(programFolder / "PatchBay.ini");
    } catch (...) {
        ini.clear();
    }
    auto value = [&](const std::string& key) -> std::optional<std::string> {
        if (auto v = getenv(key))
            return v;
        if (auto it = ini.find(key); it != ini.end())
            return it->second;
        return std::nullopt;
    };
    // An empty value keeps the default. Because value() stops at the environment whenever the
    // variable is set, an empty variable also hides the ini entry.
    auto text = [&](const char* key, std::string& field) {
        if (auto v = value(key); v && !v->empty())
            field = *v;
    };
    auto path = [&](const char* key, std::filesystem::path& field) {
        if (auto v = value(key); v && !v->empty())
            field = *v;
    };
    text("PATCHBAY_SERVICE_URL", s.serviceUrl);
    text("PATCHBAY_DOWNLOAD_URL", s.downloadUrl);
    text("PATCHBAY_VENDOR_URL", s.vendorUrl);
    text("PATCHBAY_TABLE_PASSWORD", s.tablePassword);
    path("PATCHBAY_REGISTRY", s.registryRoot);
    path("PATCHBAY_LOCK_DIR", s.lockDir);
    text("PATCHBAY_PUBLISHER_KEY", s.publisherKey);
    text("PATCHBAY_CA_FILE", s.caFile);
    text("PATCHBAY_PROXY", s.proxy);
    // The timeout must be a whole positive number. "1500" gives 1500, while "15s" (2 of 3
    // characters used), "0" or "" keep 60000; any stol exception is caught.
    if (auto v = value("PATCHBAY_RECEIVE_TIMEOUT_MS")) {
        try {
            std::size_t used = 0;
            const long ms = std::stol(*v, &used);
            if (used == v->size() && ms > 0)
                s.receiveTimeoutMs = ms;
        } catch (...) {
            // malformed: keep the default
        }
    }
    return s;
}

} // namespace pb
