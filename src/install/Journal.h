#pragma once

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pb::install {

// What a journal of one change of files says: every name the change may
// leave behind, written before the change makes it.
struct JournalRecord {
    // One new file of the plan: its staged copy takes the target's name; the
    // file it replaces (hadOriginal) keeps a second name, backup, meanwhile.
    struct Entry {
        std::filesystem::path target, staged, backup;
        bool hadOriginal = false;
    };
    enum class Decision { None, Back, Forward };

    // The package as found in the work folder and under the name it is unpacked from.
    std::optional<std::pair<std::filesystem::path, std::filesystem::path>> package;
    std::vector<std::filesystem::path> folders; // made by the change, outermost first
    std::vector<std::filesystem::path> staged;  // every staged name, in or out of the plan
    std::vector<Entry> plan;
    std::vector<std::pair<std::filesystem::path, std::filesystem::perms>> folderModes;
    bool committing = false; // the plan is complete and renames may have begun
    Decision decision = Decision::None;
};

// The journal file of one change in the work folder: an append-only list of
// records, each written whole before the step it announces. The file is
// flushed to disk when it is made, before the first rename and when a
// direction is chosen. Destroying an unfinished journal removes its file
// (the process lives, so the change has been undone in memory). Not
// thread-safe; movable, not copyable.
class Journal {
public:
    static constexpr const char* kExtension = ".pbj";

    // Creates a new journal in workFolder. Throws pb::Error.
    static Journal begin(const std::filesystem::path& workFolder);
    Journal(Journal&&) = default;
    Journal& operator=(Journal&&) = delete;
    ~Journal();

    void package(const std::filesystem::path& found, const std::filesystem::path& unpacked);
    void folder(const std::filesystem::path& made);
    void staged(const std::filesystem::path& file);
    // Writes the plan and the commit mark, then flushes the journal.
    void commit(const std::vector<JournalRecord::Entry>& plan,
                const std::vector<std::pair<std::filesystem::path, std::filesystem::perms>>& modes);
    // Writes the direction taken and flushes the journal.
    void decide(JournalRecord::Decision decision);
    // The change is complete: the journal goes.
    void finish();

    // The package, the commit mark and the direction written so far (the
    // names of files are kept by their owner, not here).
    const JournalRecord& record() const { return record_; }
    const std::filesystem::path& file() const { return file_; }

private:
    Journal(std::filesystem::path file, std::ofstream out);
    void write(const std::string& line);
    void flush();

    std::filesystem::path file_;
    std::ofstream out_;
    JournalRecord record_;
    bool finished_ = false;
};

// Reads a journal file. nullopt when it cannot be read or is not a journal of
// this format (damaged, older); a last line cut short is a record never written.
std::optional<JournalRecord> readJournal(const std::filesystem::path& file);

// Undoes a change: every original back under its name, every new file, staged
// copy and folder made by the change gone. Steps already done are skipped, so
// it may be repeated after a crash. Errors are ignored (best effort).
void rollBack(const JournalRecord& record) noexcept;
// Finishes a change whose new files are all in place: backups and staged
// leftovers removed, folder modes applied. Repeatable.
void rollForward(const JournalRecord& record) noexcept;

// Completes every unfinished change whose journal lies in workFolder, in one
// direction each: forward when the commit mark was written and every new file
// of the plan has taken its name, back otherwise; a direction once written
// is kept by every later recovery. The package is removed when going forward
// and keeps (or gets back) its name as found when going back, so it can be
// installed again. A journal that cannot be read changes no file: it is set
// aside under the extension ".illeggibile" and reported. log receives one
// line per journal found. Never throws for a single journal.
void recoverInterrupted(const std::filesystem::path& workFolder,
                        const std::function<void(const std::string&)>& log);

} // namespace pb::install
