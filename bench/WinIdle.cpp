// pb-bench-winidle.exe PROGRAM IDLE_SECONDS [READY_FILE]
//   (Windows; bench/run-windows runs it under wine)
//
// Starts PROGRAM (a window program) and measures, from outside:
// - idle: the time from CreateProcess until the program waits for input with
//   nothing to do (WaitForInputIdle: its message loop runs) and, when
//   READY_FILE is given, that file exists (the last step of a start-up that
//   runs off the window's thread); the run fails when it does not come within
//   two minutes;
// - its working set, peak working set and private bytes just after that;
// - over the IDLE_SECONDS that follow: its CPU time (user + kernel) and its
//   working set and private bytes at the end.
// Then it ends the program by closing its windows. Figures go to standard
// output as key=value.

#include <windows.h>

#include <psapi.h>

#include <cstdio>
#include <string>

namespace {

double seconds(LARGE_INTEGER from, LARGE_INTEGER to) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

unsigned long long cpu100ns(HANDLE process) {
    FILETIME created, ended, kernel, user;
    if (!GetProcessTimes(process, &created, &ended, &kernel, &user))
        return 0;
    auto value = [](FILETIME t) { return (ULONGLONG(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return value(kernel) + value(user);
}

struct Memory {
    unsigned long long workingSetKb = 0, peakKb = 0, privateKb = 0;
};

Memory memory(HANDLE process) {
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    Memory m;
    if (GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        m.workingSetKb = counters.WorkingSetSize / 1024;
        m.peakKb = counters.PeakWorkingSetSize / 1024;
        // Private bytes: the commit charge, which Windows reports in both fields and
        // wine only as the page file usage.
        m.privateKb =
            (counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage) / 1024;
    }
    return m;
}

// Ends the program as its user would, by closing its windows, so that what it
// leaves in the shell (its tray icon) is gone before the next start; killed
// when it has not ended within ten seconds.
void endProgram(const PROCESS_INFORMATION& info) {
    EnumWindows(
        [](HWND window, LPARAM pid) -> BOOL {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == DWORD(pid))
                PostMessageW(window, WM_CLOSE, 0, 0);
            return TRUE;
        },
        LPARAM(info.dwProcessId));
    if (WaitForSingleObject(info.hProcess, 10000) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 0);
        WaitForSingleObject(info.hProcess, 10000);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: pb-bench-winidle PROGRAM IDLE_SECONDS [READY_FILE]\n");
        return 2;
    }
    const int idleSeconds = _wtoi(argv[2]);
    // The program's folder is its working folder, as when started from its shortcut.
    std::wstring program = argv[1];
    std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
    std::wstring commandLine = L"\"" + program + L"\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    LARGE_INTEGER start, idle;
    QueryPerformanceCounter(&start);
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
        std::fprintf(stderr, "pb-bench-winidle: cannot start the program (%lu)\n", GetLastError());
        return 1;
    }
    const DWORD waited = WaitForInputIdle(info.hProcess, 120000);
    if (argc == 4) {
        const ULONGLONG deadline = GetTickCount64() + 120000;
        while (GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES &&
               GetTickCount64() < deadline &&
               WaitForSingleObject(info.hProcess, 2) == WAIT_TIMEOUT) {
        }
    }
    QueryPerformanceCounter(&idle);
    DWORD code = STILL_ACTIVE;
    GetExitCodeProcess(info.hProcess, &code);
    if (waited != 0 || code != STILL_ACTIVE) {
        std::fprintf(stderr, "pb-bench-winidle: the program did not reach its message loop (%lu)\n",
                     code);
        TerminateProcess(info.hProcess, 1);
        return 1;
    }
    if (argc == 4 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "pb-bench-winidle: its start-up did not end in time\n");
        TerminateProcess(info.hProcess, 1);
        return 1;
    }
    const Memory atIdle = memory(info.hProcess);
    const unsigned long long cpuBefore = cpu100ns(info.hProcess);
    if (idleSeconds > 0)
        WaitForSingleObject(info.hProcess, DWORD(idleSeconds) * 1000);
    const unsigned long long cpuAfter = cpu100ns(info.hProcess);
    const Memory atEnd = memory(info.hProcess);
    GetExitCodeProcess(info.hProcess, &code);
    endProgram(info);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    if (code != STILL_ACTIVE) {
        std::fprintf(stderr, "pb-bench-winidle: the program ended while idle (%lu)\n", code);
        return 1;
    }
    std::printf("idle_s=%.4f ws_kb=%llu peak_ws_kb=%llu private_kb=%llu idle_cpu_s=%.4f "
                "end_ws_kb=%llu end_private_kb=%llu\n",
                seconds(start, idle), atIdle.workingSetKb, atIdle.peakKb, atIdle.privateKb,
                double(cpuAfter - cpuBefore) / 1e7, atEnd.workingSetKb, atEnd.privateKb);
    return 0;
}
