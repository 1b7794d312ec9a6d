/*
 * Keeps a write-ahead journal of one change of files in the work folder, and replays it after a
 * crash. A change calls begin, then package, folder and staged as it makes names. It calls commit
 * with the full plan before its first rename, decide once a direction is chosen, and finish when
 * done. Each record is one line of tab-separated, escaped fields after a header line.
 * recoverInterrupted reads every journal left behind, keeps or picks a direction, and runs
 * rollForward or rollBack; both skip steps already done.
 */
#include "install/Journal.h"

#include "platform/DurableFile.h"
#include "platform/Error.h"
#include "platform/FaultPoint.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace pb::install {

namespace {

// The first line of every journal of this format.
constexpr const char* kHeader = "PATCHBAY-JOURNAL 1";

// Paths are stored as their UTF-8 bytes; textPath reads them back the same way.
std::string pathText(const fs::path& path) {
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

fs::path textPath(const std::string& text) {
    return fs::path(std::u8string(text.begin(), text.end()));
}

// Fields are separated by tabs; a path may hold any character but NUL.
std::string escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// A lone trailing backslash or an unknown escape gives nullopt, which readJournal takes as a
// damaged journal.
std::optional<std::string> unescape(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size())
            return std::nullopt;
        switch (text[i]) {
        case '\\':
            out += '\\';
            break;
        case 't':
            out += '\t';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        default:
            return std::nullopt;
        }
    }
    return out;
}

// The kind letter, then each escaped field after a tab; e.g. line('D', {"/x"}) gives "D", a tab,
// "/x".
std::string line(char kind, std::initializer_list<std::string> fields) {
    std::string out(1, kind);
    for (const std::string& f : fields)
        out += '\t' + escape(f);
    return out;
}

// Looks at the link itself, so a dangling symlink still counts as present; an error reads as
// absent.
bool present(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// Errors, a missing file among them, are ignored.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

void removeStaged(const JournalRecord& record) {
    for (const fs::path& file : record.staged)
        removeQuietly(file);
}

void syncFolderQuietly(const fs::path& folder) {
    try {
        platform::syncFolder(folder);
    } catch (const std::exception&) {
        // The change itself is done; only its durability is less certain.
    }
}

} // namespace

Journal::Journal(fs::path file, std::ofstream out) : file_(std::move(file)), out_(std::move(out)) {}

// Up to 16 random names are tried; a name already present is skipped, and a file that cannot be
// created ends the attempts at once.
Journal Journal::begin(const fs::path& workFolder) {
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
        char name[48];
        std::snprintf(name, sizeof name, "PBJ-%08x%08x%s", random(), random(), kExtension);
        const fs::path file = workFolder / name;
        if (present(file))
            continue;
        std::ofstream out(file, std::ios::binary);
        if (!out)
            break;
        Journal journal(file, std::move(out));
        // The header is synced, and then the folder, so the journal's name survives a power cut
        // before any change begins.
        journal.write(kHeader);
        journal.flush();
        syncFolderQuietly(workFolder);
        return journal;
    }
    throw Error("Impossibile creare il giornale dell'installazione in " + workFolder.string());
}

Journal::~Journal() {
    // A finished journal has already removed its file; an unfinished one removes it here.
    if (!finished_ && !file_.empty()) {
        out_.close();
        removeQuietly(file_);
    }
}

void Journal::write(const std::string& text) {
    // One record per write reaches the system whole, so a killed process
    // leaves only whole records; a power cut may cut the last one.
    out_ << text << '\n';
    out_.flush();
    // The stream's failed state persists, so after one failed write every later write throws too.
    if (!out_)
        throw Error("Impossibile scrivere il giornale " + file_.string());
}

void Journal::flush() {
    // Syncs the file by name to disk, beyond the stream flush that write already did.
    platform::syncFile(file_);
}

void Journal::package(const fs::path& found, const fs::path& unpacked) {
    // The package is also kept in record_, so record() can report it.
    write(line('K', {pathText(found), pathText(unpacked)}));
    record_.package = {found, unpacked};
}

void Journal::folder(const fs::path& made) {
    write(line('D', {pathText(made)}));
}

void Journal::staged(const fs::path& file) {
    write(line('S', {pathText(file)}));
}

void Journal::commit(const std::vector<JournalRecord::Entry>& plan,
                     const std::vector<std::pair<fs::path, fs::perms>>& modes) {
    std::string text;
    // The plan lines, the mode lines and the C mark go out in one write; a cut tail loses the C
    // mark, and recovery then goes back.
    for (const auto& e : plan)
        text += line('P', {pathText(e.target), pathText(e.staged), pathText(e.backup),
                           e.hadOriginal ? "1" : "0"}) +
                '\n';
    for (const auto& [folder, mode] : modes) {
        char octal[16];
        // Mode bits as octal text; e.g. 0755 prints "755", and readJournal rejects values above
        // 07777.
        std::snprintf(octal, sizeof octal, "%o", static_cast<unsigned>(mode));
        text += line('M', {pathText(folder), octal}) + '\n';
    }
    text += 'C';
    write(text);
    flush();
    // Set only after the sync, so record() reports committing only once the mark is on disk.
    record_.committing = true;
}

void Journal::decide(JournalRecord::Decision decision) {
    write(decision == JournalRecord::Decision::Forward ? "F" : "R");
    flush();
    record_.decision = decision;
}

void Journal::finish() {
    out_.close();
    finished_ = true;
    // finished_ stops the destructor from removing the file a second time.
    removeQuietly(file_);
}

std::optional<JournalRecord> readJournal(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string all = buffer.str();
    // A last line without its end was never written whole.
    const std::size_t end = all.rfind('\n');
    if (end == std::string::npos)
        return std::nullopt;
    // Truncated just after the last newline, so a trailing fragment such as "P" plus a tab and a
    // path is dropped.
    all.resize(end + 1);

    JournalRecord record;
    std::istringstream lines(all);
    std::string text;
    // Any other first line, an older format included, rejects the whole file.
    if (!std::getline(lines, text) || text != kHeader)
        return std::nullopt;
    while (std::getline(lines, text)) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t tab = text.find('\t', start);
            // When tab is npos, the substring runs to the end and gives the last field.
            auto field = unescape(text.substr(start, tab - start));
            if (!field)
                return std::nullopt;
            fields.push_back(*field);
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        // fields holds at least one entry, so fields[0] is the kind; want(n) asks for exactly n
        // fields after it.
        const std::string& kind = fields[0];
        const auto want = [&](std::size_t n) { return fields.size() == n + 1; };
        if (kind == "K" && want(2)) {
            record.package = {textPath(fields[1]), textPath(fields[2])};
        } else if (kind == "D" && want(1)) {
            record.folders.push_back(textPath(fields[1]));
        } else if (kind == "S" && want(1)) {
            record.staged.push_back(textPath(fields[1]));
        } else if (kind == "P" && want(4) && (fields[4] == "0" || fields[4] == "1") &&
                   !record.committing) {
            record.plan.push_back(
                {textPath(fields[1]), textPath(fields[2]), textPath(fields[3]), fields[4] == "1"});
        } else if (kind == "M" && want(2) && !record.committing) {
            char* stop = nullptr;
            // Parsed as octal; an empty text, trailing characters or bits above 07777 reject the
            // journal.
            const unsigned long mode = std::strtoul(fields[2].c_str(), &stop, 8);
            if (fields[2].empty() || *stop != '\0' || mode > 07777)
                return std::nullopt;
            record.folderModes.emplace_back(textPath(fields[1]), static_cast<fs::perms>(mode));
        } else if (kind == "C" && want(0)) {
            record.committing = true;
        } else if ((kind == "R" || kind == "F") && want(0)) {
            // The first decision written wins; a later R or F line is accepted but ignored.
            if (record.decision == JournalRecord::Decision::None)
                record.decision =
                    kind == "F" ? JournalRecord::Decision::Forward : JournalRecord::Decision::Back;
        } else {
            // An unknown kind or a wrong field count makes the whole journal unreadable.
            return std::nullopt;
        }
    }
    // Every name the journal gives must be a full path: a relative one would
    // point somewhere else from every working folder.
    const auto absolute = [](const fs::path& p) { return p.is_absolute(); };
    for (const auto& e : record.plan)
        if (!absolute(e.target) || !absolute(e.staged) || (e.hadOriginal && !absolute(e.backup)))
            return std::nullopt;
    if (!std::all_of(record.staged.begin(), record.staged.end(), absolute) ||
        !std::all_of(record.folders.begin(), record.folders.end(), absolute))
        return std::nullopt;
    if (record.package && (!absolute(record.package->first) || !absolute(record.package->second)))
        return std::nullopt;
    return record;
}

void rollBack(const JournalRecord& record) noexcept {
    std::error_code ec;
    // Entries are undone last first, so the latest rename is reverted before the earlier ones.
    for (auto it = record.plan.rbegin(); it != record.plan.rend(); ++it) {
        const JournalRecord::Entry& e = *it;
        if (e.hadOriginal && present(e.backup)) {
            // A backup that is a second link of the target was made before the
            // new file came: the target still is the original.
            if (present(e.target) && fs::equivalent(e.target, e.backup, ec))
                removeQuietly(e.backup);
            else
                try {
                    // Moves the backup back over the target; a failure leaves this entry as it is
                    // and goes on to the next.
                    platform::replaceFile(e.backup, e.target);
                } catch (const std::exception&) {
                }
        } else if (!e.hadOriginal && !present(e.staged)) {
            // The staged copy is gone: what stands under the name is the new file.
            removeQuietly(e.target);
        }
        // The staged copy of each entry goes in every case; removeStaged then clears the staged
        // names outside the plan.
        removeQuietly(e.staged);
        platform::faultPoint("recover.step");
    }
    removeStaged(record);
    // Innermost folders first, the reverse of their making, so a child folder goes before its
    // parent.
    for (auto it = record.folders.rbegin(); it != record.folders.rend(); ++it)
        fs::remove(*it, ec); // only when empty
}

void rollForward(const JournalRecord& record) noexcept {
    std::error_code ec;
    // Each target already holds its new file, so only cleanup remains: backups, the last copies of
    // the old files, are dropped.
    for (const auto& e : record.plan) {
        if (e.hadOriginal)
            removeQuietly(e.backup);
        platform::faultPoint("recover.step");
    }
    removeStaged(record);
    // Deepest folders first, so a folder made read-only does not lock out its children.
    for (auto it = record.folderModes.rbegin(); it != record.folderModes.rend(); ++it) {
        // A set-group-id bit inherited from the parent folder stays.
        const fs::perms inherited = fs::status(it->first, ec).permissions() & fs::perms::set_gid;
        // When the status cannot be read, the mode is left unchanged.
        if (!ec)
            fs::permissions(it->first, it->second | inherited, fs::perm_options::replace, ec);
    }
}

namespace {

void recoverOne(const fs::path& file, const std::function<void(const std::string&)>& log) {
    const std::optional<JournalRecord> found = readJournal(file);
    if (!found) {
        // Nothing it names can be trusted: no file is touched.
        std::error_code ec;
        fs::path aside = file;
        // The file is kept under a new extension, so it is no longer scanned as a journal.
        aside.replace_extension(".illeggibile");
        fs::rename(file, aside, ec);
        log("Giornale di installazione illeggibile: " + file.string() + "; nessun file modificato" +
            (ec ? "." : ", conservato come " + aside.string() + "."));
        return;
    }
    JournalRecord record = *found;
    if (record.decision == JournalRecord::Decision::None) {
        // Forward only when the commit mark is on disk and no staged copy of the plan remains;
        // e.g. a crash after two of three renames leaves one staged file, and the change goes
        // back.
        const bool allPlaced =
            record.committing && std::none_of(record.plan.begin(), record.plan.end(),
                                              [](const auto& e) { return present(e.staged); });
        record.decision =
            allPlaced ? JournalRecord::Decision::Forward : JournalRecord::Decision::Back;
        // The chosen direction is appended and synced before any file is touched, so a crash
        // during recovery repeats the same direction.
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << (allPlaced ? "F" : "R") << '\n';
        out.close();
        if (!out)
            throw Error("Impossibile scrivere il giornale " + file.string());
        platform::syncFile(file);
        platform::faultPoint("recover.decided");
    }
    if (record.decision == JournalRecord::Decision::Forward) {
        rollForward(record);
        if (record.package) {
            // Going forward, the package goes under both its unpacked and its found name.
            removeQuietly(record.package->second);
            removeQuietly(record.package->first);
        }
        log("Installazione interrotta completata: " + file.filename().string());
    } else {
        rollBack(record);
        // The package is renamed only when the two names differ, the found name is free and the
        // unpacked file exists.
        if (record.package && record.package->first != record.package->second &&
            !present(record.package->first) && present(record.package->second)) {
            std::error_code ec;
            fs::rename(record.package->second, record.package->first, ec);
        }
        log("Installazione interrotta annullata, ripristinati i file precedenti: " +
            file.filename().string());
    }
    // Each distinct parent folder of the plan is synced once, so the renames are durable before
    // the journal goes.
    std::vector<fs::path> folders;
    for (const auto& e : record.plan)
        folders.push_back(e.target.parent_path());
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    for (const fs::path& folder : folders)
        syncFolderQuietly(folder);
    // Removed last; a crash before this replays the same direction on the next start.
    removeQuietly(file);
}

} // namespace

void recoverInterrupted(const fs::path& workFolder,
                        const std::function<void(const std::string&)>& log) {
    std::error_code ec;
    std::vector<fs::path> journals;
    // A folder that cannot be listed yields no journals, and an error during iteration stops the
    // scan.
    for (fs::directory_iterator it(workFolder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == Journal::kExtension && it->is_regular_file(ec))
            journals.push_back(it->path());
    // Sorted by name, so recovery order does not depend on the order of the listing.
    std::sort(journals.begin(), journals.end());
    for (const fs::path& file : journals) {
        try {
            // A failure in one journal is logged, and the remaining journals are still recovered.
            recoverOne(file, log);
        } catch (const std::exception& e) {
            log("Impossibile completare l'installazione interrotta " + file.string() + ": " +
                e.what());
        }
    }
}

} // namespace pb::install
