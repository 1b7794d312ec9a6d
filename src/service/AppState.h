#pragma once

#include "identity/ModuleData.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <string>

namespace pb {

// The program's working state (the fields of TMainForm that operations share).
// Made once in main and passed down; no other global state.
struct AppState {
    AppState(Settings s, View& view) : settings(std::move(s)), ui(view) {}

    Settings settings;
    Presenter ui;

    std::filesystem::path programFolder; // the folder of the running program
    std::string programFile;             // the running executable's file name
    // The running program's version: its parts, and all of it ("1.0.2.15").
    std::string programMajor, programRelease, programBuild;
    std::string programVersion;
    // What the tables of KORDAX and KORDUV told (readModuleFacts).
    std::string vatNumber, companyCode;
    std::string dataFolder, installedVersion, installedBuild;
    // The KORDUV version offered at start-up.
    std::string korduvVersion, korduvBuild, korduvFile;
    std::string server;
    std::array<std::string, 4> runningVersion, offeredVersion;

    std::filesystem::path workDir() const { return programFolder / "TEMP"; }

    // An unusable publisher key has been reported on standard error (once).
    std::atomic<bool> publisherKeyReported{false};

    // Only one operation (check, installation, reset, start-up) at a time.
    std::atomic<bool> busy{false};
};

// Holds AppState::busy for one operation; acquired() is false when another runs.
class OperationGuard {
public:
    explicit OperationGuard(AppState& state)
        : state_(state), acquired_(!state.busy.exchange(true)) {}
    ~OperationGuard() {
        if (acquired_)
            state_.busy = false;
    }
    OperationGuard(const OperationGuard&) = delete;
    OperationGuard& operator=(const OperationGuard&) = delete;
    bool acquired() const { return acquired_; }

private:
    AppState& state_;
    bool acquired_;
};

// readModuleFacts with the state's table password, log and fields.
inline void readModuleFacts(AppState& state, platform::Registry& registry,
                            const std::string& module) {
    ModuleFacts facts{state.dataFolder, state.installedVersion, state.installedBuild,
                      state.vatNumber, state.companyCode};
    readModuleFacts(
        facts, state.settings.tablePassword, [&](const std::string& line) { state.ui.log(line); },
        registry, module);
    state.dataFolder = facts.dataFolder;
    state.installedVersion = facts.installedVersion;
    state.installedBuild = facts.installedBuild;
    state.vatNumber = facts.vatNumber;
    state.companyCode = facts.companyCode;
}

} // namespace pb
