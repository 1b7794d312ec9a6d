/*
 * Builds ZIP files for the install tests with libzip and damages them on purpose. makeZip adds the
 * entries in order, stores file data uncompressed so that corruptEntry can find an entry's bytes
 * by its content, and sets external attributes for either a Unix or a DOS origin. On any libzip
 * failure it discards the archive and throws. sfxIni builds the matching SFX.INI text with CR LF
 * line ends.
 */
#include "TestZip.h"

#include "TempDir.h"

#include <stdexcept>
#include <sys/stat.h>
#include <zip.h>

namespace pb::test {

void makeZip(const std::filesystem::path& file, const std::vector<ZipEntry>& entries) {
    int code = 0;
    // ZIP_TRUNCATE replaces any archive already at that path instead of adding to it.
    zip_t* za = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        throw std::runtime_error("zip_open failed: " + std::to_string(code));
    for (const ZipEntry& e : entries) {
        const bool folder = !e.name.empty() && e.name.back() == '/';
        zip_int64_t index;
        if (folder) {
            index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // A last argument of 0 leaves the buffer owned by the caller. e.content must therefore
            // stay alive until zip_close, which is where libzip reads the data.
            zip_source_t* src = zip_source_buffer(za, e.content.data(), e.content.size(), 0);
            index = src ? zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
            // If the add fails, the source still belongs to us and must be freed. Once the add
            // succeeds, the archive owns it.
            if (index < 0 && src)
                zip_source_free(src);
            if (index >= 0)
                zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        }
        if (index < 0) {
            const std::string reason = zip_strerror(za);
            zip_discard(za);
            throw std::runtime_error("cannot add " + e.name + ": " + reason);
        }
        const auto i = static_cast<zip_uint64_t>(index);
        if (e.mode) {
            const std::uint32_t type = folder ? S_IFDIR : S_IFREG;
            // For a Unix origin, the upper 16 bits hold st_mode: the file type plus the given
            // permission bits. For example, mode 0755 on a file gives (S_IFREG|0755) << 16.
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, (type | *e.mode) << 16);
        } else {
            // Without a mode, the entry is marked as made on DOS, with one attribute value for
            // folders and another for files.
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_DOS, folder ? 0x10 : 0x20);
        }
    }
    if (zip_close(za) != 0) {
        const std::string reason = zip_strerror(za);
        zip_discard(za);
        throw std::runtime_error("zip_close failed: " + reason);
    }
}

void corruptEntry(const std::filesystem::path& file, const std::string& content) {
    std::string bytes = readFile(file);
    const auto at = bytes.find(content);
    // The content must occur exactly once. Otherwise the flipped byte could land in another entry
    // or in a header.
    if (at == std::string::npos || bytes.find(content, at + 1) != std::string::npos)
        throw std::runtime_error("content not found once in " + file.string());
    // XOR with 0x20 flips one bit of the content's first byte, so the stored data no longer
    // matches its recorded CRC.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x20);
    writeFile(file, bytes);
}

std::string sfxIni(const std::optional<std::string>& tipo, const std::string& directory) {
    std::string text = "[Opzioni]\r\n";
    if (tipo)
        text += "TipoDirectory=" + *tipo + "\r\n";
    text += "Directory=" + directory + "\r\n";
    return text;
}

} // namespace pb::test
