#include "selfupdate/KorduvCheck.h"

#include "identity/ModuleData.h"
#include "platform/Error.h"
#include "platform/Paths.h"
#include "platform/Text.h"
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

std::optional<KorduvTable> readKorduvTable(const fs::path& programFolder,
                                           const std::string& tablePassword,
                                           const std::function<void(const std::string&)>& log,
                                           const std::vector<std::string>& args) {
    if (args.empty() || args[0] != "KORDUV")
        return std::nullopt;
    const auto dirdata = platform::findNoCase(programFolder, "DIRDATA.DAT");
    if (!dirdata) {
        log("Impossibile verificare la versione.");
        return std::nullopt;
    }
    const DirData data = readDirData(*dirdata, tablePassword);
    return KorduvTable{data.DATABASE, data.VER_KORD, data.VER_DATA,
                       cartellaServer(data.DIR_SERVER)};
}

std::optional<KorduvNote> readKorduvNote(const std::string& server,
                                         const std::function<void(const std::string&)>& log) {
    const auto file = findUpdateNote(server);
    if (!file)
        return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    if (!in)
        throw Error("Impossibile leggere " + file->string());
    KorduvNote note;
    note.version = readLine(in);
    note.build = readLine(in);
    note.file = readLine(in);
    if (in.bad())
        throw Error("Impossibile leggere " + file->string());
    log("Trovato aggiornamento KORDUV " + note.version + "." + note.build);
    return note;
}

void cleanWorkFolder(const fs::path& workDir, const std::string& korduvPackage) noexcept {
    try {
        const fs::path& work = workDir;
        std::error_code ec;
        // The package name comes from the module's server folder: only a plain
        // file name may name a file in the work folder.
        if (!korduvPackage.empty() && isPlainFileName(korduvPackage) &&
            fs::is_regular_file(work / korduvPackage, ec))
            fs::remove(work / korduvPackage, ec);
        if (fs::is_directory(work, ec) && fs::is_empty(work, ec))
            fs::remove(work, ec);
    } catch (...) {
        // Closing reports nothing.
    }
}

} // namespace pb
