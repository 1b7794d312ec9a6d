/*
 * Tests the file-backed registry, where each key is a folder under the root given to makeRegistry
 * and its values are lines in that folder's values.reg. Every test builds a fresh root in a
 * TempDir and goes through openKey, then setValue/writeString and value/readString on the returned
 * key. Some tests also read the file itself to check its exact text. Others check case-insensitive
 * names, path checks, failure messages, and atomic replacement of the file while other threads
 * read or write it.
 */
#include "platform/Registry.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <unistd.h>

using namespace pb;
using platform::RegValue;
namespace fs = std::filesystem;

namespace {

// Each helper fills the RegValue aggregate in order type, string, number, bytes, raw type number,
// leaving fields the type does not use empty or zero, so these values compare equal to what the
// registry reads back.
RegValue expandString(std::string s) {
    return {RegValue::Type::ExpandString, std::move(s), 0, {}, 0};
}
RegValue dword(std::uint32_t n) {
    return {RegValue::Type::Dword, {}, n, {}, 0};
}
RegValue binary(std::vector<std::uint8_t> b) {
    return {RegValue::Type::Binary, {}, 0, std::move(b), 0};
}
RegValue other(int type, std::vector<std::uint8_t> b) {
    return {RegValue::Type::Other, {}, 0, std::move(b), type};
}

// Returns what() of a thrown std::runtime_error, so a test can compare the exact message; any
// other exception type propagates, and no throw gives "(no error)", which fails the comparison
// visibly.
std::string whatOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

struct Named {
    std::string name;
    RegValue value;
};

// One value per edge case: an empty string, quotes and backslashes including a trailing backslash,
// UTF-8 text, dword 0 and the maximum, empty and non-empty binary, two raw Other type numbers, and
// a name that itself needs escaping.
const std::vector<Named> kEveryType = {
    {"Plain", RegValue::string("KORDAX")},
    {"Empty", RegValue::string("")},
    {"Quotes", RegValue::string(R"(say "hi" to C:\PROG\\x\)")},
    {"Utf8", RegValue::string("Città già più 漢字")},
    {"Expand", expandString("%PROGRAMS%\\kord")},
    {"Zero", dword(0)},
    {"Count", dword(10)},
    {"Max", dword(0xffffffffu)},
    {"NoBytes", binary({})},
    {"Blob", binary({0x01, 0x02, 0xff})},
    {"Multi", other(7, {0x41, 0x00, 0x00, 0x00})},
    {"Qword", other(0x0b, {1, 2, 3, 4, 5, 6, 7, 8})},
    {"Name \"with\" \\ marks", RegValue::string("v")},
};

} // namespace

TEST(Registry, EveryValueTypeRoundTrips) {
    test::TempDir root;
    {
        // The key is written through one registry object and destroyed at the end of this block,
        // so the read below must come from the file, not from memory.
        auto key = platform::makeRegistry(root.path())->openKey("\\Software\\TIRVA\\KORDAX", true);
        ASSERT_TRUE(key);
        for (const auto& [name, value] : kEveryType)
            key->setValue(name, value);
    }
    // Opened without the leading backslash, which must name the same key.
    auto key = platform::makeRegistry(root.path())->openKey("Software\\TIRVA\\KORDAX", false);
    ASSERT_TRUE(key);
    for (const auto& [name, value] : kEveryType) {
        SCOPED_TRACE(name);
        EXPECT_EQ(key->value(name), value);
    }
    EXPECT_EQ(key->readString("Quotes"), R"(say "hi" to C:\PROG\\x\)");
    EXPECT_EQ(key->readString("Expand"), "%PROGRAMS%\\kord"); // read as written
    EXPECT_EQ(key->readString("Missing"), "");
    EXPECT_FALSE(key->value("Missing"));

    // The key path maps to folders under the root, with values.reg inside the key's folder.
    const std::string file = test::readFile(root / "Software/TIRVA/KORDAX/values.reg");
    EXPECT_NE(file.find("\"Plain\"=\"KORDAX\"\n"), std::string::npos);
    // Quotes become \" and each backslash is doubled, so the two backslashes before x are written
    // as four.
    EXPECT_NE(file.find(R"("Quotes"="say \"hi\" to C:\\PROG\\\\x\\")"), std::string::npos);
    EXPECT_NE(file.find("\"Expand\"=str(2):\"%PROGRAMS%\\\\kord\"\n"), std::string::npos);
    // A dword is written as eight lower-case hex digits: 10 becomes 0000000a.
    EXPECT_NE(file.find("\"Count\"=dword:0000000a\n"), std::string::npos);
    EXPECT_NE(file.find("\"Blob\"=hex:01,02,ff\n"), std::string::npos);
    // An Other value is written as hex(<type in hex>): type 0x0b gives hex(b), followed by
    // comma-separated two-digit bytes.
    EXPECT_NE(file.find("\"Qword\"=hex(b):01,02,03,04,05,06,07,08\n"), std::string::npos);
}

TEST(Registry, ReadsHandWrittenFilesAndIgnoresWhatItCannotRead) {
    test::TempDir root;
    // The file has a byte order mark, CRLF and LF endings, comments, a duplicate name, upper-case
    // hex digits, malformed lines, and no final newline, and the reader must accept all of them.
    test::writeFile(root / "Software/TIRVA/KORDUV/values.reg",
                    "\xEF\xBB\xBF; written by the module's installer\r\n"
                    "\r\n"
                    "\"ModName\"=\"KORDUV\"\r\n"
                    "\"ModVer\"=\"5.0\"\n"
                    "\"modver\"=\"5.1\"\n" // same name again: the last line wins
                    "\"ModPath\"=str(2):\"%P%\\\\kord\"\n"
                    "\"Count\"=dword:0000000A\n"
                    "\"Broken1\"=\"no end\n"
                    "\"Broken2\"=dword:xyz\n"
                    "\"Broken3\"=hex:1,2,300\n"
                    "\"Broken4\"=\"a\" trailing\n"
                    "\"Broken5\"=unknown:1\n"
                    "Broken6=\"x\"\n"
                    "  ; indented comment\n"
                    "\"Blob\"=hex:0a,0B\n"
                    "\"Last\"=\"no newline at end\"");
    auto key = platform::makeRegistry(root.path())->openKey("\\Software\\TIRVA\\KORDUV", false);
    ASSERT_TRUE(key);
    // Value names are matched without regard to letter case.
    EXPECT_EQ(key->readString("MODNAME"), "KORDUV");
    EXPECT_EQ(key->readString("ModVer"), "5.1");
    EXPECT_EQ(key->readString("ModPath"), "%P%\\kord");
    EXPECT_EQ(key->value("Count"), dword(10));
    EXPECT_EQ(key->value("Blob"), binary({0x0a, 0x0b}));
    EXPECT_EQ(key->readString("Last"), "no newline at end");
    // Each broken line is dropped: an unclosed quote, a non-hex dword, a byte with three digits,
    // text after the closing quote, an unknown type word, and an unquoted name.
    for (const char* broken : {"Broken1", "Broken2", "Broken3", "Broken4", "Broken5", "Broken6"})
        EXPECT_FALSE(key->value(broken)) << broken;

    // A write keeps the lines it does not own, comments and unknown lines included.
    key->writeString("MODVER", "6.0");
    // Both ModVer lines are replaced, so neither 5.0 nor 5.1 survives the write.
    EXPECT_EQ(key->readString("ModVer"), "6.0");
    const std::string file = test::readFile(root / "Software/TIRVA/KORDUV/values.reg");
    // The comment line keeps its text but is found ending in a bare LF, although it was read with
    // CRLF.
    EXPECT_NE(file.find("; written by the module's installer\n"), std::string::npos);
    EXPECT_NE(file.find("\"Broken5\"=unknown:1\n"), std::string::npos);
    EXPECT_EQ(file.find("5.0"), std::string::npos);
    EXPECT_EQ(file.find("5.1"), std::string::npos);
}

// A line ending in two CRs is not a value; a write of another value must not
// turn it into one (found by the registry fuzz target).
TEST(Registry, WriteKeepsALineThatIsNotAValueUnreadable) {
    test::TempDir root;
    // Each content is a value line ending in two carriage returns, once with a final LF, and once
    // with an empty name and value.
    for (const char* content : {"\"A\"=\"b\"\r\r", "\"A\"=\"b\"\r\r\n", "\"\"=\"\"\r\r"}) {
        test::writeFile(root / "Software/TIRVA/FUZZ/values.reg", content);
        auto key = platform::makeRegistry(root.path())->openKey("\\Software\\TIRVA\\FUZZ", false);
        ASSERT_TRUE(key);
        // For the third content, character 1 is a quote, not 'A', so the name checked is the empty
        // one.
        const std::string name = content[1] == 'A' ? "A" : "";
        ASSERT_FALSE(key->value(name));
        key->writeString("Other", "x");
        EXPECT_FALSE(key->value(name)) << content;
        EXPECT_EQ(key->readString("Other"), "x");
    }
}

// The second write of ModDatabasePath, in other case, must stay in the second position and take
// the new spelling; an empty string is written as "".
TEST(Registry, WriteReplacesInPlaceAndKeepsOtherValuesInOrder) {
    test::TempDir root;
    auto key = platform::makeRegistry(root.path())->openKey("\\Software\\Tirva\\PATCHBAY", true);
    ASSERT_TRUE(key);
    key->writeString("A", "1");
    key->writeString("ModDatabasePath", "/old");
    key->writeString("C", "3");
    key->writeString("moddatabasepath", "");
    // Expected text after the four writes.
    EXPECT_EQ(test::readFile(root / "Software/Tirva/PATCHBAY/values.reg"),
              "\"A\"=\"1\"\n\"moddatabasepath\"=\"\"\n\"C\"=\"3\"\n");
    EXPECT_EQ(key->readString("ModDatabasePath"), "");
}

TEST(Registry, KeyNamesIgnoreLetterCase) {
    test::TempDir root;
    test::writeFile(root / "Software/Tirva/KORDAX/values.reg", "\"ModName\"=\"KORDAX\"\n");
    auto registry = platform::makeRegistry(root.path());

    // Folder names are matched without regard to letter case, so TIRVA finds the folder Tirva.
    auto kordax = registry->openKey("\\SOFTWARE\\TIRVA\\kordax", false);
    ASSERT_TRUE(kordax);
    EXPECT_EQ(kordax->readString("ModName"), "KORDAX");

    // A new key goes into the existing folder and keeps the case it was given.
    ASSERT_TRUE(registry->openKey("\\Software\\TIRVA\\KordUV", true));
    // The new key is created inside the existing Tirva folder rather than a second TIRVA folder.
    EXPECT_TRUE(fs::is_directory(root / "Software/Tirva/KordUV"));
    EXPECT_FALSE(fs::exists(root / "Software/TIRVA"));

    for (const char* name : {"beta", "Alpha", "GAMMA", "delta", "_under"})
        ASSERT_TRUE(registry->openKey(std::string("\\Software\\TIRVA\\") + name, true));
    test::writeFile(root / "Software/Tirva/not-a-key.txt", "x");
    auto tirva = registry->openKey("\\Software\\TIRVA", false);
    ASSERT_TRUE(tirva);
    // Subkeys are the folder names as stored on disk, with plain files left out. The order matches
    // comparing names in upper case, which is why _under ('_' sorts after 'Z') comes last and
    // KORDAX precedes KordUV.
    EXPECT_EQ(tirva->subkeys(), (std::vector<std::string>{"Alpha", "beta", "delta", "GAMMA",
                                                          "KORDAX", "KordUV", "_under"}));
    EXPECT_EQ(registry->openKey("\\Software", false)->subkeys(), std::vector<std::string>{"Tirva"});
}

TEST(Registry, MissingKeysAreCreatedOnlyWhenAsked) {
    test::TempDir root;
    auto registry = platform::makeRegistry(root / "hklm");
    // Opening without create fails and leaves even the root folder uncreated.
    EXPECT_FALSE(registry->openKey("\\Software\\TIRVA\\KORDAX", false));
    EXPECT_FALSE(fs::exists(root / "hklm"));
    auto key = registry->openKey("\\Software\\TIRVA\\KORDAX", true);
    ASSERT_TRUE(key);
    EXPECT_TRUE(fs::is_directory(root / "hklm/Software/TIRVA/KORDAX"));
    EXPECT_EQ(key->readString("ModName"), ""); // a new key is empty
    EXPECT_TRUE(key->subkeys().empty());
}

TEST(Registry, KeyNamesNeverLeaveTheRoot) {
    test::TempDir dir;
    auto registry = platform::makeRegistry(dir / "root");
    // Path parts "..", "." and a forward slash are refused even with create, and nothing is made
    // outside or inside the root.
    for (const char* path : {"\\Software\\..\\..\\escape", "\\..", "\\Software\\.", "\\a/b"})
        EXPECT_FALSE(registry->openKey(path, true)) << path;
    EXPECT_FALSE(fs::exists(dir / "escape"));
    EXPECT_FALSE(fs::exists(dir / "root/a"));
}

TEST(Registry, OtherTypesAreRefusedWithTheExactMessage) {
    test::TempDir root;
    auto key = platform::makeRegistry(root.path())->openKey("\\Software\\TIRVA\\KORDAX", true);
    ASSERT_TRUE(key);
    // Only string types can be read with readString; ExpandString is accepted, as the round-trip
    // test shows.
    key->setValue("ModVer", dword(5));
    key->setValue("ModBuild", binary({1}));
    key->setValue("ModRelease", other(7, {}));
    for (const char* name : {"ModVer", "ModBuild", "ModRelease"})
        EXPECT_EQ(whatOf([&] { key->readString(name); }),
                  std::string("Invalid data type for '") + name + "'");
}

TEST(Registry, FailedWritesThrowAndLeaveTheFileAlone) {
    test::TempDir root;
    auto registry = platform::makeRegistry(root.path());
    auto key = registry->openKey("\\Software\\TIRVA\\KORDAX", true);
    ASSERT_TRUE(key);
    key->writeString("ModName", "KORDAX");
    const fs::path file = root / "Software/TIRVA/KORDAX/values.reg";
    const std::string before = test::readFile(file);

    // A line break cannot be held by a line; it must not slip in a value of its own.
    EXPECT_EQ(whatOf([&] { key->writeString("ModPath", "x\"\n\"ModExeName\"=\"EVIL.EXE"); }),
              "Failed to set data for 'ModPath'");
    EXPECT_EQ(whatOf([&] { key->writeString("Bad\nName", "x"); }),
              "Failed to set data for 'Bad\nName'");
    EXPECT_EQ(test::readFile(file), before);

    // The key's folder vanished after opening: the write fails, nothing is recreated.
    fs::remove_all(root / "Software/TIRVA/KORDAX");
    EXPECT_EQ(whatOf([&] { key->writeString("ModVer", "1.0"); }),
              "Failed to set data for 'ModVer'");
    EXPECT_FALSE(fs::exists(root / "Software/TIRVA/KORDAX"));
}

TEST(Registry, NoRightsMeansNoKey) {
    test::TempDir dir;
    // A root that is a file: nothing can be created below it, whoever we are.
    test::writeFile(dir / "hklm", "not a folder");
    // With the root being a regular file, every open fails, including the empty key path.
    auto registry = platform::makeRegistry(dir / "hklm");
    EXPECT_FALSE(registry->openKey("\\Software\\TIRVA\\PATCHBAY", true));
    EXPECT_FALSE(registry->openKey("\\Software\\TIRVA\\PATCHBAY", false));
    EXPECT_FALSE(registry->openKey("", true));
}

TEST(Registry, ReadOnlyRootGivesNoKeyForWriting) {
    // The superuser ignores permission bits, so the checks below would not hold for it.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permission bits do not stop the superuser";
    test::TempDir root;
    test::writeFile(root / "Software/TIRVA/KORDAX/values.reg", "\"ModName\"=\"KORDAX\"\n");
    // Removing owner write from both folders blocks creating a new key and writing to an existing
    // one.
    fs::permissions(root / "Software/TIRVA/KORDAX", fs::perms::owner_write,
                    fs::perm_options::remove);
    fs::permissions(root / "Software/TIRVA", fs::perms::owner_write, fs::perm_options::remove);
    auto registry = platform::makeRegistry(root.path());
    EXPECT_FALSE(registry->openKey("\\Software\\TIRVA\\PATCHBAY", true)); // cannot create
    // Opening for writing checks write access up front and fails, while opening the same key for
    // reading succeeds.
    EXPECT_FALSE(registry->openKey("\\Software\\TIRVA\\KORDAX", true));   // cannot write
    auto readOnly = registry->openKey("\\Software\\TIRVA\\KORDAX", false);
    ASSERT_TRUE(readOnly);
    EXPECT_EQ(readOnly->readString("ModName"), "KORDAX");
    EXPECT_EQ(whatOf([&] { readOnly->writeString("ModName", "X"); }),
              "Failed to set data for 'ModName'");
    EXPECT_FALSE(fs::exists(root / "Software/TIRVA/PATCHBAY"));
}

TEST(Registry, LeftOverTemporaryFilesAreIgnored) {
    test::TempDir root;
    test::writeFile(root / "Software/TIRVA/KORDAX/values.reg", "\"ModName\"=\"KORDAX\"\n");
    // A stray file named like the write's temporary file must not be read as the key's values, and
    // it must not block a later write.
    test::writeFile(root / "Software/TIRVA/KORDAX/values.reg.0123456789abcdef.tmp",
                    "\"ModName\"=\"HALF");
    auto key = platform::makeRegistry(root.path())->openKey("\\Software\\TIRVA\\KORDAX", true);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readString("ModName"), "KORDAX");
    EXPECT_TRUE(key->subkeys().empty());
    key->writeString("ModVer", "5.1");
    EXPECT_EQ(key->readString("ModName"), "KORDAX");
}

TEST(Registry, ReaderNeverSeesHalfAFile) {
    test::TempDir root;
    auto registry = platform::makeRegistry(root.path());
    auto writer = registry->openKey("\\Software\\TIRVA\\KORDAX", true);
    ASSERT_TRUE(writer);
    // Large enough that a plain rewrite would be observed part-way.
    const std::string a(200000, 'a'), b(150000, 'b');
    const std::string fileA = "\"ModName\"=\"KORDAX\"\n\"Big\"=\"" + a + "\"\n";
    const std::string fileB = "\"ModName\"=\"KORDAX\"\n\"Big\"=\"" + b + "\"\n";
    // ModName is written first so the file's line order matches fileA and fileB exactly.
    writer->writeString("ModName", "KORDAX");
    writer->writeString("Big", a);

    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, bad{0};
    std::thread reader([&] {
        auto key = registry->openKey("\\Software\\TIRVA\\KORDAX", false);
        const fs::path file = root / "Software/TIRVA/KORDAX/values.reg";
        // Each pass checks the raw file and the parsed values; any read that is not one whole
        // version counts as bad.
        while (!done) {
            const std::string raw = test::readFile(file);
            const std::string big = key->readString("Big");
            if ((raw != fileA && raw != fileB) || (big != a && big != b) ||
                key->readString("ModName") != "KORDAX")
                ++bad;
            ++reads;
        }
    });
    // Writes 200 times, alternating between the two contents and starting with b at i = 0.
    for (int i = 0; i < 200; ++i)
        writer->writeString("Big", i % 2 ? a : b);
    done = true;
    reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(bad.load(), 0);
    // No temporary file stays behind.
    int entries = 0;
    // Only values.reg may remain, so every write removes its temporary file.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(root / "Software/TIRVA/KORDAX"))
        ++entries;
    EXPECT_EQ(entries, 1);
}

TEST(Registry, ConcurrentWritersLoseNoValues) {
    test::TempDir root;
    auto registry = platform::makeRegistry(root.path());
    ASSERT_TRUE(registry->openKey("\\Software\\TIRVA\\KORDAX", true));
    std::vector<std::thread> writers;
    // Four threads, each with its own key handle on the shared registry, write 25 distinct names
    // each; 100 values must survive, so each write must not overwrite another thread's changes.
    for (int w = 0; w < 4; ++w)
        writers.emplace_back([&, w] {
            auto key = registry->openKey("\\Software\\TIRVA\\KORDAX", true);
            for (int i = 0; i < 25; ++i)
                key->writeString("W" + std::to_string(w) + "_" + std::to_string(i), "x");
        });
    for (auto& t : writers)
        t.join();
    auto key = registry->openKey("\\Software\\TIRVA\\KORDAX", false);
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 25; ++i)
            EXPECT_EQ(key->readString("W" + std::to_string(w) + "_" + std::to_string(i)), "x");
}
