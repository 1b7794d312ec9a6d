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

    std::filesystem::path exe_dir; // program folder
    std::string exeFileName;       // the running executable's file name
    std::string VERSIONE, RELEASE, BUILD;
    std::string VERSIONECOMPLETA;
    std::string PARTIVA, CODIMPRESA;
    std::string data_dir, oVer, oBuild;
    std::string nver, nbuild, Nfilename;
    std::string server;
    std::array<std::string, 4> OLDVERMODULO, NEWVERMODULO;

    std::filesystem::path workDir() const { return exe_dir / "TEMP"; }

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

// LeggiDatiModulo with the state's table password, log and fields.
inline void LeggiDatiModulo(AppState& state, platform::Registry& registry,
                            const std::string& module) {
    ModuleFacts facts{state.data_dir, state.oVer, state.oBuild, state.PARTIVA, state.CODIMPRESA};
    LeggiDatiModulo(
        facts, state.settings.tablePassword, [&](const std::string& line) { state.ui.log(line); },
        registry, module);
    state.data_dir = facts.data_dir;
    state.oVer = facts.oVer;
    state.oBuild = facts.oBuild;
    state.PARTIVA = facts.PARTIVA;
    state.CODIMPRESA = facts.CODIMPRESA;
}

} // namespace pb
