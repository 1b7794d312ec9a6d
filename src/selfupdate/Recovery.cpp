/*
 * Clears up at start after interrupted work: recoverAtStart completes interrupted file changes
 * from the journal in the work folder, drops partial downloads, then runs recoverProgramSwap.
 * recoverProgramSwap lists every entry in the program folder whose name ends in kSwapBackupSuffix
 * before touching any. For each one it then either removes the backup or gives the program its
 * name back.
 */
#include "selfupdate/Recovery.h"

#include "install/Journal.h"
#include "platform/DurableFile.h"
#include "transport/Download.h"

#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace pb {

void recoverProgramSwap(const fs::path& programFolder,
                        const std::function<void(const std::string&)>& log) noexcept {
    try {
        const std::string suffix = kSwapBackupSuffix;
        std::vector<fs::path> leftovers;
        std::error_code ec;
        // Collecting first keeps the listing apart from the removals and renames that change the
        // folder being listed; a listing error ends the loop without a message.
        for (fs::directory_iterator it(programFolder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            // The name must be strictly longer than the suffix, so a bare ".updateme-old" is
            // skipped; "KORD.EXE.updateme-old" gives the program name "KORD.EXE".
            if (name.size() > suffix.size() &&
                name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                leftovers.push_back(it->path());
        }
        for (const fs::path& backup : leftovers) {
            const std::string name = backup.filename().string();
            const fs::path program = programFolder / name.substr(0, name.size() - suffix.size());
            std::error_code itemEc;
            // symlink_status counts a link at the name as present even when its target is missing.
            if (fs::exists(fs::symlink_status(program, itemEc))) {
                // The name holds a whole program (old or new): the copy is not needed.
                fs::remove(backup, itemEc);
                log("Rimossa la copia " + backup.string() + " di una sostituzione interrotta.");
            } else {
                // A throw here ends the whole loop and is only logged, leaving later backups for
                // the next start; the folder sync comes before the log line.
                platform::replaceFile(backup, program);
                platform::syncFolder(programFolder);
                log("Ripristinato " + program.string() + " dopo una sostituzione interrotta.");
            }
        }
    } catch (const std::exception& e) {
        log(std::string("Impossibile riordinare una sostituzione interrotta: ") + e.what());
    }
}

void recoverAtStart(const fs::path& programFolder, const fs::path& workFolder,
                    const std::function<void(const std::string&)>& log) {
    install::recoverInterrupted(workFolder, log);
    removeUnfinishedDownloads(workFolder);
    recoverProgramSwap(programFolder, log);
}

} // namespace pb
