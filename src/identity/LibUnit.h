#pragma once

#include <filesystem>
#include <string>

namespace pb {

// Priority of a started program. The second value is spelled tb, as it always was.
enum TPriorita { tpHIGH, tbIDLE, tpNORMAL, tpREALTIME };

// One start of another program: set the fields, call one run operation once.
// The program inherits our environment and current directory.
class TProcess {
public:
    // Starts the program and returns once it runs (its image is loaded).
    bool EseguiAsincrono();
    // Starts the program and returns once it has ended.
    bool EseguiSincrono();

    bool FStatus = false;          // true once a start has succeeded
    std::string FNomeApplicazione; // the program; empty: the command line names it
    std::string FLineadiComando;   // program and arguments, split as Windows splits them
    TPriorita FPriorita = tpNORMAL;
    bool fSHOWWINDOW = false; // show the program's window; no meaning on POSIX

private:
    bool Esegui(bool tillEnd);
};

// Starts command + " " + parameters after making the folder part of command
// (the text before its last separator, quotes left out) the current directory,
// which stays so. wait: until the program ends, else until it runs. Returns
// whether it started; a failed start is reported nowhere else.
bool startProgram(const std::string& command, const std::string& parameters, bool wait, bool show);

// True when the module holds its running lock ("MainKordAX" for KORDAX,
// "MainKordUV" for KORDUV, else module + "MUTEX"; names compared exactly) in
// lockDir, or when that lock cannot be probed. The probe never keeps the lock.
bool moduleRunning(const std::string& module, const std::filesystem::path& lockDir);

} // namespace pb
