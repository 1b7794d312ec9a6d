/*
 * Reads a four-part version from the ELF section named .note.patchbay.version. The ELF header is
 * parsed into a Layout, the section count and the name-table index are found (from section 0 when
 * the header fields overflow), the section headers are scanned for that exact name, and
 * versionInNotes walks its notes for one named PatchBay of type 1. Every read goes through File,
 * which refuses bytes outside the file, so a corrupt offset or size yields nullopt.
 */
#include "platform/FileVersion.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

// Reads the version note of an ELF file through its section headers. The file
// may be anything, so every offset and size is checked against the file.
namespace pb::platform {
namespace {

constexpr std::string_view kSectionName = ".note.patchbay.version";
constexpr std::string_view kNoteName{"PatchBay\0", 9};
constexpr std::uint32_t kNoteType = 1;
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint16_t kShnXindex = 0xffff;
// These caps keep a corrupt header from driving an unbounded scan of section headers or a huge
// note buffer.
constexpr std::uint64_t kMaxSections = 1u << 16;
constexpr std::uint64_t kMaxNoteSection = 1u << 16;

class File {
public:
    // size_ stays 0 unless the path opened as a regular file, so every read of a directory, device
    // or missing file fails. O_NONBLOCK keeps the open of a FIFO from waiting.
    explicit File(const std::filesystem::path& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {
        struct stat st {};
        if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode))
            size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~File() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    std::uint64_t size() const { return size_; }

    // Reads exactly len bytes at offset; false when they are not all in the file.
    bool read(std::uint64_t offset, void* out, std::size_t len) const {
        // The test is written as len > size_ - offset after offset <= size_ has been checked, so
        // it cannot overflow the way offset + len could.
        if (offset > size_ || len > size_ - offset)
            return false;
        auto* p = static_cast<char*>(out);
        while (len > 0) {
            const ssize_t n = ::pread(fd_, p, len, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR)
                continue;
            // A return of 0 means the end came before all bytes were read, so the read fails
            // instead of looping.
            if (n <= 0)
                return false;
            p += n;
            offset += static_cast<std::uint64_t>(n);
            len -= static_cast<std::size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    std::uint64_t size_ = 0;
};

// Reads a little-endian number: le(p, 2) on the bytes 0x34 0x12 gives 0x1234.
std::uint64_t le(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

struct Section {
    std::uint32_t name = 0;
    std::uint32_t type = 0;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t link = 0;
};

struct Layout {
    bool is64;
    std::uint64_t shoff;
    std::uint16_t shentsize, shnum, shstrndx;
};

bool readSection(const File& f, const Layout& l, std::uint64_t index, Section& s) {
    unsigned char h[64];
    const std::size_t need = l.is64 ? 64 : 40;
    // Limiting index to (size - shoff) / shentsize keeps index * shentsize from overflowing. This
    // relies on shoff being below the file size, which the caller checks; the read still checks
    // that the whole entry lies in the file.
    if (l.shentsize < need || index > (f.size() - l.shoff) / l.shentsize)
        return false;
    if (!f.read(l.shoff + index * l.shentsize, h, need))
        return false;
    s.name = static_cast<std::uint32_t>(le(h, 4));
    s.type = static_cast<std::uint32_t>(le(h + 4, 4));
    if (l.is64) {
        s.offset = le(h + 24, 8);
        s.size = le(h + 32, 8);
        s.link = static_cast<std::uint32_t>(le(h + 40, 4));
    } else {
        s.offset = le(h + 16, 4);
        s.size = le(h + 20, 4);
        s.link = static_cast<std::uint32_t>(le(h + 24, 4));
    }
    return true;
}

std::optional<std::array<std::uint16_t, 4>> versionInNotes(const File& f, const Section& s) {
    if (s.type == kShtNobits || s.size > kMaxNoteSection)
        return std::nullopt;
    std::string data(static_cast<std::size_t>(s.size), '\0');
    if (!f.read(s.offset, data.data(), data.size()))
        return std::nullopt;
    // Rounds up to a multiple of 4, as note fields are aligned: 9 becomes 12, and 8 stays 8.
    auto pad4 = [](std::uint64_t n) { return (n + 3) & ~std::uint64_t{3}; };
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::uint64_t at = 0;
    while (data.size() - at >= 12) {
        const std::uint64_t namesz = le(p + at, 4), descsz = le(p + at + 4, 4);
        const std::uint64_t type = le(p + at + 8, 4);
        const std::uint64_t nameAt = at + 12, descAt = nameAt + pad4(namesz);
        // This check keeps both the padded name and the padded descriptor inside the section
        // before anything is compared.
        if (descAt > data.size() || pad4(descsz) > data.size() - descAt)
            return std::nullopt;
        // The name must match including its NUL (namesz 9), and a descsz of at least 8 guarantees
        // that the four 2-byte parts lie in the note.
        if (type == kNoteType && descsz >= 8 &&
            std::string_view(data.data() + nameAt, namesz) == kNoteName) {
            std::array<std::uint16_t, 4> v{};
            for (std::size_t i = 0; i < 4; ++i)
                v[i] = static_cast<std::uint16_t>(le(p + descAt + 2 * i, 2));
            return v;
        }
        at = descAt + pad4(descsz);
    }
    return std::nullopt;
}

} // namespace

std::optional<std::array<std::uint16_t, 4>> readFileVersion(const std::filesystem::path& file) {
    const File f(file);
    unsigned char h[64];
    // 52 bytes is the size of a 32-bit ELF header; a 64-bit header is read again in full once h[4]
    // reports class 2.
    if (!f.read(0, h, 52) || std::memcmp(h,
                                         "\x7f"
                                         "ELF",
                                         4) != 0)
        return std::nullopt;
    if (h[5] != 1) // little-endian only: the note's numbers are little-endian too
        return std::nullopt;
    Layout l{};
    if (h[4] == 2) {
        if (!f.read(0, h, 64))
            return std::nullopt;
        l = {true, le(h + 0x28, 8), static_cast<std::uint16_t>(le(h + 0x3a, 2)),
             static_cast<std::uint16_t>(le(h + 0x3c, 2)),
             static_cast<std::uint16_t>(le(h + 0x3e, 2))};
    } else if (h[4] == 1) {
        l = {false, le(h + 0x20, 4), static_cast<std::uint16_t>(le(h + 0x2e, 2)),
             static_cast<std::uint16_t>(le(h + 0x30, 2)),
             static_cast<std::uint16_t>(le(h + 0x32, 2))};
    } else {
        return std::nullopt;
    }
    if (l.shoff == 0 || l.shoff >= f.size())
        return std::nullopt;

    // Many sections: the counts live in section 0.
    std::uint64_t count = l.shnum, strIndex = l.shstrndx;
    // Under the ELF extended numbering, a shnum of 0 takes the count from section 0's size, and
    // SHN_XINDEX takes the name-table index from section 0's link.
    if (count == 0 || strIndex == kShnXindex) {
        Section first;
        if (!readSection(f, l, 0, first))
            return std::nullopt;
        if (count == 0)
            count = first.size;
        if (strIndex == kShnXindex)
            strIndex = first.link;
    }
    count = std::min(count, kMaxSections);
    Section names;
    if (strIndex >= count || !readSection(f, l, strIndex, names) || names.type == kShtNobits)
        return std::nullopt;

    // Section 0 is the null section, so the scan starts at 1. The first section with the exact
    // name decides the result, and an unreadable section header ends the search with nullopt.
    for (std::uint64_t i = 1; i < count; ++i) {
        Section s;
        if (!readSection(f, l, i, s))
            return std::nullopt;
        // The name must be ours and end there.
        char name[kSectionName.size() + 1];
        // Reading one byte past the name and requiring a NUL there rejects longer names that share
        // this prefix.
        if (s.name >= names.size || names.size - s.name < sizeof name ||
            !f.read(names.offset + s.name, name, sizeof name) ||
            name[kSectionName.size()] != '\0' ||
            std::string_view(name, kSectionName.size()) != kSectionName)
            continue;
        return versionInNotes(f, s);
    }
    return std::nullopt;
}

} // namespace pb::platform
