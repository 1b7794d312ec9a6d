/*
 * Installs the downloaded packages of one listed module. It finds the module in the presenter's
 * list and refuses while the module is running. For the two modules that have the tables, it reads
 * the module facts, then asks the service for updates from the installed version. Each package of
 * the answer that lies in the work folder is unpacked. The row is marked up to date only when
 * every package of the answer was unpacked.
 */
#include "install/Installation.h"

#include "identity/LibUnit.h"
#include "identity/ModuleData.h"
#include "install/Unpack.h"
#include "platform/Registry.h"
#include "service/AskForUpdates.h"
#include "service/Versions.h"
#include "transport/Download.h"

#include <cstddef>
#include <filesystem>

namespace pb {

namespace fs = std::filesystem;

namespace {

// The package of a row lies in the work folder; a name that could point
// elsewhere counts as missing.
bool packagePresent(const fs::path& workDir, const std::string& name) {
    if (!isPlainFileName(name))
        return false;
    std::error_code ec;
    // A file-system error reads as not present instead of throwing.
    return fs::is_regular_file(workDir / name, ec);
}

} // namespace

OpResult runInstallation(const Settings& settings, const ProgramFacts& program, Presenter& ui,
                         ModuleFacts& facts, Services& services, const std::string& name) {
    if (!services.registry || !services.http)
        throw Error("Services not available");
    const ModuleList list = ui.modules();
    std::size_t index = 0;
    // Linear search by name; index ends equal to the size when no module matches.
    while (index < list.modules.size() && list.modules[index].name != name)
        ++index;
    // Nothing happens unless the list is fully listed and holds name.
    if (list.listing != ModuleListing::Listed || index == list.modules.size())
        return OpResult::Completed;
    const Module module = list.modules[index];

    if (moduleRunning(name, settings.lockDir)) {
        ui.showMessage("Programma " + name +
                       " in esecuzione impossibile eseguire l'installazione.");
        return OpResult::ModuleRunning;
    }

    ui.log("Installazione aggiornamento " + name + " in corso...");
    const VersionParts installed = splitVersion(module.installed);
    // For any other module, facts keep what they held, and askForUpdates gets those values.
    if (name == "KORDAX" || name == "KORDUV")
        readModuleFacts(
            facts, settings.tablePassword, [&](const std::string& line) { ui.log(line); },
            *services.registry, name);

    // The installation sends no report: INFORMAZIONE is the empty text.
    UpdateAnswer answer = askForUpdates(*services.http, settings.serviceUrl, "", facts.vatNumber,
                                        facts.companyCode, name, installed);

    UpdateFiles& files = answer.TabellaUpdate;
    // Unpacks only when the answer code is "00", at least one file is listed and its remote
    // version is newer than the installed one.
    if (answer.esitorichiesta.codiceesito == "00" && !files.empty() &&
        isNewer(installed, splitVersion(remoteVersion(files)))) {
        std::size_t done = 0;
        for (const UpdateFile& file : files) {
            if (!packagePresent(program.workDir(), file.nomefile))
                continue;
            if (unpackPackage(ui, program, *services.registry, PackageKind::Module, file.nomefile,
                              name))
                ++done;
        }
        // Missing packages and failed unpacks both leave it incomplete; e.g. 2 of 3 done marks the
        // row UpdateReady and Pending.
        const bool complete = done == files.size();
        ui.updateModule(index, [complete](Module& m) {
            m.state = complete ? ModuleState::UpToDate : ModuleState::UpdateReady;
            m.flag = complete ? ModuleFlag::Current : ModuleFlag::Pending;
        });
    }
    // Reached on every path past the running check, whether or not anything was installed.
    ui.setButtonEnabled(Button::Check, true);
    return OpResult::Completed;
}

} // namespace pb
