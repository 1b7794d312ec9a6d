#include "discovery/UpdateCheck.h"

#include "discovery/Versions.h"
#include "environment/AggTable.h"
#include "environment/Download.h"
#include "environment/ModuleData.h"
#include "environment/ModuleInfo.h"
#include "environment/Signature.h"
#include "platform/Registry.h"
#include "service/ChiediAggiornamenti.h"

#include <filesystem>
#include <stdexcept>

namespace pb {

namespace fs = std::filesystem;

namespace {

constexpr int kFlag = 0, kApplicazione = 1, kInstallata = 2, kStato = 3, kRemota = 4;
const char* const kModulesKey = "\\Software\\TIRVA";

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
    UpdateCheck(AppState& state, Services& services)
        : state_(state), ui_(state.ui), registry_(registryOf(services)), http_(httpOf(services)),
          services_(services) {}

    OpResult run() {
        ui_.clearLog();
        ui_.setButtonEnabled(Button::Scarica, false);
        ui_.setButtonEnabled(Button::Cerca, false);

        // A bar left by a check that ended early goes with the old rows.
        const ListModel before = ui_.snapshot();
        for (int row = 1; row < before.rowCount(); ++row)
            if (before.hasProgress(row, kStato))
                ui_.removeProgress(row, kStato);
        ui_.setRowCount(2);
        for (int col = 0; col < ListModel::kColumns; ++col)
            ui_.setCell(1, col, "");

        const std::vector<std::string> keys = moduleKeys();
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (!examine(keys[i], static_cast<int>(i) + 1))
                return OpResult::EndedEarly;
        }
        ui_.setButtonEnabled(Button::Cerca, true);
        return OpResult::Completed;
    }

private:
    // The module keys, each listed in its row as installed. Empty when the key
    // cannot be opened (row 1 stays empty) or has no subkeys.
    std::vector<std::string> moduleKeys() {
        const auto root = registry_.openKey(kModulesKey, true);
        if (!root)
            return {};
        std::vector<std::string> keys = root->subkeys();
        if (keys.empty()) {
            ui_.setCell(1, kFlag, "0");
            ui_.setCell(1, kApplicazione, "Nessuna applicazione installata");
            return keys;
        }
        ui_.setRowCount(static_cast<int>(keys.size()) + 1);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const int row = static_cast<int>(i) + 1;
            const auto entry = registry_.openKey(std::string(kModulesKey) + "\\" + keys[i], true);
            if (!entry)
                continue;
            ui_.setCell(row, kFlag, "1");
            ui_.setCell(row, kApplicazione, entry->readString("ModName"));
            ui_.setCell(row, kInstallata,
                        entry->readString("ModVer") + "." + entry->readString("ModRelease") + "." +
                            entry->readString("ModBuild"));
            ui_.setCell(row, kStato, "Installato");
        }
        return keys;
    }

    // One module; false when a failed download ends the check.
    bool examine(const std::string& key, int row) {
        ui_.log("Ricerca aggiornamenti " + key + " in corso...");
        state_.currentRow = row;
        ui_.setCell(row, kStato, "Verifica...");

        state_.VERSIONECOMPLETA = ui_.cell(row, kInstallata);
        const VersionParts installed = DividiVersione(state_.VERSIONECOMPLETA);

        if (key == "KORDAX" || key == "KORDUV")
            LeggiDatiModulo(state_, registry_, key);

        std::string information;
        try {
            information = CreaInformazioneModulo(registry_, key);
        } catch (...) {
            information.clear();
        }

        trispostaserviceupdate answer =
            ChiediAggiornamenti(http_, state_.settings.serviceUrl, information, state_.PARTIVA,
                                state_.CODIMPRESA, key, installed, &reach_);

        const std::string& code = answer.esitorichiesta.codiceesito;
        if (code == "00" || code == "10")
            return offered(key, row, code, installed, answer.TabellaUpdate);
        if (code == "01") {
            upToDate(key, row, state_.VERSIONECOMPLETA);
        } else {
            ui_.log("Errore durante la verifica dell'aggiornamento del modulo :" + key);
            ui_.setCell(row, kFlag, "1");
            ui_.setCell(row, kStato, "Errore");
            ui_.setCell(row, kRemota, "");
            table().forget(key);
        }
        return true;
    }

    void upToDate(const std::string& key, int row, const std::string& remote) {
        ui_.log("Nessun aggiornamento " + key + " trovato.");
        ui_.setCell(row, kFlag, "1");
        ui_.setCell(row, kStato, "Aggiornato");
        ui_.setCell(row, kRemota, remote);
        table().forget(key);
    }

    // Codes "00" and "10".
    bool offered(const std::string& key, int row, const std::string& code,
                 const VersionParts& installed, TTABFILEUPDATE& files) {
        if (const auto pending = table().lookup(key)) {
            ui_.setCell(row, kFlag, "0");
            ui_.setCell(row, kInstallata, pending->VERSIONE);
            ui_.setCell(row, kStato, "Aggiornamento");
            ui_.setCell(row, kRemota, pending->VERSIONEREMOTA);
            return true;
        }
        ui_.setCell(row, kStato, "Download...");

        // "10", and "00" without files, offer nothing to compare: up to date.
        if (code != "00" || files.empty()) {
            upToDate(key, row, ui_.cell(row, kInstallata));
            return true;
        }

        const std::string remote = VersioneRemota(files);
        state_.VERSIONECOMPLETA = remote;
        ui_.setCell(row, kRemota, remote);
        if (!NuovaVersione(installed, DividiVersione(remote))) {
            upToDate(key, row, ui_.cell(row, kInstallata));
            return true;
        }

        ui_.log("Disponibile nuovo aggiornamento " + key);
        for (const tfileupdate& file : files) {
            if (!download(file))
                return false;
        }

        ui_.setCell(row, kFlag, "0");
        ui_.setCell(row, kStato, "Aggiornamento");
        table().recordDownload(files.back().nomefile, ui_.cell(row, kInstallata), key,
                               ui_.cell(row, kRemota));
        ui_.addAlert(updateAlert(state_.settings.vendorUrl, key, ui_.cell(row, kRemota)));
        return true;
    }

    // One package into the work folder, with progress on the current row.
    bool download(const tfileupdate& file) {
        const std::string text = "Download aggiornamento in corso...";
        ui_.setTrayHint(text);
        ui_.log(text);
        state_.DOWNLOADSTRING = "Download " + file.descrizionefile + " in corso....";
        ui_.setTrayHint(state_.DOWNLOADSTRING);

        const int row = state_.currentRow;
        ui_.beginProgress(row, kStato);

        const std::string url =
            packageUrl(state_.settings.downloadUrl, file.directoryfile, file.nomefile);
        try {
            // A name from the server that is not a plain file name is refused here.
            const fs::path local = localFileFor(state_.workDir(), file.nomefile, url);
            std::error_code ec;
            fs::remove(local, ec);
            scaricaFile(state_, http_, url, local, DownloadProgressMode::Shown,
                        publisherCheck(state_, http_, file.nomefile));
        } catch (const DownloadError&) {
            ui_.log("Errore durante il download dell'aggiornamento.");
            return false;
        }
        ui_.removeProgress(row, kStato);
        return true;
    }

    // A table that did not open at start-up fails the first operation that needs it.
    AggTable& table() {
        if (!services_.aggTable)
            throw Error("AggTable: table not open");
        return *services_.aggTable;
    }

    AppState& state_;
    Presenter& ui_;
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

OpResult runUpdateCheck(AppState& state, Services& services) {
    return UpdateCheck(state, services).run();
}

} // namespace pb
