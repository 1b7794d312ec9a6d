#pragma once

#include "discovery/Core.h"

namespace pb {

// The installation behind "Installa": installs into the module of the row
// selected when it starts (state.selectedRow) every package of a newer version
// that the update check left in the work folder. ModuleRunning (after the
// message) when the module runs; Completed otherwise, also when nothing was
// newer or a package was missing. Errors (versions, module tables, answer
// decoder, an archive that cannot be opened) are thrown; packages installed
// before stay installed. Needs services.registry and services.http.
OpResult runInstallation(AppState& state, Services& services);

} // namespace pb
