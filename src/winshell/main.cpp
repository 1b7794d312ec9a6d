// PatchBay.exe: the tray program on Windows. It starts hidden; one copy per
// executable file and one per session.
#include "operations/Core.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "platform/Settings.h"
#include "platform/WideText.h"
#include "service/Services.h"

#include <windows.h>

#include <shellapi.h>

#include <exception>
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

LRESULT CALLBACK mainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    const std::filesystem::path executable = pb::platform::executablePath();
    const pb::Settings settings = pb::Settings::load(executable.parent_path());

    pb::platform::InstanceCheck check =
        pb::platform::ActivatePrevious(settings.lockDir, executable, [] {});
    if (check.refused()) {
        if (check.status == pb::platform::GuardStatus::Unusable) {
            MessageBoxW(nullptr, L"Programma gi\u00e0 in esecuzione.", L"Patch Bay", MB_OK);
            return 1;
        }
        return 0;
    }

    pb::NullView noView;
    pb::Services services;
    try {
        services = pb::makeServices(settings);
    } catch (const std::exception& e) {
        MessageBoxW(nullptr, pb::platform::widen(e.what()).c_str(), L"Patch Bay",
                    MB_OK | MB_ICONERROR);
        return 1;
    }
    pb::Core core(settings, services, noView);
    if (core.startUp(arguments()) == pb::StartOutcome::Terminate)
        return 0;

    WNDCLASSW wc{};
    wc.lpfnWndProc = mainProc;
    wc.hInstance = instance;
    wc.lpszClassName = L"PatchBayMain";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                  CW_USEDEFAULT, 668, 423, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 1;
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    core.close();
    return 0;
}
