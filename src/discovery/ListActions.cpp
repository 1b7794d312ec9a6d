#include "discovery/ListActions.h"

#include "environment/AggTable.h"
#include "environment/Download.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pb {

namespace fs = std::filesystem;

namespace {
constexpr int kApplicazione = 1, kStato = 3;
}

void selectCell(AppState& state, int row, int) {
    if (row < 0 || row >= state.ui.rowCount())
        return;
    state.selectedRow = row;
    state.ui.setButtonEnabled(Button::Scarica, state.ui.cell(row, kStato) == "Aggiornamento");
}

std::string descriptionUrl(const std::string& downloadUrl, const std::string& application) {
    return joinUrl(downloadUrl, "/DOWNLOAD/AGGIORNAMENTO/" + encodeUrlPath(application, false) +
                                    "/DESCRIZIONEMODULO.HTM");
}

OpResult showDescriptionPage(AppState& state, Services& services) {
    if (!services.http)
        throw Error("HTTP client not available");
    const int row = state.selectedRow;
    const std::string application =
        row >= 0 && row < state.ui.rowCount() ? state.ui.cell(row, kApplicazione) : "";
    const fs::path local = state.workDir() / "DESCRIZIONEMODULO.HTM";

    std::string html = "Descrizione non trovata.";
    if (ScaricaFile(state, *services.http, descriptionUrl(state.settings.downloadUrl, application),
                    local)) {
        std::ifstream in(local, std::ios::binary);
        if (in)
            html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    state.ui.showDescription(html);
    return OpResult::Completed;
}

OpResult resetLocalData(AppState& state, Services& services, const std::string& name) {
    if (!services.aggTable)
        throw Error("AggTable: table not open");
    services.aggTable->resetFromRow(name, state.workDir());
    return OpResult::Completed;
}

OpResult resetSelectedRow(AppState& state, Services& services) {
    const int row = state.selectedRow;
    const std::string name =
        row >= 0 && row < state.ui.rowCount() ? state.ui.cell(row, kApplicazione) : "";
    return resetLocalData(state, services, name);
}

} // namespace pb
