#pragma once

#include "service/AppState.h"
#include "service/Outcome.h"
#include "service/Services.h"

#include <string>
#include <vector>

namespace pb {

// The program's operations, used alike by the window and by patchbayctl.
// Blocking: callers run them off the UI thread. Only one operation runs at a
// time; one asked for while another runs returns Busy.
class Core {
public:
    Core(AppState& state, Services& services);

    AppState& state() { return state_; }
    Services& services() { return services_; }

    // The start-up sequence of the tray program, and its closing.
    StartOutcome startUp(const std::vector<std::string>& args);
    void close();

    // One update check: lists the modules and asks the service about each.
    OpResult checkForUpdates();
    // Installs the waiting packages of the module shown under name; nothing
    // happens when no module is shown under it.
    OpResult install(const std::string& name);
    // Drops the downloaded package of name and its record in the local table.
    OpResult resetLocalData(const std::string& name);
    // Fetches and shows the description page of the application name.
    OpResult showDescription(const std::string& name);

    // The model of the modules, as the last check left it.
    ModuleList modules() const { return state_.ui.modules(); }
    // The name shown in row (1 for the first module); "" for no row.
    std::string nameAt(int row) const { return state_.ui.nameAt(row); }
    // Whether the module of row has an update waiting ("Installa" applies).
    bool updateWaits(int row) const;

private:
    AppState& state_;
    Services& services_;
};

} // namespace pb
