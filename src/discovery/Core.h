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

// The program's operations, behind the window's handlers and patchbayctl's
// commands. Blocking: callers run them off the UI thread. Only one operation
// runs at a time; one asked for while another runs returns Busy.
class Core {
public:
    Core(AppState& state, Services& services);

    AppState& state() { return state_; }
    Services& services() { return services_; }

    // Start-up sequence and closing.
    StartOutcome FormCreate(const std::vector<std::string>& args);
    void FormClose();

    // Update check ("Verifica aggiornamenti" and the timer).
    OpResult CERCAClick();
    // Installation of the row selected when it starts (state.selectedRow).
    OpResult SCARICAClick();
    // "Azzera dati locali" for the text in column 1 of the selected row.
    OpResult Azzeradatilocali1Click();
    // The same for a name, as patchbayctl reset NAME.
    OpResult resetModule(const std::string& name);
    // A click on a cell: selects the row and enables "Installa" for "Aggiornamento".
    void LISTAUPDATE2ClickCell(int row, int col);
    // Description page of the selected row's application.
    OpResult LISTAUPDATE2DblClick();

private:
    AppState& state_;
    Services& services_;
};

} // namespace pb
