/*
 * Starts other programs and probes module locks through platform helpers. TProcess copies its
 * fields into a StartInfo and waits either until the program is ready or until it ends.
 * startProgram first makes the command's folder the current directory. moduleRunning maps the
 * module to a lock name and reports it running unless the probe acquires that lock.
 */
#include "identity/LibUnit.h"

#include "platform/NamedLock.h"
#include "platform/Process.h"

#include <algorithm>
#include <system_error>

namespace pb {

namespace {

// tpNORMAL, and any value outside the enum, gives Normal.
platform::Priority toPlatform(TPriorita priorita) {
    switch (priorita) {
    case tpHIGH:
        return platform::Priority::High;
    case tbIDLE:
        return platform::Priority::Idle;
    case tpREALTIME:
        return platform::Priority::Realtime;
    case tpNORMAL:
        break;
    }
    return platform::Priority::Normal;
}

// The folder part of a command: the text before its last separator. Quotes are
// left out, so a quoted program path still gives its folder.
std::string folderOf(const std::string& command) {
    // For "\"C:\\App\\x.exe\"" the separator before x.exe gives "\"C:\\App", and with the quote
    // removed, "C:\\App".
    const auto sep = command.find_last_of("\\/");
    if (sep == std::string::npos)
        return {};
    std::string folder = command.substr(0, sep);
    folder.erase(std::remove(folder.begin(), folder.end(), '"'), folder.end());
    // "/prog" would otherwise give an empty folder and leave the directory unchanged; the root is
    // kept as "/".
    if (folder.empty() && command[sep] == '/')
        folder = "/";
    return folder;
}

} // namespace

bool TProcess::Esegui(bool tillEnd) {
    if (FNomeApplicazione.empty() && FLineadiComando.empty())
        return false;
    platform::StartInfo info;
    info.applicationName = FNomeApplicazione;
    info.commandLine = FLineadiComando;
    info.priority = toPlatform(FPriorita);
    info.show = fSHOWWINDOW;
    // FStatus records every attempt, failures included.
    FStatus =
        platform::startProcess(info, tillEnd ? platform::WaitFor::End : platform::WaitFor::Ready);
    return FStatus;
}

bool TProcess::EseguiAsincrono() {
    return Esegui(false);
}

bool TProcess::EseguiSincrono() {
    return Esegui(true);
}

bool startProgram(const std::string& command, const std::string& parameters, bool wait, bool show) {
    TProcess process;
    if (const std::string folder = folderOf(command); !folder.empty()) {
        std::error_code ec; // a folder that does not exist leaves the current one
        std::filesystem::current_path(folder, ec);
    }
    process.FNomeApplicazione.clear();
    process.fSHOWWINDOW = show;
    // The space is added even when parameters is empty.
    process.FLineadiComando = command + " " + parameters;
    return wait ? process.EseguiSincrono() : process.EseguiAsincrono();
}

bool moduleRunning(const std::string& module, const std::filesystem::path& lockDir) {
    std::string name;
    if (module == "KORDAX")
        name = "MainKordAX";
    else if (module == "KORDUV")
        name = "MainKordUV";
    else
        name = module + "MUTEX";
    // A busy lock and a failed probe both count as running.
    return platform::NamedLock::probe(lockDir, name).status !=
           platform::NamedLock::Status::Acquired;
}

} // namespace pb
