#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

struct zip;

namespace pb::install {

// One ZIP archive opened for reading, released by the destructor or close().
// Entries are read without a password and streamed in chunks, so memory does
// not grow with an entry's size. Not thread-safe; one operation owns it.
class ZipArchive {
public:
    struct Entry {
        std::string name;                           // as stored (UTF-8)
        bool isDirectory = false;                   // name ends in '/' or '\'
        std::optional<std::filesystem::perms> mode; // permission bits, when made on Unix
        std::uint64_t size = 0;
    };
    using Sink = std::function<void(const char* data, std::size_t size)>;

    // Throws pb::Error when the archive cannot be opened.
    explicit ZipArchive(const std::filesystem::path& file);
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    std::size_t fileCount() const;
    Entry entry(std::size_t index) const;
    // The entry named name, compared as Windows compares file names; an exact
    // match wins over one that differs only in letter case.
    std::optional<std::size_t> findNoCase(const std::string& name) const;
    // Hands the entry's content to sink chunk by chunk. Throws std::runtime_error
    // on a read error, a CRC mismatch or a short entry.
    void read(std::size_t index, const Sink& sink);
    void close();

private:
    zip* archive_ = nullptr;
    std::filesystem::path file_;
    std::vector<char> buffer_;
};

} // namespace pb::install
