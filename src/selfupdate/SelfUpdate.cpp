#include "selfupdate/SelfUpdate.h"

#include "identity/LibUnit.h"
#include "identity/ProgramFacts.h"
#include "install/Unpack.h"
#include "platform/CommandLine.h"
#include "platform/Error.h"
#include "platform/Settings.h"
#include "platform/Text.h"
#include "presentation/Presenter.h"
#include "service/Services.h"
#include "service/Signature.h"
#include "service/Versions.h"
#include "transport/Download.h"

#include <fstream>
#include <system_error>

namespace pb {
namespace fs = std::filesystem;

namespace {

constexpr const char* kFolder = "/DOWNLOAD/AGGIORNAMENTO/PATCHBAY/";

void removeQuietly(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
}

// Fetches and reads UPDATE.TXT; the local copy never outlives the reading.
std::optional<VersionNote> fetchVersionNote(const std::string& downloadUrl, const fs::path& workDir,
                                            HttpClient& http, DownloadVerifier verifier) {
    const fs::path local = workDir / "UPDATE.TXT";
    try {
        downloadFile(http, joinUrl(downloadUrl, kFolder + std::string("UPDATE.TXT")), local, {},
                     std::move(verifier));
    } catch (const DownloadError&) {
        return std::nullopt; // no note, no message
    }
    auto note = readVersionNote(local);
    removeQuietly(local);
    return note;
}

// Whether the offered version is newer than the running one. A version part
// that is no number makes the note count as missing: a bad file on the server
// must not end the start-up before the periodic check and the local table.
bool offersNewer(const VersionParts& running, const std::string& offered) {
    const VersionParts offeredVersion = splitVersion(offered);
    try {
        return isNewer(running, offeredVersion);
    } catch (const Error&) {
        return false;
    }
}

} // namespace

std::optional<VersionNote> readVersionNote(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    VersionNote note;
    note.version = readLine(in);
    note.package = readLine(in);
    if (in.bad())
        return std::nullopt;
    return note;
}

std::string updatemeCommand(const fs::path& programFolder) {
    // Quoted: a program folder with a blank would otherwise start another program.
    return platform::quoteArgument((programFolder / "UPDATEME.EXE").string()) +
           " NewPatchBay.exe PATCHBAY PATCHBAY";
}

SelfUpdateOutcome selfUpdate(const Settings& settings, const ProgramFacts& program, Presenter& ui,
                             SignatureCheck& signatures, Services& services) {
    if (!services.http || !services.registry)
        throw Error("Servizi non disponibili."); // makeServices always gives both
    const VersionParts running = splitVersion(program.versionText());
    const auto log = [&ui](const std::string& line) { ui.log(line); };

    const auto note = fetchVersionNote(settings.downloadUrl, program.workDir(), *services.http,
                                       signatures.verifier(*services.http, "UPDATE.TXT", log));
    if (!note || !offersNewer(running, note->version))
        return SelfUpdateOutcome::GoOn;
    // The name comes from the server and becomes a path in the work folder.
    if (!isPlainFileName(note->package))
        return SelfUpdateOutcome::GoOn;

    const fs::path package = program.workDir() / note->package;
    removeQuietly(package);
    // This download belongs to no row of the list.
    const auto progress =
        ui.downloadProgress("Download PatchBay " + note->version + " in corso...");
    try {
        downloadFile(*services.http,
                     joinUrl(settings.downloadUrl, kFolder + encodeUrlPath(note->package, false)),
                     package, progress, signatures.verifier(*services.http, note->package, log));
    } catch (const DownloadError&) {
        // The start-up goes on as after any other failure of the self-update, so
        // the periodic check and the local table still come up.
        return SelfUpdateOutcome::GoOn;
    }
    std::error_code ec;
    if (!fs::exists(package, ec))
        return SelfUpdateOutcome::GoOn;

    unpackPackage(ui, program, *services.registry, PackageKind::SelfUpdate, note->package,
                  "PATCHBAY");

    // The program ends once this returns; UPDATEME.EXE waits for it to be gone.
    startProgram(updatemeCommand(program.folder), "", false, true);
    return SelfUpdateOutcome::HandedOff;
}

} // namespace pb
