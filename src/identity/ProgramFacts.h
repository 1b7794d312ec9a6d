#pragma once

#include "identity/ModuleRegistry.h"

#include <filesystem>
#include <string>

namespace pb {

// The running program: where it lies and its version. The start-up makes it
// once; the operations are handed what they need of it.
struct ProgramFacts {
    std::filesystem::path folder; // the folder of the running program
    std::string file;             // the running executable's file name
    ModuleVersion version;        // its file version, in parts

    // All of the version ("1.0.2.15").
    std::string versionText() const {
        return version.Versione + "." + version.Release + "." + version.Build;
    }
    // The work folder, where downloads wait for their installation.
    std::filesystem::path workDir() const { return folder / "TEMP"; }
};

} // namespace pb
