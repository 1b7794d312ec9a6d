#include "install/Installation.h"

#include "discovery/Versions.h"
#include "environment/Download.h"
#include "environment/LibUnit.h"
#include "environment/ModuleData.h"
#include "install/ScompattaPacchetto.h"
#include "platform/Registry.h"
#include "service/ChiediAggiornamenti.h"

#include <cstddef>
#include <filesystem>

namespace pb {

namespace fs = std::filesystem;

namespace {

constexpr int kFlag = 0, kApplicazione = 1, kInstallata = 2, kStato = 3;

// The package of a row lies in the work folder; a name that could point
// elsewhere counts as missing.
bool packagePresent(const fs::path& workDir, const std::string& name) {
    if (!isPlainFileName(name))
        return false;
    std::error_code ec;
    return fs::is_regular_file(workDir / name, ec);
}

} // namespace

OpResult runInstallation(AppState& state, Services& services) {
    if (!services.registry || !services.http)
        throw Error("Services not available");
    Presenter& ui = state.ui;
    const int row = state.selectedRow;
    if (row < 1 || row >= ui.rowCount())
        return OpResult::Completed;

    const std::string module = ui.cell(row, kApplicazione);
    if (ModuloInEsecuzione(module, state.settings.lockDir)) {
        ui.showMessage("Programma " + module +
                       " in esecuzione impossibile eseguire l'installazione.");
        return OpResult::ModuleRunning;
    }

    ui.log("Installazione aggiornamento " + module + " in corso...");
    state.VERSIONECOMPLETA = ui.cell(row, kInstallata);
    VersionParts installed = DividiVersione(state.VERSIONECOMPLETA);
    if (module == "KORDAX" || module == "KORDUV")
        LeggiDatiModulo(state, *services.registry, module);

    // The installation sends no report: INFORMAZIONE is the empty text.
    trispostaserviceupdate answer =
        ChiediAggiornamenti(*services.http, state.settings.serviceUrl, "", state.PARTIVA,
                            state.CODIMPRESA, module, installed);

    TTABFILEUPDATE& files = answer.TabellaUpdate;
    if (answer.esitorichiesta.codiceesito == "00" && !files.empty()) {
        state.VERSIONECOMPLETA = ui.cell(row, kInstallata);
        installed = DividiVersione(state.VERSIONECOMPLETA);
        state.VERSIONECOMPLETA = VersioneRemota(files);
        if (NuovaVersione(installed, DividiVersione(state.VERSIONECOMPLETA))) {
            std::size_t done = 0;
            for (const tfileupdate& file : files) {
                if (!packagePresent(state.workDir(), file.nomefile))
                    continue;
                if (ScompattaPacchetto(state, *services.registry, Variante::Modulo, file.nomefile,
                                       module))
                    ++done;
            }
            const bool complete = done == files.size();
            ui.setCell(row, kStato, complete ? "Aggiornato" : "Aggiornamento");
            ui.setCell(row, kFlag, complete ? "1" : "0");
        }
    }
    ui.setButtonEnabled(Button::Cerca, true);
    return OpResult::Completed;
}

} // namespace pb
