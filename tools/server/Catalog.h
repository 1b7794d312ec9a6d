#pragma once

#include <array>
#include <filesystem>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace pbserver {

// One package offered for a module.
struct Package {
    std::string module;
    std::string versionefile; // "5.1"
    std::string Release;      // may be empty (reads as 0)
    std::string build;
    std::string directoryfile; // below DOWNLOAD/
    std::string nomefile;
    std::string descrizionefile;
    std::string size; // decimal; empty: the file's size in the download tree, else 0
};

// Settings of one module beyond its packages.
struct ModuleSettings {
    std::string outcome;     // fixed outcome code; empty: decided by the versions
    std::string description; // descrizioneesito
    std::string offer = "newest";
    std::string answer = "normal"; // normal | empty | notxml | fault
};

// The catalogue folder: catalog.ini beside the download tree DOWNLOAD/.
class Catalog {
public:
    // Reads <folder>/catalog.ini; a missing file is an empty catalogue.
    // Throws std::runtime_error for a malformed one.
    static Catalog load(const std::filesystem::path& folder);
    // The text of a catalog.ini. Throws std::runtime_error for a malformed one.
    static Catalog parse(std::istream& in);

    const std::vector<Package>& packages() const { return packages_; }
    ModuleSettings settingsOf(const std::string& module) const;

private:
    std::vector<Package> packages_;
    std::map<std::string, ModuleSettings> modules_;
};

// major, minor, release, build; a part that is not a number reads as 0.
using Version = std::array<long long, 4>;
Version versionOf(const std::string& versionefile, const std::string& release,
                  const std::string& build);

// What the service answers for one request.
struct Offer {
    std::string code;
    std::string description;
    std::vector<Package> packages; // listed when code is "00"
    std::string answer = "normal";
};

Offer decide(const Catalog& catalog, const std::filesystem::path& folder, const std::string& module,
             const std::string& versione, const std::string& release, const std::string& build);

// The XML document the client decodes (the text inside <return>).
std::string answerDocument(const Offer& offer);

} // namespace pbserver
