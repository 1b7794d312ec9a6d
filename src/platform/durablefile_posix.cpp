/*
 * POSIX backend of the durable-file calls. Written files and folder entries are forced to disk
 * with fsync, writeback is started early with sync_file_range where the system defines it, and a
 * file is replaced by rename. Descriptors are opened close-on-exec and closed by a small owning
 * wrapper, and every failure outside startSync throws pb::Error with the system's message.
 */
#include "platform/DurableFile.h"

#include "platform/Error.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace pb::platform {

namespace {

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    // Moving leaves -1 behind, so only the new owner closes the descriptor; openForSync relies on
    // this to return one.
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    int get() const { return fd_; }

private:
    int fd_;
};

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int error) {
    throw Error(std::string(what) + " " + path.string() + ": " + std::strerror(error));
}

Fd openForSync(const std::filesystem::path& path, int flags) {
    Fd fd(::open(path.c_str(), flags | O_CLOEXEC));
    if (fd.get() < 0)
        fail("Impossibile aprire", path, errno);
    return fd;
}

void flush(const Fd& fd, const std::filesystem::path& path) {
    // EINVAL means the descriptor does not support syncing, and that case is treated as nothing to
    // flush.
    if (::fsync(fd.get()) != 0 && errno != EINVAL)
        fail("Impossibile scrivere su disco", path, errno);
}

} // namespace

void startSync(const std::filesystem::path& file) noexcept {
#ifdef SYNC_FILE_RANGE_WRITE
    // This is best effort: a file that cannot be opened is skipped. Offset 0 with length 0 asks
    // for writeback up to the file's end.
    const Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() >= 0)
        ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
#else
    (void)file;
#endif
}

void syncFiles(const std::vector<std::filesystem::path>& files) {
    // Start the writing of every file, so the disk works on all of them at once.
    for (const auto& file : files)
        startSync(file);
    for (const auto& file : files)
        flush(openForSync(file, O_RDONLY), file);
}

void syncFolder(const std::filesystem::path& folder) {
    flush(openForSync(folder, O_RDONLY | O_DIRECTORY), folder);
}

void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0)
        fail("Impossibile rinominare", from, errno);
}

} // namespace pb::platform
