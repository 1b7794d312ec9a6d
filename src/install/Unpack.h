#pragma once

#include <string>

namespace pb {
class Presenter;
struct ProgramFacts;
namespace platform {
class Registry;
}

enum class PackageKind { Module, SelfUpdate };

// Unpacks one update package lying in the program's work folder, by its
// SFX.INI. Module: into the folders of moduleName read from the registry; log
// lines go to the details log of ui; returns whether the package counts as
// installed. SelfUpdate: into the program folder; the outcome goes to status
// panel 1; the result is not meaningful.
// A package is placed as a whole or not at all. Throws (with the archive
// released) when the archive cannot be opened, when SFX.INI cannot be
// extracted (Module only) and when the destination is empty or a bare
// relative name ("Unable to create directory").
bool unpackPackage(Presenter& ui, const ProgramFacts& program, platform::Registry& registry,
                   PackageKind variant, const std::string& packageFileName,
                   const std::string& moduleName);

} // namespace pb
