#include "operations/Core.h"

#include "identity/ModuleRegistry.h"
#include "platform/Error.h"
#include "platform/InstanceGuard.h"
#include "platform/Paths.h"
#include "selfupdate/KorduvCheck.h"
#include "selfupdate/Recovery.h"
#include "selfupdate/SelfUpdate.h"
#include "storage/AggTable.h"

#include <cerrno>
#include <exception>
#include <iostream>
#include <memory>
#include <system_error>

// The start-up sequence and the closing of the window, in the core.
namespace pb {
namespace fs = std::filesystem;

namespace {

// The program-wide guard. False when this copy must not run.
bool takeProgramGuard(AppState& state, Services& services) {
    auto check = platform::acquireProgramGuard(state.settings.lockDir);
    if (check.refused()) {
        if (check.status == platform::GuardStatus::Unusable)
            std::cerr << "patchbay: " << check.reason << "\n";
        state.ui.showMessage("Programma già in esecuzione.");
        return false;
    }
    services.programGuard = std::make_shared<platform::ProgramGuard>(std::move(*check.guard));
    return true;
}

void createWorkFolder(const fs::path& work) {
    std::error_code ec;
    if (fs::is_directory(work, ec))
        return;
    if (!fs::create_directory(work, ec) && !ec)
        ec = std::make_error_code(std::errc::file_exists); // a file of that name
    if (ec)
        throw Error("Impossibile creare la cartella " + work.string() + ": " + ec.message());
}

} // namespace

StartOutcome Core::startUp(const std::vector<std::string>& args) {
    OperationGuard operation(state_);
    AppState& state = state_;
    try {
        // 1. One copy of the program per user.
        if (!takeProgramGuard(state, services_))
            return StartOutcome::Terminate;

        // 2. The program folder (a caller may have set it already).
        if (state.programFolder.empty() || state.programFile.empty()) {
            const fs::path self = platform::executablePath();
            if (state.programFolder.empty())
                state.programFolder = self.parent_path();
            if (state.programFile.empty())
                state.programFile = self.filename().string();
        }

        // What a crash cut short is completed before anything else.
        recoverAtStart(state.programFolder, state.workDir(),
                       [&](const std::string& line) { state.ui.log(line); });

        // 3. The program's own version.
        const ModuleVersion version = readFileVersion(state.programFolder / state.programFile);
        state.programMajor = version.Versione;
        state.programRelease = version.Release;
        state.programBuild = version.Build;

        // 4. Its entry among the installed modules (data_dir is still empty).
        if (!services_.registry || !services_.http)
            throw Error("Servizi non disponibili.");
        registerModule(*services_.registry, kCompanyKey, kModuleName, state.programFile,
                       state.programMajor, state.programRelease, state.programBuild,
                       state.programFolder.string(), state.dataFolder);

        // 5. The version in the status bar.
        state.programVersion =
            state.programMajor + "." + state.programRelease + "." + state.programBuild;
        state.ui.setStatusPanel(0, "Versione: " + state.programVersion);

        // 6. The work folder.
        createWorkFolder(state.workDir());

        // 7. Self-update, then the KORDUV check.
        if (selfUpdate(state, services_) == SelfUpdateOutcome::HandedOff)
            return StartOutcome::Terminate;
        checkKorduv(state, args);

        // 8. The list page.
        state.ui.selectListPage();
        // 9. The periodic check.
        state.ui.setTimerEnabled(true);
        // 10. The local update table, open from now on.
        auto table = std::make_shared<AggTable>(state.programFolder);
        table->prepare();
        services_.aggTable = std::move(table);
    } catch (const std::exception& e) {
        state.ui.showError(e.what());
    } catch (...) {
        state.ui.showError("Errore sconosciuto.");
    }
    return StartOutcome::Running;
}

void Core::close() {
    cleanWorkFolder(state_);
}

} // namespace pb
