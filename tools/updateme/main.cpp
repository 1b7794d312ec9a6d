// UPDATEME.EXE: puts a new version of a program in place once the old one has
// ended, and starts it again. The program's self-update starts it as
//
//   UPDATEME.EXE NewPatchBay.exe PATCHBAY PATCHBAY
//
// with the program folder as current directory. The arguments:
//   1  the new executable's file name, in the current directory (the program folder)
//   2  the module whose registry entry \Software\TIRVA\<module> names, in its
//      value ModExeName, the executable to replace: the file of the program
//      folder with that name, without regard to letter case
//   3  the module whose ModExeName executable is started again afterwards, from
//      the program folder
// Registry root and lock folder are read as the program reads them
// (PATCHBAY_REGISTRY, PATCHBAY_LOCK_DIR, PatchBay.ini in the program folder).
//
// It waits up to 60 seconds for the program-wide guard MUTEXPATCHBAY to be free
// (the old program has ended) and holds it while it replaces the file, so no copy
// starts half way. The old executable stays, under a second name (a hard link or a copy),
// until the new one has taken its name by a rename; a failed replacement leaves
// or puts the old one back. After a failure the program is not started again:
// its self-update would find the same new version and hand over once more.
// Everything it does, and every failure, goes to UPDATEME.LOG in the program
// folder. Exit status: 0 done, 1 failed, 2 wrong usage.

#include "identity/LibUnit.h"
#include "platform/CommandLine.h"
#include "platform/DurableFile.h"
#include "platform/Error.h"
#include "platform/FaultPoint.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "selfupdate/Recovery.h"

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr auto kWaitForEnd = std::chrono::seconds(60);
constexpr const char* kProgramGuard = "MUTEXPATCHBAY";

// Appends timestamped lines to the log; opened per line, so no descriptor of it
// reaches the program started at the end.
class Log {
public:
    explicit Log(fs::path file) : file_(std::move(file)) {}

    void line(const std::string& text) const {
        const std::time_t now = std::time(nullptr);
        std::ofstream out(file_, std::ios::app);
        out << std::put_time(std::localtime(&now), "%Y-%m-%d %H:%M:%S") << "  " << text << "\n";
        std::cerr << "UPDATEME: " << text << "\n";
    }

private:
    fs::path file_;
};

// A name from outside that must stay a file of the program folder.
void requirePlainName(const std::string& name, const std::string& what) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
        name.find('\\') != std::string::npos)
        throw pb::Error(what + " non valido: \"" + name + "\"");
}

std::string modExeName(pb::platform::Registry& registry, const std::string& module) {
    requirePlainName(module, "Nome del modulo");
    auto key = registry.openKey("\\Software\\TIRVA\\" + module, false);
    if (!key)
        throw pb::Error("Chiave \\Software\\TIRVA\\" + module + " non trovata nel registro.");
    const std::string name = key->readString("ModExeName");
    requirePlainName(name, "ModExeName del modulo " + module);
    return name;
}

pb::platform::NamedLock waitForProgramEnd(const fs::path& lockDir, const Log& log) {
    log.line("Attesa della chiusura del programma (al massimo " +
             std::to_string(kWaitForEnd.count()) + " secondi)...");
    const auto deadline = std::chrono::steady_clock::now() + kWaitForEnd;
    for (;;) {
        auto attempt = pb::platform::NamedLock::tryAcquire(lockDir, kProgramGuard);
        switch (attempt.status) {
        case pb::platform::LockStatus::Acquired:
            log.line("Programma chiuso.");
            return std::move(*attempt.lock);
        case pb::platform::LockStatus::Unusable:
            throw pb::Error("Impossibile sapere se il programma è chiuso: " + attempt.reason);
        case pb::platform::LockStatus::Busy:
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            throw pb::Error("Il programma non si è chiuso entro " +
                            std::to_string(kWaitForEnd.count()) +
                            " secondi; nessuna sostituzione.");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

fs::path findFile(const fs::path& folder, const std::string& name, const std::string& what) {
    auto found = pb::platform::findNoCase(folder, name);
    std::error_code ec;
    if (!found || !fs::is_regular_file(fs::symlink_status(*found, ec)))
        throw pb::Error(what + " " + (folder / name).string() + " non trovato.");
    return *found;
}

// The old file's rights, with execution wherever reading is allowed.
void makeExecutable(const fs::path& file, const fs::path& like) {
    std::error_code ec;
    fs::perms mode = fs::status(like, ec).permissions();
    if (ec || mode == fs::perms::unknown)
        mode = fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read;
    mode &= fs::perms::all;
    mode |= fs::perms::owner_exec;
    if ((mode & fs::perms::group_read) != fs::perms::none)
        mode |= fs::perms::group_exec;
    if ((mode & fs::perms::others_read) != fs::perms::none)
        mode |= fs::perms::others_exec;
    fs::permissions(file, mode, fs::perm_options::replace, ec);
    if (ec)
        throw pb::Error("Impossibile rendere eseguibile " + file.string() + ": " + ec.message());
}

void replace(const fs::path& newFile, const fs::path& target, const Log& log) {
    std::error_code ec;
    if (fs::equivalent(newFile, target, ec))
        throw pb::Error("Il nuovo eseguibile e quello da sostituire sono lo stesso file: " +
                        target.string());
    makeExecutable(newFile, target);

    // The old executable gets a second name first, so it is never lost.
    const fs::path backup = target.string() + pb::kSwapBackupSuffix;
    fs::remove(backup, ec);
    ec.clear();
    fs::create_hard_link(target, backup, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(target, backup, fs::copy_options::overwrite_existing, ec);
        if (ec)
            throw pb::Error("Impossibile conservare " + target.string() + ": " + ec.message());
    }
    pb::platform::faultPoint("updateme.kept");
    // One step: the name holds either the whole old file or the whole new one,
    // and the new one is whole on disk before it takes the name.
    std::string why;
    try {
        pb::platform::syncFile(newFile);
        pb::platform::replaceFile(newFile, target);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (!why.empty()) {
        std::error_code ignored;
        if (!fs::exists(fs::symlink_status(target, ignored))) {
            fs::rename(backup, target, ignored);
            log.line(ignored ? "Impossibile ripristinare " + target.string() + "; la copia è " +
                                   backup.string() + "."
                             : "Ripristinato " + target.string() + ".");
        } else {
            fs::remove(backup, ignored);
        }
        throw pb::Error("Impossibile sostituire " + target.string() + ": " + why);
    }
    try {
        pb::platform::syncFolder(target.parent_path());
    } catch (const std::exception& e) {
        log.line(e.what());
    }
    log.line("Sostituito " + target.string() + " con " + newFile.filename().string() + ".");
    pb::platform::faultPoint("updateme.swapped");
    if (!fs::remove(backup, ec) && ec)
        log.line("Impossibile rimuovere la copia " + backup.string() + ": " + ec.message());
}

void startAgain(const fs::path& program, const Log& log) {
    pb::TProcess process;
    // Quoted: a program folder with blanks must not name another program.
    process.FLineadiComando = pb::platform::quoteArgument(program.string());
    process.fSHOWWINDOW = true;
    if (!process.EseguiAsincrono())
        throw pb::Error("Impossibile avviare " + program.string() + ".");
    log.line("Avviato " + program.string() + ".");
}

int run(int argc, char** argv, const fs::path& folder, const Log& log) {
    std::string given;
    for (int i = 1; i < argc; ++i)
        given += std::string(" ") + argv[i];
    log.line("Avvio nella cartella " + folder.string() + " con gli argomenti:" + given);
    if (argc < 4) {
        log.line("Uso: UPDATEME.EXE <nuovo eseguibile> <modulo da sostituire> <modulo da avviare>");
        return 2;
    }
    const std::string newName = argv[1];
    requirePlainName(newName, "Nome del nuovo eseguibile");

    const pb::Settings settings = pb::Settings::load(folder);
    auto registry = pb::platform::makeRegistry(settings.registryRoot);
    const std::string targetName = modExeName(*registry, argv[2]);
    const std::string startName = modExeName(*registry, argv[3]);

    std::optional<pb::platform::NamedLock> guard = waitForProgramEnd(settings.lockDir, log);
    // A swap this helper left unfinished when it was stopped.
    pb::recoverProgramSwap(folder, [&](const std::string& line) { log.line(line); });
    const fs::path newFile = findFile(folder, newName, "Nuovo eseguibile");
    const fs::path target = findFile(folder, targetName, "Programma da sostituire");
    replace(newFile, target, log);
    const fs::path program = findFile(folder, startName, "Programma da avviare");
    guard.reset(); // the program takes the guard itself
    startAgain(program, log);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    const fs::path folder = fs::current_path(ec);
    if (ec) {
        std::cerr << "UPDATEME: cartella corrente non leggibile: " << ec.message() << "\n";
        return 1;
    }
    const Log log(folder / "UPDATEME.LOG");
    try {
        return run(argc, argv, folder, log);
    } catch (const std::exception& e) {
        log.line(std::string("Errore: ") + e.what());
        log.line("Il programma non viene riavviato.");
        return 1;
    }
}
