/*
 * Builds test executables that carry a chosen four-part version in an ELF note section named
 * .note.patchbay.version. versionNoteContent lays out the 32-byte note. writeVersionedProgram
 * wraps that note in a minimal 64-bit ELF file with three section headers. copyWithVersion instead
 * patches the note into a copy of a real program by running objcopy through run. put does every
 * little-endian field write, so each layout here is a set of fixed byte offsets.
 */
#include "VersionedProgram.h"

#include "TempDir.h"

#include <cstdlib>
#include <iostream>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace pb::test {
namespace {

// Writes the low bytes of value least significant first, so value 0x0102 with bytes 2 gives 0x02
// then 0x01; out must already hold at + bytes characters, since indexing is unchecked.
void put(std::string& out, std::size_t at, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
}

// Runs a program with arguments (no shell) and returns its exit status.
int run(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    // In the child, argv points into the strings of args, which stay alive until execvp replaces
    // the process; _exit(127) reports a failed exec without running exit handlers or flushing the
    // copied stdio buffers.
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // Repeats the wait until it succeeds, so an interrupted wait does not lose the status; a child
    // ended by a signal yields -1.
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string versionNoteContent(const FileVersion& version) {
    // Layout: name size, descriptor size, type, the nine-byte name padded to offset 24, then the
    // eight-byte descriptor; the zero fill supplies the name's terminator at byte 20 and the
    // padding.
    std::string note(32, '\0');
    put(note, 0, 9, 4); // name size, "PatchBay" and its terminator
    put(note, 4, 8, 4); // descriptor size
    put(note, 8, 1, 4); // type
    note.replace(12, 8, "PatchBay");
    for (std::size_t i = 0; i < 4; ++i)
        put(note, 24 + 2 * i, version[i], 2);
    return note;
}

void writeVersionedProgram(const std::filesystem::path& file, const FileVersion& version) {
    const std::string names("\0.note.patchbay.version\0.shstrtab\0", 34);
    // Note at 64..95, names at 96..129, section headers from 136 (eight-aligned), three of 64
    // bytes, 328 bytes in all; section 0 stays zero as the null section.
    constexpr std::size_t noteAt = 64, namesAt = 96, headersAt = 136, headerSize = 64;
    std::string elf(headersAt + 3 * headerSize, '\0');
    elf.replace(0, 4,
                "\x7f"
                "ELF");
    elf[4] = 2; // 64-bit
    elf[5] = 1; // little-endian
    elf[6] = 1;
    put(elf, 0x10, 2, 2);  // executable
    put(elf, 0x12, 62, 2); // x86-64
    put(elf, 0x14, 1, 4);
    put(elf, 0x28, headersAt, 8);
    put(elf, 0x34, 64, 2);
    put(elf, 0x3a, headerSize, 2);
    // Section count 3, and at 0x3e the index of .shstrtab, which the section names are read from.
    put(elf, 0x3c, 3, 2);
    put(elf, 0x3e, 2, 2);
    elf.replace(noteAt, 32, versionNoteContent(version));
    elf.replace(namesAt, names.size(), names);
    auto section = [&](std::size_t index, std::uint32_t name, std::uint32_t type,
                       std::size_t offset, std::size_t size, std::size_t align) {
        const std::size_t at = headersAt + index * headerSize;
        put(elf, at, name, 4);
        put(elf, at + 4, type, 4);
        put(elf, at + 24, offset, 8);
        put(elf, at + 32, size, 8);
        put(elf, at + 48, align, 8);
    };
    // Names 1 and 24 are offsets into names, where each string starts after the previous
    // terminator.
    section(1, 1, 7, noteAt, 32, 4);             // .note.patchbay.version, SHT_NOTE
    section(2, 24, 3, namesAt, names.size(), 1); // .shstrtab, SHT_STRTAB
    writeFile(file, elf);
}

bool copyWithVersion(const std::filesystem::path& program, const std::filesystem::path& target,
                     const FileVersion& version) {
    const auto notePath = target.parent_path() / (target.filename().string() + ".note");
    writeFile(notePath, versionNoteContent(version));
    const int rc =
        run({"objcopy", "--update-section", ".note.patchbay.version=" + notePath.string(),
             program.string(), target.string()});
    // The temporary note file is removed whether or not objcopy succeeded.
    std::filesystem::remove(notePath);
    if (rc != 0) {
        std::cerr << "objcopy ended with " << rc << "\n";
        return false;
    }
    std::filesystem::permissions(target,
                                 std::filesystem::perms::owner_exec |
                                     std::filesystem::perms::group_exec |
                                     std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    return true;
}

} // namespace pb::test
