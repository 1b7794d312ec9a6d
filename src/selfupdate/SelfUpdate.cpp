#include "selfupdate/SelfUpdate.h"

#include "identity/LibUnit.h"
#include "install/Unpack.h"
#include "platform/CommandLine.h"
#include "platform/Error.h"
#include "platform/Text.h"
#include "service/AppState.h"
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
std::optional<VersionNote> fetchVersionNote(AppState& state, HttpClient& http) {
    const fs::path local = state.workDir() / "UPDATE.TXT";
    try {
        downloadFile(http, joinUrl(state.settings.downloadUrl, kFolder + std::string("UPDATE.TXT")),
                     local, {}, publisherCheck(state, http, "UPDATE.TXT"));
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
bool offersNewer(AppState& state, const std::string& offered) {
    state.offeredVersion = splitVersion(offered);
    try {
        return isNewer(state.runningVersion, state.offeredVersion);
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

SelfUpdateOutcome selfUpdate(AppState& state, Services& services) {
    if (!services.http || !services.registry)
        throw Error("Servizi non disponibili."); // makeServices always gives both
    state.runningVersion = splitVersion(state.programVersion);

    const auto note = fetchVersionNote(state, *services.http);
    if (!note || !offersNewer(state, note->version))
        return SelfUpdateOutcome::GoOn;
    // The name comes from the server and becomes a path in the work folder.
    if (!isPlainFileName(note->package))
        return SelfUpdateOutcome::GoOn;

    const fs::path package = state.workDir() / note->package;
    removeQuietly(package);
    // This download belongs to no row of the list.
    const auto progress =
        state.ui.downloadProgress("Download PatchBay " + note->version + " in corso...");
    try {
        downloadFile(
            *services.http,
            joinUrl(state.settings.downloadUrl, kFolder + encodeUrlPath(note->package, false)),
            package, progress, publisherCheck(state, *services.http, note->package));
    } catch (const DownloadError&) {
        // The start-up goes on as after any other failure of the self-update, so
        // the periodic check and the local table still come up.
        return SelfUpdateOutcome::GoOn;
    }
    std::error_code ec;
    if (!fs::exists(package, ec))
        return SelfUpdateOutcome::GoOn;

    unpackPackage(state, *services.registry, PackageKind::SelfUpdate, note->package, "PATCHBAY");

    // The program ends once this returns; UPDATEME.EXE waits for it to be gone.
    startProgram(updatemeCommand(state.programFolder), "", false, true);
    return SelfUpdateOutcome::HandedOff;
}

} // namespace pb
