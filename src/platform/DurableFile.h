#pragma once

#include <filesystem>
#include <vector>

namespace pb::platform {

// Making file changes survive a power cut, not only the end of the process.
// A change is durable once the file's content, and the folder entry that names
// it, have reached the disk. Each call throws pb::Error when the system
// reports a failure. Any thread may call them.

// Flushes the content of each file to disk. The writes of all of them are
// started first and waited for afterwards, which costs far less than one full
// flush after another.
void syncFiles(const std::vector<std::filesystem::path>& files);
inline void syncFile(const std::filesystem::path& file) {
    syncFiles({file});
}

// Starts writing file's content to disk without waiting for it, so a later
// syncFiles finds most of it done. Does nothing where the system offers no
// such thing; errors are ignored (syncFiles reports them).
void startSync(const std::filesystem::path& file) noexcept;

// Makes the names created, renamed or removed in folder durable. Where the
// system keeps folder entries durable by itself (Windows), it does nothing.
void syncFolder(const std::filesystem::path& folder);

// Renames from to to, replacing a file of that name in one step: the name
// holds the old or the new file whole at every moment. Durable where the
// system can tell it so (Windows: write-through); elsewhere follow it with
// syncFolder.
void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace pb::platform
