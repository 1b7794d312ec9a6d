/*
 * Windows versions of the exclusive file creators: createNewFile wraps a CREATE_NEW handle in a
 * stdio stream, and writeOwnerOnlyFile creates a new file whose DACL admits only its owner, writes
 * the string in chunks and flushes it. The first reports failure as a null stream with errno set,
 * the second as an Error carrying the GetLastError code.
 */
#include "platform/PrivateFile.h"

#include "platform/Error.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <cerrno>

#include <algorithm>
#include <string>

namespace pb::platform {

std::FILE* createNewFile(const std::filesystem::path& file) {
    const HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // Only an existing file maps to EEXIST; every other failure becomes EACCES, so callers can
        // still tell a name clash apart.
        errno = ::GetLastError() == ERROR_FILE_EXISTS ? EEXIST : EACCES;
        return nullptr;
    }
    // Once this succeeds the descriptor owns the handle, so from here only _close or fclose may
    // release it.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY | _O_WRONLY);
    if (fd < 0) {
        ::CloseHandle(h);
        return nullptr;
    }
    std::FILE* f = ::_fdopen(fd, "wb");
    if (!f)
        ::_close(fd);
    return f;
}

void writeOwnerOnlyFile(const std::filesystem::path& file, const std::string& content) {
    const auto fail = [&](const char* what) {
        throw Error(std::string(what) + " " + file.string() + ": error " +
                    std::to_string(::GetLastError()));
    };
    // A protected DACL with one entry: full access for the file's owner.
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)", SDDL_REVISION_1,
                                                                &descriptor, nullptr))
        fail("cannot create");
    struct Free {
        PSECURITY_DESCRIPTOR d;
        ~Free() { ::LocalFree(d); }
    } freeDescriptor{descriptor};
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};

    HANDLE h = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        fail("cannot create");
    struct Close {
        HANDLE h;
        ~Close() { ::CloseHandle(h); }
    } close{h};
    std::size_t done = 0;
    while (done < content.size()) {
        DWORD written = 0;
        // WriteFile takes a DWORD length, so each call writes at most 1 MiB (1 << 20); a 3 MiB
        // string takes three calls.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1 << 20));
        if (!::WriteFile(h, content.data() + done, chunk, &written, nullptr) || written == 0)
            fail("cannot write");
        done += written;
    }
    if (!::FlushFileBuffers(h))
        fail("cannot write");
}

} // namespace pb::platform
