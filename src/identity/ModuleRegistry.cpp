/*
 * Turns an executable's version into the three text parts kept in the registry, and writes a
 * module's registry entry one value at a time.
 */
#include "identity/ModuleRegistry.h"

#include "platform/Error.h"
#include "platform/FileVersion.h"
#include "platform/Paths.h"

#include <stdexcept>
#include <utility>

namespace pb {

ModuleVersion readFileVersion(const std::filesystem::path& file) {
    const auto v = platform::readFileVersion(file);
    // A file with no readable version gives zeros in every part.
    if (!v)
        return {"0", "0", "0"};
    // The first two numbers join as major.minor; e.g. 1,0,2,15 gives "1.0", "2" and "15".
    return {std::to_string((*v)[0]) + "." + std::to_string((*v)[1]), std::to_string((*v)[2]),
            std::to_string((*v)[3])};
}

void registerModule(platform::Registry& registry, const std::string& company,
                    const std::string& moduleName, const std::string& exeFileName,
                    const std::string& Versione, const std::string& Release,
                    const std::string& Build, const std::string& programFolder,
                    const std::string& databaseFolder) {
    auto key = registry.openKey("\\Software\\" + company + "\\" + moduleName, true);
    if (!key)
        return;
    // Value names in writing order; a null pointer marks ModExeName, which gets the upper-cased
    // executable name instead of a given text.
    const std::pair<const char*, const std::string*> values[] = {
        {"ModExeName", nullptr},
        {"ModName", &moduleName},
        {"ModVer", &Versione},
        {"ModPath", &programFolder},
        {"ModDatabasePath", &databaseFolder},
        {"ModRelease", &Release},
        {"ModBuild", &Build},
    };
    const std::string exeName = platform::upperAscii(exeFileName);
    for (const auto& [name, text] : values) {
        try {
            // Writing stops at the first failure, and the values written before it stay in the
            // key.
            key->writeString(name, text ? *text : exeName);
        } catch (const std::runtime_error& e) {
            throw Error(e.what()); // the operator sees it as it stands
        }
    }
}

} // namespace pb
