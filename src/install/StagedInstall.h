#pragma once

#include "install/Journal.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace pb::install {

// The relative path of a ZIP entry name from outside data. Backslashes are
// folder separators; "." and empty parts are dropped. Throws pb::Error for a
// name that is absolute, has a drive letter or holds a ".." part, since the
// entry would land outside its folder.
std::filesystem::path entryRelativePath(const std::string& entryName);

// Puts a set of files in place as a whole or not at all. Each file is first
// written under a temporary name in its destination folder, then commit()
// flushes them to disk and renames them into place, keeping each replaced
// original until every file is in place. A failure at any point (also in
// commit) puts back the originals and removes the new files and the folders
// made on the way. Destroying an uncommitted install rolls it back. With a
// journal, every name is written to it before it is made, so a change cut
// short by the end of the process is completed by recoverInterrupted at the
// next start. Not thread-safe.
class StagedInstall {
public:
    using Sink = std::function<void(const char* data, std::size_t size)>;
    using Producer = std::function<void(const Sink& sink)>;

    // journal: where the change is written ahead (kept by the caller, who
    // finishes it); none for a change that needs no recovery.
    explicit StagedInstall(Journal* journal = nullptr);
    ~StagedInstall();
    StagedInstall(const StagedInstall&) = delete;
    StagedInstall& operator=(const StagedInstall&) = delete;

    // The folder root/relative (root's missing folders too). mode: permission
    // bits for a folder this install creates.
    void addDirectory(const std::filesystem::path& root, const std::filesystem::path& relative,
                      std::optional<std::filesystem::perms> mode);
    // Writes the file root/relative under a temporary name; produce streams
    // its content. mode: its permission bits (set-id, sticky and others-write
    // are dropped); without one a replaced file keeps its own. Throws on any
    // failure, also when the file would resolve outside root.
    void addFile(const std::filesystem::path& root, const std::filesystem::path& relative,
                 std::optional<std::filesystem::perms> mode, const Producer& produce);
    // Moves every file into place. Throws after rolling back on failure.
    void commit();

private:
    struct Staged {
        std::filesystem::path target, temp;
    };

    std::filesystem::path folderFor(const std::filesystem::path& root,
                                    const std::filesystem::path& relativeFolder,
                                    std::optional<std::filesystem::perms> mode);
    void makeFolder(const std::filesystem::path& folder);
    std::filesystem::path uniqueName(const std::filesystem::path& folder, const char* kind);
    void place(const JournalRecord::Entry& e);
    void rollback() noexcept;

    Journal* journal_;
    JournalRecord record_; // what a rollback undoes, journal or not
    std::vector<Staged> files_;
    std::map<std::filesystem::path, std::size_t> byTarget_;
    std::vector<std::filesystem::path> createdFolders_;
    std::map<std::filesystem::path, std::filesystem::perms> folderModes_;
    std::map<std::filesystem::path, std::filesystem::path> canonicalRoots_;
    std::mt19937_64 random_;
    bool finished_ = false;
};

} // namespace pb::install
