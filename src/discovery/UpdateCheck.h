#pragma once

#include "identity/ModuleData.h"
#include "identity/ProgramFacts.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"
#include "service/Outcome.h"
#include "service/Services.h"
#include "service/Signature.h"

#include <string>
#include <vector>

namespace pb {

// The update check behind "Verifica aggiornamenti" and the timer: lists the
// modules of \Software\TIRVA, asks the update service about each in turn,
// downloads the packages of a newer version into the work folder, records them
// in AggTable and announces them. Completed when every module was examined;
// EndedEarly after a failed download (nothing after it is examined). Other
// errors (answer decoder, versions, module tables, local table) are thrown.
// Needs services.registry, services.http and services.aggTable. The check
// shows itself through ui; facts: what the module tables told so far, updated
// as KORDAX and KORDUV are read; signatures checks the downloaded packages.
OpResult runUpdateCheck(const Settings& settings, const ProgramFacts& program, Presenter& ui,
                        ModuleFacts& facts, SignatureCheck& signatures, Services& services);

// The five lines of the alert for a downloaded update of key at version remote.
std::vector<std::string> updateAlert(const std::string& vendorUrl, const std::string& key,
                                     const std::string& remote);

} // namespace pb
