#pragma once

#include <string>

namespace pb {
struct AppState;
namespace platform {
class Registry;
}

enum class Variante { Modulo, AutoAggiornamento };

// Unpacks one update package lying in the work folder, by its SFX.INI.
// Modulo: into the folders of moduleName read from the registry; log lines go
// to the details log; returns whether the package counts as installed.
// AutoAggiornamento: into the program folder; the outcome goes to status
// panel 1; the result is not meaningful.
// A package is placed as a whole or not at all. Throws (with the archive
// released) when the archive cannot be opened, when SFX.INI cannot be
// extracted (Modulo only) and when the destination is empty or a bare
// relative name ("Unable to create directory").
bool ScompattaPacchetto(AppState& state, platform::Registry& registry, Variante variant,
                        const std::string& packageFileName, const std::string& moduleName);

} // namespace pb
