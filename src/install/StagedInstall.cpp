/*
 * Writes a set of files next to their targets and then swaps them in together, or undoes
 * everything. folderFor resolves each destination folder: it canonicalizes the root once, checks
 * that every existing part below it stays inside, and has makeFolder create missing parts. Every
 * folder and temporary name is recorded in record_, and in the journal when there is one, before
 * it is created, so rollback can find it. commit builds the plan, flushes content and folder
 * entries, journals the plan and places each file, then rollForward clears the backups. A failure,
 * or destruction before commit, calls rollback, which passes record_ to rollBack and clears all
 * state.
 */
#include "install/StagedInstall.h"

#include "platform/DurableFile.h"
#include "platform/Error.h"
#include "platform/FaultPoint.h"
#include "platform/Paths.h"
#include "platform/PrivateFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace pb::install {

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

constexpr fs::perms kSetIdAndSticky =
    fs::perms::set_uid | fs::perms::set_gid | fs::perms::sticky_bit;

// The root itself gives "." and counts as inside. An empty result, as for paths with different
// root names, does not.
bool inside(const fs::path& canonicalFolder, const fs::path& canonicalRoot) {
    const fs::path rel = canonicalFolder.lexically_relative(canonicalRoot);
    return !rel.empty() && *rel.begin() != "..";
}

} // namespace

fs::path entryRelativePath(const std::string& entryName) {
    std::string s = entryName;
    // Example: "a\\..\\b" becomes "a/../b" and throws at its ".." part, while "./x//y" becomes
    // x/y.
    std::replace(s.begin(), s.end(), '\\', '/');
    if (platform::hasDriveLetter(s) || (!s.empty() && s.front() == '/'))
        throw Error("Entry outside its folder: " + entryName);
    fs::path out;
    std::size_t start = 0;
    // The bound is "<=" so that the last part, after the final slash, is also read. A trailing
    // slash leaves an empty last part, which is dropped.
    while (start <= s.size()) {
        const std::size_t end = std::min(s.find('/', start), s.size());
        const std::string part = s.substr(start, end - start);
        if (part == "..")
            throw Error("Entry outside its folder: " + entryName);
        if (!part.empty() && part != ".")
            out /= part;
        start = end + 1;
    }
    return out;
}

StagedInstall::StagedInstall(Journal* journal)
    : journal_(journal), random_(std::random_device{}()) {}

StagedInstall::~StagedInstall() {
    if (!finished_)
        rollback();
}

fs::path StagedInstall::uniqueName(const fs::path& folder, const char* kind) {
    char name[40];
    // Gives names like ".pb-" followed by 16 hex digits and ".new" or ".old". The buffer has room
    // for either kind.
    std::snprintf(name, sizeof name, ".pb-%016llx.%s", static_cast<unsigned long long>(random_()),
                  kind);
    return folder / name;
}

void StagedInstall::makeFolder(const fs::path& folder) {
    // From the root on: a drive ("Z:") is no folder to look at or make.
    fs::path current = folder.root_path();
    for (const fs::path& part : folder.relative_path()) {
        current /= part;
        std::error_code ec;
        const fs::file_status st = fs::status(current, ec);
        if (fs::is_directory(st))
            continue;
        if (fs::exists(st))
            throw Error("Not a folder: " + current.string());
        // Recorded before create_directory, so a folder whose creation throws is still in the
        // rollback list. Only createdFolders_ holds the folders that were actually made.
        if (journal_)
            journal_->folder(current);
        record_.folders.push_back(current);
        fs::create_directory(current);
        createdFolders_.push_back(current);
    }
}

fs::path StagedInstall::folderFor(const fs::path& root, const fs::path& relativeFolder,
                                  std::optional<fs::perms> mode) {
    fs::path absRoot = fs::absolute(root).lexically_normal();
    // Drops a trailing separator, so "/opt/x/" and "/opt/x" share one cache entry. A bare root
    // such as "/" has no relative path and is kept.
    if (!absRoot.has_filename() && absRoot.has_relative_path())
        absRoot = absRoot.parent_path();
    auto known = canonicalRoots_.find(absRoot);
    if (known == canonicalRoots_.end()) {
        // The destination itself is the vendor's choice; only what lies below
        // it is checked.
        makeFolder(absRoot);
        known = canonicalRoots_.emplace(absRoot, fs::canonical(absRoot)).first;
    }
    const fs::path& canonRoot = known->second;
    fs::path current = canonRoot;
    for (const fs::path& part : relativeFolder) {
        const fs::path next = current / part;
        std::error_code ec;
        // symlink_status makes a dangling link count as existing. canonical then throws on it
        // instead of creating a folder through the link.
        const fs::file_status st = fs::symlink_status(next, ec);
        if (!fs::exists(st)) {
            makeFolder(next);
            current = next;
            continue;
        }
        // An existing folder (or link) must still lie below the destination.
        current = fs::canonical(next);
        if (!inside(current, canonRoot))
            throw Error("Entry outside its folder: " + next.string());
        if (!fs::is_directory(current))
            throw Error("Not a folder: " + next.string());
    }
    // A mode is stored only for a folder made by this install below the root. It is applied from
    // the commit plan, not here.
    if (mode && !relativeFolder.empty() &&
        std::find(createdFolders_.begin(), createdFolders_.end(), current) != createdFolders_.end())
        folderModes_[current] = *mode;
    return current;
}

void StagedInstall::addDirectory(const fs::path& root, const fs::path& relative,
                                 std::optional<fs::perms> mode) {
    folderFor(root, relative, mode);
}

void StagedInstall::addFile(const fs::path& root, const fs::path& relative,
                            std::optional<fs::perms> mode, const Producer& produce) {
    if (relative.empty() || !relative.has_filename())
        throw Error("Entry without a file name");
    const fs::path folder = folderFor(root, relative.parent_path(), std::nullopt);
    const fs::path target = folder / relative.filename();
    std::error_code ec;
    const fs::file_status existing = fs::symlink_status(target, ec);
    if (fs::is_directory(existing))
        throw Error("A folder stands where a file goes: " + target.string());

    std::unique_ptr<std::FILE, FileCloser> out;
    fs::path temp;
    // A name that already exists is retried, for nine attempts in all. Each name is recorded
    // before createNewFile, so a file it leaves behind is removed on rollback.
    for (int attempt = 0; !out; ++attempt) {
        temp = uniqueName(folder, "new");
        if (journal_)
            journal_->staged(temp);
        record_.staged.push_back(temp);
        out.reset(platform::createNewFile(temp));
        if (!out && (errno != EEXIST || attempt == 8))
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot create " + temp.string());
    }
    files_.push_back({target, temp});

    produce([&](const char* data, std::size_t size) {
        if (std::fwrite(data, 1, size, out.get()) != size)
            throw std::system_error(errno, std::generic_category(),
                                    "Cannot write " + target.string());
    });
    // The pointer is released before fclose so the file is not closed twice. If produce throws,
    // FileCloser closes the file and the temp stays listed for rollback.
    const int closed = std::fclose(out.release());
    if (closed != 0)
        throw std::system_error(errno, std::generic_category(), "Cannot write " + target.string());

    // A new file without a mode keeps whatever permissions createNewFile gave it.
    std::optional<fs::perms> perms;
    if (mode)
        perms = *mode & ~(kSetIdAndSticky | fs::perms::others_write);
    else if (fs::is_regular_file(existing))
        perms = existing.permissions() & ~kSetIdAndSticky;
    if (perms)
        fs::permissions(temp, *perms, fs::perm_options::replace);
    // The disk writes it while the next entries are unpacked; commit waits for it.
    platform::startSync(temp);

    // The same name twice in one package: the later entry wins.
    const auto [it, added] = byTarget_.emplace(target, files_.size() - 1);
    // The earlier temp is deleted and its path cleared, so commit skips it. The map then points to
    // the later entry.
    if (!added) {
        Staged& earlier = files_[it->second];
        fs::remove(earlier.temp, ec);
        earlier.temp.clear();
        it->second = files_.size() - 1;
    }
    platform::faultPoint("install.staged");
}

void StagedInstall::place(const JournalRecord::Entry& e) {
    if (e.hadOriginal) {
        // A hard link keeps the original under its name until the new file
        // replaces it in one rename; where links are not possible, move it.
        std::error_code ec;
        fs::create_hard_link(e.target, e.backup, ec);
        // After a rename the target name is empty until replaceFile puts the new file there. With
        // a link it never is.
        if (ec)
            fs::rename(e.target, e.backup);
    }
    platform::replaceFile(e.staged, e.target);
    platform::faultPoint("install.placed");
}

void StagedInstall::commit() {
    try {
        // The plan: every file and the name its original keeps meanwhile.
        std::vector<JournalRecord::Entry> plan;
        std::vector<fs::path> temps;
        std::set<fs::path> folders;
        for (const Staged& f : files_) {
            // Cleared by a duplicate entry in addFile.
            if (f.temp.empty())
                continue;
            std::error_code ec;
            const fs::file_status st = fs::symlink_status(f.target, ec);
            // Checked again at commit. A folder that now stands at any target stops the commit
            // before any file moves.
            if (fs::is_directory(st))
                throw Error("A folder stands where a file goes: " + f.target.string());
            const bool original = fs::exists(st);
            plan.push_back({f.target, f.temp,
                            original ? uniqueName(f.target.parent_path(), "old") : fs::path(),
                            original});
            temps.push_back(f.temp);
            folders.insert(f.target.parent_path());
        }
        // Deepest folders last in the list, applied first.
        std::vector<std::pair<fs::path, fs::perms>> modes;
        for (const fs::path& folder : createdFolders_) {
            const auto mode = folderModes_.find(folder);
            if (mode != folderModes_.end())
                modes.emplace_back(folder,
                                   mode->second & ~(kSetIdAndSticky | fs::perms::others_write));
        }
        // The new content and the names of the staged files reach the disk
        // before any of them takes the place of an original.
        platform::syncFiles(temps);
        temps = {};
        // The parent of each folder made here is synced too, so the new folder entries themselves
        // reach the disk.
        for (const fs::path& folder : record_.folders)
            folders.insert(folder.parent_path());
        for (const fs::path& folder : folders)
            platform::syncFolder(folder);
        // The plan is journaled before it is stored in record_ and before any file is placed, so
        // recovery finds a plan for every rename made.
        if (journal_)
            journal_->commit(plan, modes);
        record_.plan = std::move(plan);
        record_.folderModes = std::move(modes);
        record_.committing = true;
        platform::faultPoint("install.planned");
        for (const JournalRecord::Entry& e : record_.plan)
            place(e);
        for (const fs::path& folder : folders)
            platform::syncFolder(folder);
    } catch (...) {
        // If place fails partway, record_ already holds the plan, so rollBack also restores the
        // originals moved so far. If the journal write fails, it only removes the temps and
        // folders.
        rollback();
        throw;
    }
    // Set before rollForward, so an exception from cleanup does not make the destructor undo a
    // finished install.
    finished_ = true;
    platform::faultPoint("install.committed");
    rollForward(record_);
    platform::faultPoint("install.cleaned");
}

void StagedInstall::rollback() noexcept {
    // Set first, so the destructor does not roll back a second time after an explicit rollback.
    finished_ = true;
    try {
        if (journal_)
            journal_->decide(JournalRecord::Decision::Back);
    } catch (...) {
        // Undone all the same; a later recovery would only repeat it.
    }
    install::rollBack(record_);
    // Clears the staged state so a later commit or rollback finds nothing left to act on.
    files_.clear();
    byTarget_.clear();
    createdFolders_.clear();
    record_ = {};
}

} // namespace pb::install
