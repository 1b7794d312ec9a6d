#include "discovery/ListActions.h"

#include "storage/AggTable.h"
#include "transport/Download.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pb {

namespace fs = std::filesystem;

std::string descriptionUrl(const std::string& downloadUrl, const std::string& application) {
    return joinUrl(downloadUrl, "/DOWNLOAD/AGGIORNAMENTO/" + encodeUrlPath(application, false) +
                                    "/DESCRIZIONEMODULO.HTM");
}

OpResult showDescriptionPage(AppState& state, Services& services, const std::string& application) {
    if (!services.http)
        throw Error("HTTP client not available");
    const fs::path local = state.workDir() / "DESCRIZIONEMODULO.HTM";

    std::string html = "Descrizione non trovata.";
    if (tryDownloadFile(*services.http, descriptionUrl(state.settings.downloadUrl, application),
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

} // namespace pb
