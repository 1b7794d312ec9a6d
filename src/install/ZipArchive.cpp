/*
 * Wraps a libzip archive opened read-only. The constructor opens it or throws pb::Error, and
 * close() or the destructor discards the handle. fileCount() and entry() describe entries by
 * index, and findNoCase() turns a name into an index. read() streams one entry through a reused
 * buffer into the caller's sink, then checks the byte count against the size that entry() reports.
 * After close(), counts and lookups return nothing, while entry() and read() throw
 * std::logic_error.
 */
#include "install/ZipArchive.h"

#include "platform/Error.h"
#include "platform/Paths.h"

#include <memory>
#include <stdexcept>
#include <zip.h>

namespace pb::install {

namespace {

constexpr std::size_t kChunk = 256 * 1024;

// Lets std::unique_ptr close the entry opened in read() on every way out, including the throws
// inside its loop.
struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

std::string errorText(zip_error_t* error) {
    return zip_error_strerror(error);
}

} // namespace

ZipArchive::ZipArchive(const std::filesystem::path& file) : file_(file) {
    int code = 0;
    // libzip takes UTF-8 names on every system.
    const std::u8string name = file.u8string();
    // The cast only relabels char8_t bytes as char. On failure, libzip leaves its error code in
    // code.
    archive_ = zip_open(reinterpret_cast<const char*>(name.c_str()), ZIP_RDONLY, &code);
    if (!archive_) {
        // The code becomes text through a temporary zip_error_t, which is released before the
        // throw.
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const std::string reason = errorText(&error);
        zip_error_fini(&error);
        throw Error("Cannot open file \"" + file.string() + "\". " + reason);
    }
}

ZipArchive::~ZipArchive() {
    close();
}

void ZipArchive::close() {
    if (archive_) {
        zip_discard(archive_); // read-only: nothing to write back
        archive_ = nullptr;
    }
}

std::size_t ZipArchive::fileCount() const {
    if (!archive_)
        return 0;
    const zip_int64_t n = zip_get_num_entries(archive_, 0);
    return n < 0 ? 0 : static_cast<std::size_t>(n);
}

ZipArchive::Entry ZipArchive::entry(std::size_t index) const {
    if (!archive_)
        throw std::logic_error("archive is closed");
    Entry e;
    const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_GUESS);
    if (!name)
        throw std::runtime_error("Cannot read entry " + std::to_string(index) + " of " +
                                 file_.string() + ": " + errorText(zip_get_error(archive_)));
    e.name = name;
    // A name ending in either slash counts as a folder; an empty name does not.
    e.isDirectory = !e.name.empty() && (e.name.back() == '/' || e.name.back() == '\\');

    zip_stat_t st;
    zip_stat_init(&st);
    // The size stays 0 when libzip cannot stat the entry or marks its size as unknown.
    if (zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
        e.size = st.size;

    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX) {
        // The upper 16 bits hold the Unix st_mode. The mask keeps the permission, setuid, setgid
        // and sticky bits and drops the file-type bits, so 0100755 gives 0755.
        const zip_uint32_t mode = attributes >> 16;
        // Zero: the maker stored no Unix mode even though it ran on Unix.
        if (mode != 0)
            e.mode = static_cast<std::filesystem::perms>(mode & 07777);
    }
    return e;
}

std::optional<std::size_t> ZipArchive::findNoCase(const std::string& name) const {
    if (!archive_)
        return std::nullopt;
    const zip_int64_t exact = zip_name_locate(archive_, name.c_str(), ZIP_FL_ENC_GUESS);
    if (exact >= 0)
        return static_cast<std::size_t>(exact);
    // When there is no exact match, the entries are compared in index order, so the first
    // case-insensitive match wins.
    const std::size_t count = fileCount();
    for (std::size_t i = 0; i < count; ++i) {
        const char* entryName = zip_get_name(archive_, i, ZIP_FL_ENC_GUESS);
        if (entryName && platform::equalsNoCase(entryName, name))
            return i;
    }
    return std::nullopt;
}

void ZipArchive::read(std::size_t index, const Sink& sink) {
    if (!archive_)
        throw std::logic_error("archive is closed");
    const Entry e = entry(index);
    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive_, index, 0));
    if (!file)
        throw std::runtime_error("Cannot read " + e.name + ": " +
                                 errorText(zip_get_error(archive_)));
    // The buffer is allocated on the first read and kept for later ones.
    if (buffer_.empty())
        buffer_.resize(kChunk);
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer_.data(), buffer_.size());
        if (n < 0) // a CRC mismatch is reported here, at the entry's end
            throw std::runtime_error("Cannot read " + e.name + ": " +
                                     errorText(zip_file_get_error(file.get())));
        if (n == 0)
            break;
        total += static_cast<std::uint64_t>(n);
        sink(buffer_.data(), static_cast<std::size_t>(n));
    }
    // The streamed byte count must equal the size from entry(), which is 0 when that size could
    // not be read.
    if (total != e.size)
        throw std::runtime_error("Cannot read " + e.name + ": entry is shorter than stored");
}

} // namespace pb::install
