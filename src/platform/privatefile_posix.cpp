/*
 * Creates files only where none exists yet: createNewFile hands back a stdio stream for writing,
 * and writeOwnerOnlyFile fills a new owner-only (0600) file with a whole string and flushes it to
 * disk before returning.
 */
#include "platform/PrivateFile.h"

#include "platform/Error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pb::platform {

std::FILE* createNewFile(const std::filesystem::path& file) {
    // The x flag makes fopen fail instead of truncating when the file already exists.
    return std::fopen(file.c_str(), "wbx");
}

void writeOwnerOnlyFile(const std::filesystem::path& file, const std::string& content) {
    const auto fail = [&](const char* what, int error) {
        throw Error(std::string(what) + " " + file.string() + ": " + std::strerror(error));
    };
    // O_EXCL: an existing file (or a link planted in its place) is never reused.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        fail("cannot create", errno);
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};
    std::size_t done = 0;
    while (done < content.size()) {
        const auto n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            fail("cannot write", errno);
        done += static_cast<std::size_t>(n);
    }
    // fsync makes the content durable before success is reported.
    if (::fsync(fd) != 0)
        fail("cannot write", errno);
}

} // namespace pb::platform
