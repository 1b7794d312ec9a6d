/*
 * Tests two things: reading a module's version from an ELF note, and writing a module's values
 * into a registry. Because the reader walks real ELF section headers, the helpers build minimal
 * little-endian ELF32 and ELF64 files by hand. note lays out one note record, and makeElf places
 * the header, the section-name table, the note section and three section headers, returning where
 * the note's section header lies so tests can corrupt single fields. versionOf writes bytes to a
 * temporary file and calls platform::readFileVersion, which returns four numbers or nothing,
 * whereas readFileVersion returns ModuleVersion strings. FakeRegistry and FakeKey log opened keys
 * and writes, and throw on one chosen value name.
 */
#include "identity/ModuleRegistry.h"
#include "platform/Error.h"
#include "platform/FileVersion.h"
#include "platform/Registry.h"

#include "TempDir.h"
#include "TestPaths.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <unistd.h>

using namespace pb;
namespace fs = std::filesystem;

namespace {

using Version = std::array<std::uint16_t, 4>;

// ---- a small ELF file written by hand ----------------------------------

void put(std::string& s, std::size_t at, std::uint64_t v, int bytes) {
    // Writes v as `bytes` little-endian bytes starting at `at`. The string must already be long
    // enough, since nothing is resized.
    for (int i = 0; i < bytes; ++i)
        s[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

// Record layout: a 12-byte header (name size, descriptor size, type), then name and descriptor
// each padded to a multiple of 4. For the 9-byte "PatchBay\0" name and 8-byte descriptor: 12+9=21
// pads to 24, plus 8 gives 32 bytes.
std::string note(const std::string& name, std::uint32_t type, const std::string& desc) {
    std::string n(12, '\0');
    put(n, 0, name.size(), 4);
    put(n, 4, desc.size(), 4);
    put(n, 8, type, 4);
    n += name;
    n.resize((n.size() + 3) & ~std::size_t{3}, '\0');
    n += desc;
    n.resize((n.size() + 3) & ~std::size_t{3}, '\0');
    return n;
}

// Four 16-bit little-endian parts, 8 bytes in all.
std::string versionDesc(Version v) {
    std::string d(8, '\0');
    for (int i = 0; i < 4; ++i)
        put(d, 2 * i, v[i], 2);
    return d;
}

std::string versionNote(Version v) {
    // The name's NUL is part of it and counted in its size, hence the explicit length of 9.
    return note(std::string("PatchBay\0", 9), 1, versionDesc(v));
}

struct ElfFile {
    std::string bytes;
    std::size_t noteHeader; // where the note section's header starts
};

// Header, section names, note section, then the section headers (null, note, names).
ElfFile makeElf(bool is64, const std::string& sectionName, const std::string& notes) {
    // ELF header and section header entry sizes for ELF64 and ELF32.
    const std::size_t ehsize = is64 ? 64 : 52, shentsize = is64 ? 64 : 40;
    // The name table starts with an empty name at offset 0. sectionName sits at 1 and ".shstrtab"
    // right after sectionName's NUL, which is the offset used for section 2 below.
    const std::string names = std::string(1, '\0') + sectionName + '\0' + ".shstrtab" + '\0';
    const std::size_t namesAt = ehsize, notesAt = namesAt + names.size();
    std::size_t shoff = notesAt + notes.size();
    // Section headers start on an 8-byte boundary. For ELF64 with kSection: names take
    // 1+22+1+9+1=34 bytes, notes start at 98, 32 note bytes end at 130, and shoff becomes 136.
    shoff = (shoff + 7) & ~std::size_t{7};
    std::string f(shoff + 3 * shentsize, '\0');
    std::memcpy(f.data(),
                "\x7f"
                "ELF",
                4);
    f[4] = is64 ? 2 : 1; // class
    f[5] = 1;            // little-endian
    f[6] = 1;            // version
    put(f, 16, 3, 2);    // shared object
    // Machine 62 is x86-64 and 3 is i386, to match the class.
    put(f, 18, is64 ? 62 : 3, 2);
    put(f, 20, 1, 4);
    if (is64) {
        // ELF64 header fields: section header offset, header size, entry size, three sections, and
        // the names table at index 2.
        put(f, 0x28, shoff, 8);
        put(f, 0x34, ehsize, 2);
        put(f, 0x3a, shentsize, 2);
        put(f, 0x3c, 3, 2);
        put(f, 0x3e, 2, 2);
    } else {
        // The same fields at their ELF32 offsets.
        put(f, 0x20, shoff, 4);
        put(f, 0x28, ehsize, 2);
        put(f, 0x2e, shentsize, 2);
        put(f, 0x30, 3, 2);
        put(f, 0x32, 2, 2);
    }
    std::memcpy(f.data() + namesAt, names.data(), names.size());
    std::memcpy(f.data() + notesAt, notes.data(), notes.size());
    // Fills only name, type, offset and size. Entry 0 stays all zero as the null section.
    auto section = [&](int index, std::uint32_t name, std::uint32_t type, std::size_t offset,
                       std::size_t size) {
        const std::size_t at = shoff + index * shentsize;
        put(f, at, name, 4);
        put(f, at + 4, type, 4);
        put(f, at + (is64 ? 24 : 16), offset, is64 ? 8 : 4);
        put(f, at + (is64 ? 32 : 20), size, is64 ? 8 : 4);
    };
    // Type 7 is a note section and type 3 a string table.
    section(1, 1, 7, notesAt, notes.size());
    section(2, static_cast<std::uint32_t>(1 + sectionName.size() + 1), 3, namesAt, names.size());
    // The note's section header is entry 1, one entry past shoff.
    return {f, shoff + shentsize};
}

constexpr const char* kSection = ".note.patchbay.version";

// Each call overwrites the same file in dir.
std::optional<Version> versionOf(const test::TempDir& dir, const std::string& bytes) {
    const fs::path file = dir / "file.bin";
    test::writeFile(file, bytes);
    return platform::readFileVersion(file);
}

// ---- a registry whose writes can be made to fail ---------------------------

struct FakeKey : platform::RegistryKey {
    // Points at the owning FakeRegistry's list, so all keys share one log and the registry must
    // outlive them.
    std::vector<std::pair<std::string, platform::RegValue>>* writes;
    std::string failOn;
    std::optional<platform::RegValue> value(const std::string&) const override { return {}; }
    void setValue(const std::string& name, const platform::RegValue& v) override {
        // Throws before recording, so the failing value never appears in writes.
        if (name == failOn)
            throw std::runtime_error("Failed to set data for '" + name + "'");
        writes->emplace_back(name, v);
    }
    std::vector<std::string> subkeys() const override { return {}; }
};

struct FakeRegistry : platform::Registry {
    std::vector<std::pair<std::string, platform::RegValue>> writes;
    std::vector<std::string> opened;
    std::string failOn;
    std::unique_ptr<platform::RegistryKey> openKey(const std::string& path, bool create) override {
        // Records the path, adding " (create)" when the key may be created.
        opened.push_back(path + (create ? " (create)" : ""));
        auto key = std::make_unique<FakeKey>();
        key->writes = &writes;
        key->failOn = failOn;
        return key;
    }
};

} // namespace

// ---- readFileVersion -------------------------------------------------------

TEST(readFileVersion, ReadsTheVersionTheBuildEmbeds) {
    const auto parts = [](const std::string& v) {
        std::vector<std::string> out(1);
        for (char c : v) {
            if (c == '.')
                out.emplace_back();
            else
                out.back().push_back(c);
        }
        return out;
    }(PB_PROJECT_VERSION);
    ASSERT_EQ(parts.size(), 4u);
    const ModuleVersion expected{parts[0] + "." + parts[1], parts[2], parts[3]};

    // This test program carries the note like every executable of the build.
    const auto self = readFileVersion("/proc/self/exe");
    EXPECT_EQ(self.Versione, expected.Versione);
    EXPECT_EQ(self.Release, expected.Release);
    EXPECT_EQ(self.Build, expected.Build);

    // An empty path means that program was not built, so only the self check runs.
    if (std::string(test::kPatchbay).empty())
        GTEST_SKIP() << "the tray program is not built";
    const auto patchbay = readFileVersion(test::kPatchbay);
    EXPECT_EQ(patchbay.Versione, expected.Versione);
    EXPECT_EQ(patchbay.Release, expected.Release);
    EXPECT_EQ(patchbay.Build, expected.Build);
}

TEST(readFileVersion, FilesWithoutAVersionGiveZeros) {
    test::TempDir dir;
    test::writeFile(dir / "readme.txt", "no version here");
    test::writeFile(dir / "empty", "");
    test::writeFile(dir / "noversion.so",
                    makeElf(true, ".note.other", versionNote({1, 2, 3, 4})).bytes);
    fs::create_directory(dir / "folder");
    // Missing, non-ELF, empty, directory, device, and ELF with the note under another section name
    // all yield "0" in every field. This plain "0" differs from the "0.0" that an all-zero note
    // gives.
    for (const fs::path& file : {dir / "missing.exe", dir / "readme.txt", dir / "empty",
                                 dir / "noversion.so", dir / "folder", fs::path("/dev/null")}) {
        SCOPED_TRACE(file.string());
        const auto v = readFileVersion(file);
        EXPECT_EQ(v.Versione, "0");
        EXPECT_EQ(v.Release, "0");
        EXPECT_EQ(v.Build, "0");
    }
}

// Fields are plain decimals. 65535, the largest 16-bit part, must come out whole.
TEST(readFileVersion, WritesEachNumberInDecimalWithoutLeadingZeros) {
    test::TempDir dir;
    const struct {
        Version version;
        ModuleVersion expected;
    } cases[] = {
        {{2, 5, 0, 17}, {"2.5", "0", "17"}},
        {{1, 2, 30, 400}, {"1.2", "30", "400"}},
        {{0, 0, 0, 0}, {"0.0", "0", "0"}},
        {{65535, 10, 65535, 65535}, {"65535.10", "65535", "65535"}},
    };
    for (const auto& c : cases) {
        test::writeFile(dir / "module.exe", makeElf(true, kSection, versionNote(c.version)).bytes);
        const auto v = readFileVersion(dir / "module.exe");
        EXPECT_EQ(v.Versione, c.expected.Versione);
        EXPECT_EQ(v.Release, c.expected.Release);
        EXPECT_EQ(v.Build, c.expected.Build);
    }
}

TEST(FileVersion, FindsTheNoteInElf32AndElf64AmongOtherNotes) {
    test::TempDir dir;
    // A 20-byte note of another owner placed first; the reader must skip it by its sizes to reach
    // the version note.
    const std::string buildId = note(std::string("GNU\0", 4), 3, std::string(20, '\x5a'));
    for (bool is64 : {true, false}) {
        SCOPED_TRACE(is64 ? "ELF64" : "ELF32");
        EXPECT_EQ(versionOf(dir, makeElf(is64, kSection, versionNote({1, 2, 30, 400})).bytes),
                  (Version{1, 2, 30, 400}));
        EXPECT_EQ(
            versionOf(dir, makeElf(is64, kSection, buildId + versionNote({3, 4, 5, 6})).bytes),
            (Version{3, 4, 5, 6}));
    }
}

TEST(FileVersion, RefusesNotesAndHeadersThatAreNotOurs) {
    test::TempDir dir;
    const std::string desc = versionDesc({1, 2, 3, 4});
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"other section name",
         makeElf(true, ".note.patchbay.versionX", versionNote({1, 2, 3, 4})).bytes},
        {"section name prefix", makeElf(true, ".note.patchbay", versionNote({1, 2, 3, 4})).bytes},
        {"other note name",
         makeElf(true, kSection, note(std::string("PatchBaz\0", 9), 1, desc)).bytes},
        {"name without NUL", makeElf(true, kSection, note("PatchBay", 1, desc)).bytes},
        {"other note type",
         makeElf(true, kSection, note(std::string("PatchBay\0", 9), 2, desc)).bytes},
        {"short descriptor",
         makeElf(true, kSection, note(std::string("PatchBay\0", 9), 1, desc.substr(0, 4))).bytes},
        {"empty section", makeElf(true, kSection, "").bytes},
    };
    for (const auto& c : cases)
        EXPECT_FALSE(versionOf(dir, c.bytes)) << c.what;

    // Builds a valid ELF64 file, applies one change, and reads it back.
    auto patched = [&](auto change) {
        ElfFile e = makeElf(true, kSection, versionNote({1, 2, 3, 4}));
        change(e);
        return versionOf(dir, e.bytes);
    };
    // Byte 5 set to 2 marks big-endian data.
    EXPECT_FALSE(patched([](ElfFile& e) { e.bytes[5] = 2; })) << "big-endian";
    EXPECT_FALSE(patched([](ElfFile& e) { e.bytes[4] = 3; })) << "unknown class";
    // A section header offset far past the end of the file.
    EXPECT_FALSE(patched([](ElfFile& e) { put(e.bytes, 0x28, 1ull << 62, 8); })) << "shoff";
    EXPECT_FALSE(patched([](ElfFile& e) { put(e.bytes, 0x28, 0, 8); })) << "no section headers";
    // An entry size of 8 is smaller than a section header.
    EXPECT_FALSE(patched([](ElfFile& e) { put(e.bytes, 0x3a, 8, 2); })) << "small shentsize";
    // Index 7 is beyond the three sections.
    EXPECT_FALSE(patched([](ElfFile& e) { put(e.bytes, 0x3e, 7, 2); })) << "shstrndx";
    // Offset at +24 and size at +32 of the note's ELF64 section header.
    EXPECT_FALSE(patched([](ElfFile& e) { put(e.bytes, e.noteHeader + 24, ~0ull, 8); }))
        << "note offset";
    EXPECT_FALSE(patched([](ElfFile& e) { put(e.bytes, e.noteHeader + 32, 1ull << 40, 8); }))
        << "note size";
    // Type 8 is a section with no file data.
    EXPECT_FALSE(patched([](ElfFile& e) { put(e.bytes, e.noteHeader + 4, 8, 4); })) << "NOBITS";
    EXPECT_FALSE(patched([](ElfFile& e) { put(e.bytes, e.noteHeader, 1u << 31, 4); }))
        << "name offset";
    // A note whose descriptor size runs past its section.
    EXPECT_FALSE(patched([](ElfFile& e) {
        // The note record starts 12 header bytes before its name. Its descriptor size field is at
        // +4.
        const std::size_t notes = e.bytes.find(std::string("PatchBay\0", 9)) - 12;
        put(e.bytes, notes + 4, 0xfffffff0u, 4);
    })) << "descsz";
    // A valid file still reads after all that.
    EXPECT_EQ(patched([](ElfFile&) {}), (Version{1, 2, 3, 4}));
}

// The section headers come last, so every shorter prefix must fail. Then each byte is replaced in
// turn by three values, and each read must return normally. read counts the changes that still
// yield a version.
TEST(FileVersion, TruncatedOrScrambledFilesNeverBreakIt) {
    test::TempDir dir;
    const ElfFile good = makeElf(true, kSection, versionNote({7, 8, 9, 10}));
    // The section headers come last: any shorter file lacks them.
    for (std::size_t len = 0; len < good.bytes.size(); ++len)
        EXPECT_FALSE(versionOf(dir, good.bytes.substr(0, len))) << "length " << len;
    // Every byte overwritten in turn: whatever comes out, it must come out.
    int read = 0;
    for (std::size_t at = 0; at < good.bytes.size(); ++at)
        for (const char b : {'\0', '\xff', '\x41'}) {
            std::string bytes = good.bytes;
            bytes[at] = b;
            if (versionOf(dir, bytes))
                ++read;
        }
    EXPECT_GT(read, 0); // bytes that do not matter leave the version readable
}

// ---- registerModule ------------------------------------------------------

TEST(registerModule, WritesTheSevenValuesInOrder) {
    // The file-backed registry lives under the temporary root. The expected file shows the seven
    // values' order and the upper-cased executable name.
    test::TempDir root;
    auto registry = platform::makeRegistry(root.path());
    registerModule(*registry, kCompanyKey, kModuleName, "patchbay.exe", "2.5", "0", "17",
                   "/opt/tirva/patchbay", "");
    EXPECT_EQ(test::readFile(root / "Software/Tirva/PATCHBAY/values.reg"),
              "\"ModExeName\"=\"PATCHBAY.EXE\"\n"
              "\"ModName\"=\"PATCHBAY\"\n"
              "\"ModVer\"=\"2.5\"\n"
              "\"ModPath\"=\"/opt/tirva/patchbay\"\n"
              "\"ModDatabasePath\"=\"\"\n"
              "\"ModRelease\"=\"0\"\n"
              "\"ModBuild\"=\"17\"\n");
    // Readers find it under the upper-case company name.
    auto key = registry->openKey("\\Software\\TIRVA\\PATCHBAY", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readString("ModVer") + "." + key->readString("ModRelease") + "." +
                  key->readString("ModBuild"),
              "2.5.0.17");
}

// An existing TIRVA folder is reused instead of creating Tirva. A foreign value is kept, and
// registered values are overwritten, including ModDatabasePath with an empty string.
TEST(registerModule, OverwritesItsValuesAndLeavesOthersAlone) {
    test::TempDir root;
    test::writeFile(root / "Software/TIRVA/PATCHBAY/values.reg",
                    "\"Installer\"=\"kept\"\n"
                    "\"ModDatabasePath\"=\"/var/old\"\n"
                    "\"ModVer\"=\"0.9\"\n");
    auto registry = platform::makeRegistry(root.path());
    registerModule(*registry, "Tirva", "PATCHBAY", "patchbay-città.exe", "1.0", "2", "15",
                   "/opt/pb", "");
    EXPECT_FALSE(fs::exists(root / "Software/Tirva")); // the existing TIRVA key is used
    auto key = registry->openKey("\\Software\\TIRVA\\PATCHBAY", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readString("Installer"), "kept");
    EXPECT_EQ(key->readString("ModDatabasePath"), "");
    EXPECT_EQ(key->readString("ModVer"), "1.0");
    EXPECT_EQ(key->readString("ModExeName"), "PATCHBAY-CITTà.EXE"); // only a-z upper-cased
    EXPECT_EQ(key->readString("ModPath"), "/opt/pb");
}

// A registry root that is a regular file means no key can be created: the call must not throw and
// the file stays unchanged.
TEST(registerModule, WithoutRightsWritesNothingAndSaysNothing) {
    test::TempDir dir;
    test::writeFile(dir / "hklm", "a file, so no key can be made below it");
    auto registry = platform::makeRegistry(dir / "hklm");
    EXPECT_NO_THROW(registerModule(*registry, "Tirva", "PATCHBAY", "patchbay", "1.0", "2", "15",
                                   "/opt/pb", ""));
    EXPECT_EQ(test::readFile(dir / "hklm"), "a file, so no key can be made below it");

    if (::geteuid() == 0)
        return; // permission bits do not stop the superuser; the case above stands for it
    test::TempDir root;
    fs::create_directories(root / "Software/TIRVA/PATCHBAY");
    // Removing write permission on the key folder keeps values.reg from being created, and again
    // the call must stay silent.
    fs::permissions(root / "Software/TIRVA/PATCHBAY", fs::perms::owner_write,
                    fs::perm_options::remove);
    EXPECT_NO_THROW(registerModule(*platform::makeRegistry(root.path()), "Tirva", "PATCHBAY",
                                   "patchbay", "1.0", "2", "15", "/opt/pb", ""));
    EXPECT_FALSE(fs::exists(root / "Software/TIRVA/PATCHBAY/values.reg"));
}

// A write that throws does reach the caller as an Error with the same text. Only one key is
// opened, with create, and the values before ModPath stay written while nothing after it is.
TEST(registerModule, AFailedWriteStopsWithTheValueName) {
    FakeRegistry registry;
    registry.failOn = "ModPath";
    try {
        registerModule(registry, "Tirva", "PATCHBAY", "patchbay", "1.0", "2", "15", "/opt/pb", "");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Failed to set data for 'ModPath'");
    }
    EXPECT_EQ(registry.opened, std::vector<std::string>{"\\Software\\Tirva\\PATCHBAY (create)"});
    ASSERT_EQ(registry.writes.size(), 3u);
    EXPECT_EQ(registry.writes[0].first, "ModExeName");
    EXPECT_EQ(registry.writes[1].first, "ModName");
    EXPECT_EQ(registry.writes[2].first, "ModVer");
}
