#pragma once

#include <string>

namespace pb::platform {

// Scheduling priority of a started program, from the Windows priority classes.
// POSIX: nice values (High -10, Idle 19, Normal 0, Realtime -20); a value the
// process may not take leaves the inherited one.
enum class Priority { High, Idle, Normal, Realtime };

// What a start waits for before it returns.
enum class WaitFor {
    Ready, // the program runs: POSIX, its image has been loaded (exec succeeded)
    End    // the program has ended
};

struct StartInfo {
    std::string applicationName; // the program to run; empty: the command line's first argument
    std::string commandLine;     // program and arguments, split as Windows splits them
    Priority priority = Priority::Normal;
    bool show = false; // Windows: show the main window normally, else hidden; no meaning on POSIX
};

// Starts a program with the caller's environment and current directory. Returns
// false when it could not be started (no program named, not found, not
// executable); never throws for that. Nothing waits without end for a failed
// start. POSIX: a program named without a separator is looked up in PATH; every
// descriptor we hold is close-on-exec, so the program inherits only the standard
// ones; a program started with WaitFor::Ready is not our child, so it never
// lingers as a zombie of ours.
bool startProcess(const StartInfo& info, WaitFor waitFor);

} // namespace pb::platform
