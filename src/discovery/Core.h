#pragma once

#include "environment/AppState.h"
#include "environment/Services.h"

#include <string>
#include <vector>

namespace pb {

// How an operation ended.
enum class OpResult {
    Completed,     // ran to its end (also: nothing to do, a partial installation)
    EndedEarly,    // a failed download or an error ended it; the error was shown
    Busy,          // another operation runs; nothing was done
    ModuleRunning, // installation refused: the module runs
    Refused,       // another copy of the program runs ("Programma già in esecuzione.")
};

// How the start-up sequence ended.
enum class StartOutcome {
    Running,   // the program goes on (also after a start-up step failed; its error was shown)
    Terminate, // refused by the program-wide guard, or handed off to the replacement helper
};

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
