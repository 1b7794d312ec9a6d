// PatchBay.exe: the tray program on Windows. It starts hidden, with its icon
// in the notification area; one copy per executable file and one per session.
#include "operations/Core.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/WideText.h"
#include "service/Services.h"
#include "winshell/Ids.h"
#include "winshell/MainWindow.h"

#include <windows.h>

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace {

std::vector<std::string> arguments() {
    int count = 0;
    LPWSTR* list = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; list && i < count; ++i)
        args.push_back(pb::platform::narrow(list[i], wcslen(list[i])));
    LocalFree(list);
    return args;
}

// The core and what it works on, built in this one place.
struct Program {
    explicit Program(pb::Settings s)
        : settings(std::move(s)), services(pb::makeServices(settings)),
          core(settings, services, noView) {}
    pb::Settings settings;
    pb::NullView noView;
    pb::Services services;
    pb::Core core;
};

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const std::filesystem::path executable = pb::platform::executablePath();
    pb::Settings settings = pb::Settings::load(executable.parent_path());

    // A second start of this file brings the running copy forward and ends.
    // The request arrives on the guard's listener thread and is posted to the
    // window, whose thread shows it.
    std::atomic<HWND> target{nullptr};
    pb::platform::InstanceCheck check =
        pb::platform::ActivatePrevious(settings.lockDir, executable, [&target] {
            if (const HWND window = target.load())
                PostMessageW(window, pb::winshell::kActivate, 0, 0);
        });
    if (check.refused()) {
        if (check.status == pb::platform::GuardStatus::Unusable) {
            MessageBoxW(nullptr, L"Programma gi\u00e0 in esecuzione.", L"Patch Bay", MB_OK);
            return 1;
        }
        return 0;
    }

    std::unique_ptr<Program> program;
    try {
        program = std::make_unique<Program>(std::move(settings));
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, pb::platform::widen(e.what()).c_str(), L"Patch Bay",
                    MB_OK | MB_ICONERROR);
        return 1;
    }

    int status = 0;
    bool ended = true;
    {
        pb::winshell::MainWindow window(instance, program->core); // created hidden
        target = window.window();
        check.guard->setWindow(reinterpret_cast<std::uintptr_t>(window.window()));
        window.startUp(arguments());
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (IsDialogMessageW(window.window(), &message))
                continue;
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        status = static_cast<int>(message.wParam);
        target = nullptr;
        check.guard->setWindow(0);
        // An operation still running (a long download) would outlive what it
        // works on; the process ends without waiting for it. Locks and files
        // are released by the system, and a partial download is fetched again.
        ended = window.shutdown(std::chrono::seconds(5));
        if (!ended) {
            std::fflush(nullptr);
            std::_Exit(status);
        }
    }
    return status;
}
