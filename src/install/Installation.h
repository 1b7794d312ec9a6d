#pragma once

#include "identity/ModuleData.h"
#include "identity/ProgramFacts.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "service/Outcome.h"
#include "service/Services.h"

#include <string>

namespace pb {

// The installation behind "Installa": installs into the module shown under
// name (nothing happens when none is) every package of a newer version
// that the update check left in the work folder. ModuleRunning (after the
// message) when the module runs; Completed otherwise, also when nothing was
// newer or a package was missing. Errors (versions, module tables, answer
// decoder, an archive that cannot be opened) are thrown; packages installed
// before stay installed. Needs services.registry and services.http. facts:
// what the module tables told so far, updated when KORDAX or KORDUV is read.
OpResult runInstallation(const Settings& settings, const ProgramFacts& program, Presenter& ui,
                         ModuleFacts& facts, Services& services, const std::string& name);

} // namespace pb
