/*
 * Maps a file read-only on Windows. It opens the file for reading, makes an unnamed read-only
 * section over it and a view of all of it, then lets both handles close when the constructor ends
 * while the view stays. Failures throw Error with GetLastError's number, and an empty file is not
 * mapped.
 */
#include "platform/MappedFile.h"

#include "platform/Error.h"

#include <windows.h>

#include <limits>
#include <string>

namespace pb::platform {

namespace {

// GetLastError is read when the message is built, so fail must come straight after the failing
// call, before anything else can set the error.
[[noreturn]] void fail(const std::filesystem::path& file, const char* what) {
    throw Error(std::string(what) + " " + file.string() + ": error " +
                std::to_string(::GetLastError()));
}

// Closes on scope exit, including when fail throws, and skips both null (failed
// CreateFileMappingW) and INVALID_HANDLE_VALUE (failed CreateFileW).
struct Handle {
    HANDLE h;
    ~Handle() {
        if (h && h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};

} // namespace

MappedFile::MappedFile(const std::filesystem::path& file) {
    // With only FILE_SHARE_READ, the open fails while another handle has write access, and later
    // opens for writing are refused while this one is open.
    Handle f{::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (f.h == INVALID_HANDLE_VALUE)
        fail(file, "cannot open");
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(f.h, &size))
        fail(file, "cannot read the size of");
    // A section over an empty file cannot be made with sizes 0,0, so nothing is mapped.
    if (size.QuadPart == 0)
        return;
    if (static_cast<unsigned long long>(size.QuadPart) > std::numeric_limits<std::size_t>::max())
        fail(file, "too large to map");
    // The view keeps the section alive; both handles may go once it is made.
    Handle section{::CreateFileMappingW(f.h, nullptr, PAGE_READONLY, 0, 0, nullptr)};
    if (!section.h)
        fail(file, "cannot map");
    // A length of 0 maps from offset 0 to the end of the section, which is the whole file.
    void* p = ::MapViewOfFile(section.h, FILE_MAP_READ, 0, 0, 0);
    if (!p)
        fail(file, "cannot map");
    data_ = static_cast<const unsigned char*>(p);
    size_ = static_cast<std::size_t>(size.QuadPart);
    mapping_ = p;
}

MappedFile::~MappedFile() {
    if (mapping_)
        ::UnmapViewOfFile(mapping_);
}

} // namespace pb::platform
