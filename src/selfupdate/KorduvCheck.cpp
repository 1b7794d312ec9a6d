#include "selfupdate/KorduvCheck.h"

#include "identity/ModuleData.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Text.h"
#include "service/AppState.h"
#include "transport/Download.h"

#include <fstream>
#include <optional>
#include <system_error>

namespace pb {
namespace fs = std::filesystem;

namespace {

bool startsCodePoint(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
}

// The pending KORDUV update note in the server folder; nullopt when the folder
// or the note is not there (also when the folder names a drive, which cannot be
// placed here).
std::optional<fs::path> findUpdateNote(const std::string& server) {
    const auto folder = platform::fromStoredPath(server + "\\UPDATE");
    if (!folder)
        return std::nullopt;
    std::error_code ec;
    if (!fs::is_directory(*folder, ec))
        return std::nullopt;
    const fs::path note = *folder / "NEWUPDATE.CFG";
    if (!fs::exists(note, ec))
        return std::nullopt;
    return note;
}

} // namespace

std::string cartellaServer(const std::string& dirServer) {
    // Five characters (not bytes) from the end; a shorter text stays as it is.
    std::size_t end = dirServer.size();
    for (int cut = 0; cut < 5; ++cut) {
        if (end == 0)
            return dirServer;
        do
            --end;
        while (end > 0 && !startsCodePoint(dirServer[end]));
    }
    return dirServer.substr(0, end);
}

void checkKorduv(AppState& state, const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "KORDUV")
        return;
    const auto dirdata = platform::findNoCase(state.programFolder, "DIRDATA.DAT");
    if (!dirdata) {
        state.ui.log("Impossibile verificare la versione.");
        return;
    }
    const DirData data = readDirData(*dirdata, state.settings.tablePassword);
    state.dataFolder = data.DATABASE;
    state.installedVersion = data.VER_KORD;
    state.installedBuild = data.VER_DATA;
    state.server = cartellaServer(data.DIR_SERVER);

    const auto note = findUpdateNote(state.server);
    if (!note)
        return;
    std::ifstream in(*note, std::ios::binary);
    if (!in)
        throw Error("Impossibile leggere " + note->string());
    state.korduvVersion = readLine(in);
    state.korduvBuild = readLine(in);
    state.korduvFile = readLine(in);
    if (in.bad())
        throw Error("Impossibile leggere " + note->string());
    state.ui.log("Trovato aggiornamento KORDUV " + state.korduvVersion + "." + state.korduvBuild);
}

void cleanWorkFolder(AppState& state) noexcept {
    try {
        const fs::path work = state.workDir();
        std::error_code ec;
        // Nfilename comes from the module's server folder: only a plain file
        // name may name a file in the work folder.
        if (!state.korduvFile.empty() && isPlainFileName(state.korduvFile) &&
            fs::is_regular_file(work / state.korduvFile, ec))
            fs::remove(work / state.korduvFile, ec);
        if (fs::is_directory(work, ec) && fs::is_empty(work, ec))
            fs::remove(work, ec);
    } catch (...) {
        // Closing reports nothing.
    }
}

} // namespace pb
