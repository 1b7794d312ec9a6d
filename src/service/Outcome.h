#pragma once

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

} // namespace pb
