#pragma once

#include "platform/Registry.h"

#include <filesystem>
#include <string>

namespace pb {

// The program's own identity.
inline constexpr const char* kModuleName = "PATCHBAY";
inline constexpr const char* kCompanyKey = "Tirva";
inline constexpr const char* kApplicationTitle = "Patch Bay";

// An executable's file version: Versione is "major.minor", Release and Build
// the third and fourth numbers, all in decimal.
struct ModuleVersion {
    std::string Versione, Release, Build;
};

// The file version of file; "0", "0", "0" when it has none or cannot be read.
// Never throws.
ModuleVersion readFileVersion(const std::filesystem::path& file);

// Writes a module's entry \Software\<company>\<moduleName> (created when
// missing): ModExeName, ModName, ModVer, ModPath, ModDatabasePath, ModRelease,
// ModBuild, in that order; other values of the key stay. Without rights to
// open or create the key it writes nothing and says nothing. A write that
// fails once the key is open throws pb::Error "Failed to set data for '<name>'".
void registerModule(platform::Registry& registry, const std::string& company,
                    const std::string& moduleName, const std::string& exeFileName,
                    const std::string& Versione, const std::string& Release,
                    const std::string& Build, const std::string& programFolder,
                    const std::string& databaseFolder);

} // namespace pb
