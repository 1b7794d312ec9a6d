/*
 * Maps a whole file read-only into memory and keeps that view for the object's lifetime. The
 * constructor throws Error, naming the path and the system message, whenever opening, inspecting
 * or mapping fails. The descriptor is closed on every exit from the constructor, while the view
 * survives it. An empty file returns before any mapping is made, so the destructor has nothing to
 * unmap.
 */
#include "platform/MappedFile.h"

#include "platform/Error.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

namespace pb::platform {

namespace {

// The message reads "what path: text", for example "cannot open /x: No such file or directory" for
// ENOENT.
[[noreturn]] void fail(const std::filesystem::path& file, const char* what, int error) {
    throw Error(std::string(what) + " " + file.string() + ": " + std::strerror(error));
}

} // namespace

MappedFile::MappedFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail(file, "cannot open", errno);
    // The mapping outlives the descriptor.
    struct Close {
        int fd;
        ~Close() { ::close(fd); }
    } close{fd};

    struct stat st {};
    if (::fstat(fd, &st) != 0)
        fail(file, "cannot read the size of", errno);
    // Directories, FIFOs and devices are refused with EINVAL's text before their size is trusted.
    if (!S_ISREG(st.st_mode))
        fail(file, "not a regular file:", EINVAL);
    if (st.st_size == 0)
        return; // nothing to map; mmap refuses a length of 0
    // On a 32-bit build a file over 4 GiB does not fit size_t; this check keeps the cast below
    // from truncating the length.
    if (static_cast<unsigned long long>(st.st_size) > std::numeric_limits<std::size_t>::max())
        fail(file, "too large to map", EFBIG);

    const auto length = static_cast<std::size_t>(st.st_size);
    void* p = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED)
        fail(file, "cannot map", errno);
    data_ = static_cast<const unsigned char*>(p);
    size_ = length;
    mapping_ = p;
}

// munmap needs the length given to mmap, which is why size_ is kept beside mapping_.
MappedFile::~MappedFile() {
    if (mapping_)
        ::munmap(mapping_, size_);
}

} // namespace pb::platform
