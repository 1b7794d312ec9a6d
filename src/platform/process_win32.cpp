/*
 * Starts a program with CreateProcessW at a chosen priority class and window visibility, then
 * blocks until it is ready for input or has ended, depending on waitFor. The result says only
 * whether the process could be created.
 */
#include "platform/Process.h"
#include "platform/WideText.h"

#include <windows.h>

namespace pb::platform {

namespace {

DWORD priorityClass(Priority priority) {
    switch (priority) {
    case Priority::High:
        return HIGH_PRIORITY_CLASS;
    case Priority::Idle:
        return IDLE_PRIORITY_CLASS;
    case Priority::Realtime:
        return REALTIME_PRIORITY_CLASS; // the system gives high without the right to it
    case Priority::Normal:
        break;
    }
    return NORMAL_PRIORITY_CLASS;
}

} // namespace

bool startProcess(const StartInfo& info, WaitFor waitFor) {
    if (info.applicationName.empty() && info.commandLine.empty())
        return false;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    // STARTF_USESHOWWINDOW makes the child use wShowWindow, hiding its window when show is false.
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = info.show ? SW_SHOWNORMAL : SW_HIDE;
    PROCESS_INFORMATION pi{};
    const std::wstring application = widen(info.applicationName);
    std::wstring commandLine = widen(info.commandLine); // CreateProcessW may write to it
    // With a null application name, Windows takes the program from the first token of the command
    // line.
    const BOOL started =
        ::CreateProcessW(application.empty() ? nullptr : application.c_str(),
                         commandLine.empty() ? nullptr : commandLine.data(), nullptr, nullptr,
                         FALSE, priorityClass(info.priority), nullptr, nullptr, &si, &pi);
    if (!started)
        return false;
    // Either wait has no time limit, and its result does not affect the return value.
    if (waitFor == WaitFor::Ready)
        ::WaitForInputIdle(pi.hProcess, INFINITE);
    else
        ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
}

} // namespace pb::platform
