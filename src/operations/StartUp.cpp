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
bool takeProgramGuard(const Settings& settings, Presenter& ui, Services& services) {
    auto check = platform::acquireProgramGuard(settings.lockDir);
    if (check.refused()) {
        if (check.status == platform::GuardStatus::Unusable)
            std::cerr << "patchbay: " << check.reason << "\n";
        ui.showMessage("Programma già in esecuzione.");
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
    Exclusive operation(*this);
    Presenter& ui = presenter_;
    try {
        // 1. One copy of the program per user.
        if (!takeProgramGuard(settings_, ui, services_))
            return StartOutcome::Terminate;

        // 2. The program folder (a caller may have given it already).
        if (program_.folder.empty() || program_.file.empty()) {
            const fs::path self = platform::executablePath();
            if (program_.folder.empty())
                program_.folder = self.parent_path();
            if (program_.file.empty())
                program_.file = self.filename().string();
        }

        // What a crash cut short is completed before anything else.
        recoverAtStart(program_.folder, program_.workDir(), logLine());

        // 3. The program's own version.
        program_.version = readFileVersion(program_.folder / program_.file);

        // 4. Its entry among the installed modules (data_dir is still empty).
        if (!services_.registry || !services_.http)
            throw Error("Servizi non disponibili.");
        registerModule(*services_.registry, kCompanyKey, kModuleName, program_.file,
                       program_.version.Versione, program_.version.Release, program_.version.Build,
                       program_.folder.string(), moduleFacts_.dataFolder);

        // 5. The version in the status bar.
        ui.setStatusPanel(0, "Versione: " + program_.versionText());

        // 6. The work folder.
        createWorkFolder(program_.workDir());

        // 7. Self-update, then the KORDUV check.
        if (selfUpdate(settings_, program_, ui, signatures_, services_) ==
            SelfUpdateOutcome::HandedOff)
            return StartOutcome::Terminate;
        korduvTable_ = readKorduvTable(program_.folder, settings_.tablePassword, logLine(), args);
        if (korduvTable_) {
            // The module tables read later start from what KORDUV's table told.
            moduleFacts_.dataFolder = korduvTable_->dataFolder;
            moduleFacts_.installedVersion = korduvTable_->installedVersion;
            moduleFacts_.installedBuild = korduvTable_->installedBuild;
            korduvNote_ = readKorduvNote(korduvTable_->server, logLine());
        }

        // 8. The list page.
        ui.selectListPage();
        // 9. The periodic check.
        ui.setTimerEnabled(true);
        // 10. The local update table, open from now on.
        auto table = std::make_shared<AggTable>(program_.folder);
        table->prepare();
        services_.aggTable = std::move(table);
    } catch (const std::exception& e) {
        ui.showError(e.what());
    } catch (...) {
        ui.showError("Errore sconosciuto.");
    }
    return StartOutcome::Running;
}

void Core::close() {
    cleanWorkFolder(program_.workDir(), korduvNote_ ? korduvNote_->file : std::string());
}

} // namespace pb
