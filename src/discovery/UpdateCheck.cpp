/*
 * Runs one update check over the modules listed in the registry. run empties the list, lists the
 * modules and calls examine on each in order. examine asks the update service and branches on the
 * answer code; codes "00" and "10" go to offered, which either reuses a download already recorded
 * in AggTable or compares versions and downloads the newer package. Every row change goes through
 * the presenter: current reads a copy of a module and change edits it in place. A failed download
 * stops the check, and any other error propagates as an exception.
 */
#include "discovery/UpdateCheck.h"

#include "identity/ModuleData.h"
#include "identity/ModuleInfo.h"
#include "platform/Registry.h"
#include "service/AskForUpdates.h"
#include "service/Signature.h"
#include "service/Versions.h"
#include "storage/AggTable.h"
#include "transport/Download.h"

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace pb {

namespace fs = std::filesystem;

namespace {

// The modules are the subkeys of this key; each one is opened as this key, a backslash and the
// subkey name.
const char* const kModulesKey = "\\Software\\TIRVA";

// A missing registry or HTTP client makes the constructor throw, before any row or button is
// touched.
platform::Registry& registryOf(Services& services) {
    if (!services.registry)
        throw Error("Registry not available");
    return *services.registry;
}

HttpClient& httpOf(Services& services) {
    if (!services.http)
        throw Error("HTTP client not available");
    return *services.http;
}

class UpdateCheck {
public:
    UpdateCheck(const Settings& settings, const ProgramFacts& program, Presenter& ui,
                ModuleFacts& facts, SignatureCheck& signatures, Services& services)
        : settings_(settings), program_(program), ui_(ui), facts_(facts), signatures_(signatures),
          registry_(registryOf(services)), http_(httpOf(services)), services_(services) {}

    OpResult run() {
        ui_.clearLog();
        // Both buttons stay off during the check. Only Check is turned back on, and only after
        // every module was examined.
        ui_.setButtonEnabled(Button::Install, false);
        ui_.setButtonEnabled(Button::Check, false);

        // The old rows go, with a bar a check that ended early left; then the
        // modules are listed as installed.
        ui_.setModules({});
        const ModuleList list = listModules();
        // A key that cannot be read leaves the list empty; NoneInstalled is still shown, with no
        // modules.
        if (list.listing != ModuleListing::NotRead)
            ui_.setModules(list);
        for (std::size_t i = 0; i < list.modules.size(); ++i) {
            if (!examine(i))
                return OpResult::EndedEarly;
        }
        ui_.setButtonEnabled(Button::Check, true);
        return OpResult::Completed;
    }

private:
    // The modules of the registry, each as installed. NotRead when the key
    // cannot be opened; NoneInstalled when it has no subkeys.
    ModuleList listModules() {
        ModuleList list;
        const auto root = registry_.openKey(kModulesKey, true);
        if (!root)
            return list;
        const std::vector<std::string> keys = root->subkeys();
        if (keys.empty()) {
            list.listing = ModuleListing::NoneInstalled;
            return list;
        }
        list.listing = ModuleListing::Listed;
        for (const std::string& key : keys) {
            Module& m = list.modules.emplace_back();
            m.key = key;
            const auto entry = registry_.openKey(std::string(kModulesKey) + "\\" + key, true);
            // A subkey that cannot be opened stays in the list with only its key set.
            if (!entry)
                continue;
            m.flag = ModuleFlag::Current;
            m.name = entry->readString("ModName");
            // The three values are joined with dots, for example "5", "2" and "17" give "5.2.17".
            m.installed = entry->readString("ModVer") + "." + entry->readString("ModRelease") +
                          "." + entry->readString("ModBuild");
            m.state = ModuleState::Installed;
        }
        return list;
    }

    // This returns a copy, so it must be read again after each change to see the new state.
    Module current(std::size_t index) const { return ui_.modules().modules.at(index); }
    void change(std::size_t index, const std::function<void(Module&)>& f) {
        ui_.updateModule(index, f);
    }

    // One module; false when a failed download ends the check.
    bool examine(std::size_t index) {
        const std::string key = current(index).key;
        ui_.log("Ricerca aggiornamenti " + key + " in corso...");
        change(index, [](Module& m) { m.state = ModuleState::Checking; });

        const std::string installedText = current(index).installed;
        const VersionParts installed = splitVersion(installedText);

        // Only these two keys refresh facts; the values read are kept and sent with the requests
        // for every later module.
        if (key == "KORDAX" || key == "KORDUV")
            readModuleFacts(
                facts_, settings_.tablePassword, [this](const std::string& line) { ui_.log(line); },
                registry_, key);

        std::string information;
        try {
            information = moduleReport(registry_, key);
        } catch (...) {
            information.clear();
        }

        UpdateAnswer answer =
            askForUpdates(http_, settings_.serviceUrl, information, facts_.vatNumber,
                          facts_.companyCode, key, installed, &reach_);

        // Codes "00" and "10" go to offered, which is the only path that can end the check. Code
        // "01" is up to date, with the installed version as the remote. Any other code marks the
        // row as Error and forgets the key in the table.
        const std::string& code = answer.esitorichiesta.codiceesito;
        if (code == "00" || code == "10")
            return offered(index, code, installed, answer.TabellaUpdate);
        if (code == "01") {
            upToDate(index, installedText);
        } else {
            ui_.log("Errore durante la verifica dell'aggiornamento del modulo :" + key);
            change(index, [](Module& m) {
                m.flag = ModuleFlag::Current;
                m.state = ModuleState::Error;
                m.remote.clear();
            });
            table().forget(key);
        }
        return true;
    }

    void upToDate(std::size_t index, const std::string& remote) {
        const std::string key = current(index).key;
        ui_.log("Nessun aggiornamento " + key + " trovato.");
        change(index, [&](Module& m) {
            m.flag = ModuleFlag::Current;
            m.state = ModuleState::UpToDate;
            m.remote = remote;
        });
        // The key is forgotten in the table, so a later check does not report a stale download for
        // it.
        table().forget(key);
    }

    // Codes "00" and "10".
    bool offered(std::size_t index, const std::string& code, const VersionParts& installed,
                 UpdateFiles& files) {
        const std::string key = current(index).key;
        // An earlier download recorded for key wins: the row takes the recorded versions and
        // nothing is downloaded or announced, whatever the answer holds.
        if (const auto pending = table().lookup(key)) {
            change(index, [&](Module& m) {
                m.flag = ModuleFlag::Pending;
                m.installed = pending->VERSIONE;
                m.state = ModuleState::UpdateReady;
                m.remote = pending->VERSIONEREMOTA;
            });
            return true;
        }
        change(index, [](Module& m) {
            m.state = ModuleState::Downloading;
            m.percent.reset();
        });

        // "10", and "00" without files, offer nothing to compare: up to date.
        if (code != "00" || files.empty()) {
            upToDate(index, current(index).installed);
            return true;
        }

        const std::string remote = remoteVersion(files);
        change(index, [&](Module& m) { m.remote = remote; });
        // A remote version that is not newer, for example 5.2.17 against an installed 5.2.17, ends
        // as up to date, with the remote column set to the installed text.
        if (!isNewer(installed, splitVersion(remote))) {
            upToDate(index, current(index).installed);
            return true;
        }

        ui_.log("Disponibile nuovo aggiornamento " + key);
        // The files are downloaded in order; the first failure returns false, and the row keeps
        // its Downloading state and bar with nothing recorded.
        for (const UpdateFile& file : files) {
            if (!download(index, file))
                return false;
        }

        change(index, [](Module& m) {
            m.flag = ModuleFlag::Pending;
            m.state = ModuleState::UpdateReady;
        });
        const Module done = current(index);
        // Only the last file's name is recorded, together with the installed and remote versions
        // shown on the row.
        table().recordDownload(files.back().nomefile, done.installed, key, done.remote);
        ui_.addAlert(updateAlert(settings_.vendorUrl, key, done.remote));
        return true;
    }

    // One package into the work folder, with progress on the module's row.
    bool download(std::size_t index, const UpdateFile& file) {
        const std::string text = "Download aggiornamento in corso...";
        ui_.setTrayHint(text);
        ui_.log(text);
        const std::string label = "Download " + file.descrizionefile + " in corso....";
        // This second hint replaces the first, so the tray shows which file is downloading.
        ui_.setTrayHint(label);

        change(index, [](Module& m) { m.bar = 0; });
        // Each percent reported updates both the bar and the percent field of this row.
        const auto progress = ui_.downloadProgress(label, [this, index](int percent) {
            change(index, [percent](Module& m) {
                m.bar = percent;
                m.percent = percent;
            });
        });

        const std::string url =
            packageUrl(settings_.downloadUrl, file.directoryfile, file.nomefile);
        try {
            // A name from the server that is not a plain file name is refused here.
            const fs::path local = localFileFor(program_.workDir(), file.nomefile, url);
            std::error_code ec;
            // Any earlier copy is removed first; a failure to remove it is ignored through ec.
            fs::remove(local, ec);
            downloadFile(http_, url, local, progress,
                         signatures_.verifier(http_, file.nomefile,
                                              [this](const std::string& line) { ui_.log(line); }));
        } catch (const DownloadError&) {
            ui_.log("Errore durante il download dell'aggiornamento.");
            return false;
        }
        // The bar is cleared only after a successful download.
        change(index, [](Module& m) { m.bar.reset(); });
        return true;
    }

    // A table that did not open at start-up fails the first operation that needs it.
    AggTable& table() {
        if (!services_.aggTable)
            throw Error("AggTable: table not open");
        return *services_.aggTable;
    }

    const Settings& settings_;
    const ProgramFacts& program_;
    Presenter& ui_;
    ModuleFacts& facts_;
    SignatureCheck& signatures_;
    platform::Registry& registry_;
    HttpClient& http_;
    Services& services_;
    // A service that has shown it is not there is not asked again in this check.
    ServiceReach reach_;
};

} // namespace

std::vector<std::string> updateAlert(const std::string& vendorUrl, const std::string& key,
                                     const std::string& remote) {
    return {
        "<IMG src=\"0\"><B><A href=\"" + vendorUrl + "\">Quendo S.r.l.</A></B><BR>",
        "<BR>E' disponibile una nuova versione.",
        "<BR>",
        "<BR>Applicazione: " + key,
        "<BR>Versione disponibile: " + remote,
    };
}

OpResult runUpdateCheck(const Settings& settings, const ProgramFacts& program, Presenter& ui,
                        ModuleFacts& facts, SignatureCheck& signatures, Services& services) {
    // A new UpdateCheck is built for each call, so reach_ starts empty on every check.
    return UpdateCheck(settings, program, ui, facts, signatures, services).run();
}

} // namespace pb
