/*
 * Handles the two list actions besides the check. The first fetches an application's description
 * page into the work folder and hands its HTML to the presenter. The second drops a module's
 * downloaded package through the local table.
 */
#include "discovery/ListActions.h"

#include "storage/AggTable.h"
#include "transport/Download.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace pb {

namespace fs = std::filesystem;

std::string descriptionUrl(const std::string& downloadUrl, const std::string& application) {
    // The result is downloadUrl joined with "/DOWNLOAD/AGGIORNAMENTO/", the encoded name and
    // "/DESCRIZIONEMODULO.HTM".
    return joinUrl(downloadUrl, "/DOWNLOAD/AGGIORNAMENTO/" + encodeUrlPath(application, false) +
                                    "/DESCRIZIONEMODULO.HTM");
}

OpResult showDescriptionPage(const Settings& settings, const fs::path& workDir, Presenter& ui,
                             Services& services, const std::string& application) {
    if (!services.http)
        throw Error("HTTP client not available");
    // The page always goes to the same file, so each fetch overwrites the last one.
    const fs::path local = workDir / "DESCRIZIONEMODULO.HTM";

    // This text is shown when the download fails or the file cannot be opened; a page that
    // downloads empty is shown empty.
    std::string html = "Descrizione non trovata.";
    if (tryDownloadFile(*services.http, descriptionUrl(settings.downloadUrl, application), local)) {
        std::ifstream in(local, std::ios::binary);
        if (in)
            html.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ui.showDescription(html);
    return OpResult::Completed;
}

OpResult resetLocalData(const fs::path& workDir, Services& services, const std::string& name) {
    if (!services.aggTable)
        throw Error("AggTable: table not open");
    services.aggTable->resetFromRow(name, workDir);
    return OpResult::Completed;
}

} // namespace pb
