/*
 * Tests unpackPackage, which takes a package by name from the program's TEMP folder and installs
 * it either for a module, whose folders come from the registry, or as a self-update of the program
 * folder. It reports through the Presenter's log for a module and through status panel 1 for a
 * self-update. The Extract fixture builds a private folder holding a registry, the program folder
 * with TEMP, and one module's program and database folders, and registers that module in SetUp.
 * Helpers write zips into TEMP, snapshot whole trees so a failed install can be compared with the
 * state before it, and count stray files anywhere below the folder.
 */
#include "install/Unpack.h"

#include "identity/ProgramFacts.h"
#include "platform/Error.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"

#include "RecordingView.h"
#include "TempDir.h"
#include "TestZip.h"

#include <gtest/gtest.h>
#include <map>

namespace fs = std::filesystem;
using namespace pb;
using test::ZipEntry;

namespace {

// Everything below root as text: files with content and permission bits,
// folders, links with their targets. Temporary files of an unpacking show too.
std::map<std::string, std::string> tree(const fs::path& root, const fs::path& skip = {}) {
    // Keys are paths relative to root, so snapshots of the same tree taken at different times
    // compare equal.
    std::map<std::string, std::string> out;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const fs::path& p = it->path();
        // The skipped folder and everything in it are left out, without descending into it; Not
        // installed skips TEMP, where the package itself is written and removed.
        if (!skip.empty() && p == skip) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string rel = p.lexically_relative(root).string();
        // symlink_status does not follow links, so a link shows as its target and never as what
        // lies behind it.
        const auto st = fs::symlink_status(p);
        // The permission bits are written in decimal; they only need to compare equal between two
        // snapshots.
        const auto bits = std::to_string(static_cast<int>(st.permissions() & fs::perms::mask));
        if (fs::is_symlink(st))
            out[rel] = "link " + fs::read_symlink(p).string();
        else if (fs::is_directory(st))
            out[rel] = "folder " + bits;
        else
            out[rel] = "file " + bits + " " + test::readFile(p);
    }
    return out;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // Sorted because directory_iterator returns entries in no set order.
    std::sort(names.begin(), names.end());
    return names;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
    // The search goes on after the inserted text, so a replacement that contains from is not
    // replaced again.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The texts expected on status panel 1 at the start and end of a self-update, and the log line
// that marks a failed module install.
const char* const kEseguito = "Installazione PatchBay eseguito.";
const char* const kNonRiuscito = "Installazione PatchBay non riuscito.";
const char* const kInCorso = "Installazione PatchBay in corso...";
const char* const kErrore = "Errore durante la scompattazione dell'aggiornamento";

} // namespace

class Extract : public ::testing::Test {
protected:
    // Before each test, TEMP exists and the module KORDAX points at KORD for its program and
    // KORDDB for its database.
    void SetUp() override {
        fs::create_directories(temp);
        setModule("KORDAX", kord.string(), db.string());
    }

    void setModule(const std::string& module, const std::string& modPath,
                   const std::string& dbPath) {
        // The key is opened with true, so it is created when missing. A failed ASSERT here returns
        // only from this helper, not from the test.
        auto key = registry->openKey("\\Software\\TIRVA\\" + module, true);
        ASSERT_TRUE(key);
        key->writeString("ModPath", modPath);
        key->writeString("ModDatabasePath", dbPath);
    }

    // "@" in a text stands for the test's own folder.
    std::string at(const std::string& text) const {
        // For example, with the test folder at /tmp/t, "@/opt/x" becomes "/tmp/t/opt/x".
        return replaceAll(text, "@", dir.path().string());
    }

    // Entry names may hold "@" so that a package can name absolute paths inside the test folder.
    // The zip is written into TEMP, where unpack looks for packages by name.
    void package(const std::string& name, std::vector<ZipEntry> entries) {
        for (auto& e : entries)
            e.name = at(e.name);
        test::makeZip(temp / name, entries);
    }

    bool unpack(PackageKind variant, const std::string& name,
                const std::string& module = "KORDAX") {
        // The program folder is the only part of ProgramFacts that is filled in.
        return unpackPackage(ui, ProgramFacts{prog, {}, {}}, *registry, variant, name, module);
    }

    // The log of a module install: the error line, if any, comes before the closing line, which is
    // written whether or not the install succeeded.
    std::vector<std::string> moduleLog(const std::string& name, bool failed = false) const {
        std::vector<std::string> lines{"Installazione in corso...", "Installazione :" + name};
        if (failed)
            lines.push_back(kErrore);
        lines.push_back("Installazione pacchetto eseguito");
        return lines;
    }

    // Only status events for panel 1 count, in the order they were recorded.
    std::vector<std::string> panel1() const {
        std::vector<std::string> texts;
        for (const auto& e : view.events())
            if (e.kind == "status" && e.a == 1)
                texts.push_back(e.text);
        return texts;
    }

    // How many files named name lie anywhere below the test folder.
    int countFiles(const std::string& name) const {
        int n = 0;
        // The whole test folder is searched, so a file that lands in a wrong place is still
        // counted.
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.path().filename() == name && !e.is_directory())
                ++n;
        return n;
    }

    // Temporary files of an unpacking left anywhere below the test folder.
    int leftovers() const {
        int n = 0;
        for (const auto& e : fs::recursive_directory_iterator(dir.path()))
            if (e.path().filename().string().rfind(".pb-", 0) == 0)
                ++n;
        return n;
    }

    test::TempDir dir;
    test::RecordingView view;
    Settings settings;
    Presenter ui{view};
    std::unique_ptr<platform::Registry> registry = platform::makeRegistry(dir / "registry");
    const fs::path prog = dir / "prog";
    const fs::path temp = prog / "TEMP";
    const fs::path kord = dir / "KORD";
    const fs::path db = dir / "KORDDB";
};

// ---- Package name ---------------------------------------------------------

struct NameCase {
    const char* given;
    const char* used;
};

// Lets gtest print the given name for each case.
void PrintTo(const NameCase& c, std::ostream* os) {
    *os << c.given;
}

class PackageName : public Extract, public ::testing::WithParamInterface<NameCase> {};

TEST_P(PackageName, UpdBecomesZipReplacingAnEarlierOne) {
    const NameCase& c = GetParam();
    package(c.given, {{"SFX.INI", test::sfxIni("0", "")}, {"a.txt", "A"}});
    // When the package is renamed, a file already holding the new name stands in the way and must
    // be replaced.
    if (std::string(c.given) != c.used)
        test::writeFile(temp / c.used, "an earlier package");

    EXPECT_TRUE(unpack(PackageKind::Module, c.given));
    // The log names the package by its new name, and TEMP is left empty.
    EXPECT_EQ(ui.logLines(), moduleLog(c.used));
    EXPECT_EQ(test::readFile(kord / "a.txt"), "A");
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_P(PackageName, SelfUpdateWithoutSfxIniKeepsTheRenamedPackage) {
    const NameCase& c = GetParam();
    package(c.given, {{"a.txt", "A"}});
    unpack(PackageKind::SelfUpdate, c.given, "");
    // With no SFX.INI nothing is extracted and nothing is reported; the package stays in TEMP
    // under its new name.
    EXPECT_EQ(namesIn(temp), std::vector<std::string>{c.used});
    EXPECT_EQ(countFiles("a.txt"), 0);
    EXPECT_TRUE(panel1().empty());
}

// Only a final ".upd", in any letter case, becomes ".ZIP" in upper case. Every other name is kept
// as given, including "pkg.upd.zip", whose last extension is already ".zip".
INSTANTIATE_TEST_SUITE_P(Names, PackageName,
                         ::testing::Values(NameCase{"x.upd", "x.ZIP"}, NameCase{"X.UPD", "X.ZIP"},
                                           NameCase{"x.uPd", "x.ZIP"}, NameCase{"y.zip", "y.zip"},
                                           NameCase{"y.ZIP", "y.ZIP"},
                                           NameCase{"pkg.upd.zip", "pkg.upd.zip"},
                                           NameCase{"noext", "noext"}));

TEST_F(Extract, PackageThatCannotBeOpenedIsAnErrorForTheCaller) {
    // The file that cannot be opened stays in TEMP, and the log stops after the line that names
    // the package.
    test::writeFile(temp / "bad.zip", "not a zip at all");
    EXPECT_THROW(unpack(PackageKind::Module, "bad.zip"), Error);
    EXPECT_EQ(ui.logLines(),
              (std::vector<std::string>{"Installazione in corso...", "Installazione :bad.zip"}));
    EXPECT_TRUE(fs::exists(temp / "bad.zip"));
    // A self-update fails the same way for a missing file and for an unreadable one, and writes
    // nothing to panel 1.
    EXPECT_THROW(unpack(PackageKind::SelfUpdate, "missing.zip", ""), Error);
    EXPECT_THROW(unpack(PackageKind::SelfUpdate, "bad.zip", ""), Error);
    EXPECT_TRUE(panel1().empty());
}

TEST_F(Extract, PackageNameLeavingTheWorkFolderIsRefused) {
    // The zip sits in the test folder itself. TEMP is the test folder, then prog, then TEMP, so
    // "../../pkg.zip" from TEMP names exactly this file, and opening it would install into
    // "landed".
    test::makeZip(dir / "pkg.zip", {{"SFX.INI", test::sfxIni("2", at("@/landed"))}, {"a", "A"}});
    // Each name is refused for both kinds, along with ".." and the empty name; the zip outside
    // TEMP is left in place.
    for (const char* name : {"../../pkg.zip", "..\\..\\pkg.zip", "..", ""}) {
        EXPECT_THROW(unpack(PackageKind::Module, name), Error) << name;
        EXPECT_THROW(unpack(PackageKind::SelfUpdate, name, ""), Error) << name;
    }
    EXPECT_TRUE(fs::exists(dir / "pkg.zip"));
    EXPECT_FALSE(fs::exists(dir / "landed"));
}

// ---- Destination folder ---------------------------------------------------

struct DestinationCase {
    PackageKind variant;
    // When empty, the case has no Tipo value.
    std::optional<std::string> tipo;
    std::string directory; // "@" = the test folder
    std::string expected;  // relative to the test folder
};

void PrintTo(const DestinationCase& c, std::ostream* os) {
    *os << (c.variant == PackageKind::Module ? "Modulo " : "AutoAggiornamento ")
        << c.tipo.value_or("(none)") << " " << c.directory;
}

class Destination : public Extract, public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(Destination, FormedFromTipoDirectoryAndDirectory) {
    const DestinationCase& c = GetParam();
    // The entries mix backslashes, forward slashes and a bare folder entry; each must land below
    // the one expected destination.
    const std::string ini = test::sfxIni(c.tipo, at(c.directory));
    package("P.UPD", {{"SFX.INI", ini},
                      {"a.txt", "A"},
                      {"sub\\b.txt", "B"},
                      {"docs/", ""},
                      {"docs/deep/c.txt", "C"}});

    const bool modulo = c.variant == PackageKind::Module;
    const bool result = unpack(c.variant, "P.UPD", modulo ? "KORDAX" : "");

    const fs::path dest = dir / c.expected;
    EXPECT_EQ(test::readFile(dest / "a.txt"), "A");
    EXPECT_EQ(test::readFile(dest / "sub/b.txt"), "B");
    EXPECT_EQ(test::readFile(dest / "docs/deep/c.txt"), "C");
    // SFX.INI is installed with the rest, and neither it nor the package stays in TEMP.
    EXPECT_EQ(test::readFile(dest / "SFX.INI"), ini);
    EXPECT_EQ(countFiles("a.txt"), 1);
    EXPECT_TRUE(fs::is_empty(temp)); // neither the package nor SFX.INI stays
    if (modulo) {
        EXPECT_TRUE(result);
        EXPECT_EQ(ui.logLines(), moduleLog("P.ZIP"));
    } else {
        EXPECT_EQ(panel1(), (std::vector<std::string>{kInCorso, kEseguito}));
        EXPECT_TRUE(ui.logLines().empty());
    }
    EXPECT_EQ(leftovers(), 0);
}

constexpr PackageKind M = PackageKind::Module;
constexpr PackageKind S = PackageKind::SelfUpdate;

// Module: Tipo 1 appends Directory to ModPath as text, so "\DATI" gives KORD/DATI but "DATI" gives
// KORDDATI; a trailing separator is dropped. Tipo 2 takes Directory as an absolute path, and Tipo
// 3 appends it to the program folder. Any other value, or no value, means ModPath alone. "0x1" and
// "$1" read as 1, and "0x2" as 2. A self-update uses the program folder instead of ModPath, and
// its Tipo 3 means the program folder alone.
INSTANTIATE_TEST_SUITE_P(
    Table, Destination,
    ::testing::Values(
        DestinationCase{M, "1", "\\DATI", "KORD/DATI"}, DestinationCase{M, "1", "DATI", "KORDDATI"},
        DestinationCase{M, "1", "\\DATI\\SUB\\", "KORD/DATI/SUB"},
        DestinationCase{M, "2", "@/opt/x", "opt/x"}, DestinationCase{M, "2", "@\\opt\\y", "opt/y"},
        DestinationCase{M, "3", "\\TRE", "prog/TRE"}, DestinationCase{M, "0", "\\NO", "KORD"},
        DestinationCase{M, std::nullopt, "\\NO", "KORD"},
        DestinationCase{M, "garbage", "\\NO", "KORD"}, DestinationCase{M, "4", "\\NO", "KORD"},
        DestinationCase{M, "-1", "\\NO", "KORD"}, DestinationCase{M, "0x1", "\\HEX", "KORD/HEX"},
        DestinationCase{M, "$1", "\\DOLLARO", "KORD/DOLLARO"},
        DestinationCase{M, "0x2", "@/due", "due"}, DestinationCase{S, "1", "\\SUB", "prog/SUB"},
        DestinationCase{S, "2", "@/altrove", "altrove"}, DestinationCase{S, "3", "\\TRE", "prog"},
        DestinationCase{S, "0", "\\NO", "prog"}, DestinationCase{S, std::nullopt, "\\NO", "prog"},
        DestinationCase{S, "$1", "\\D", "prog/D"}));

TEST_F(Extract, DriveLetterCannotBePlacedSoNothingIsInstalled) {
    package("d.zip", {{"SFX.INI", test::sfxIni("2", "D:\\PROG")}, {"a.txt", "A"}});
    EXPECT_FALSE(unpack(PackageKind::Module, "d.zip"));
    EXPECT_EQ(ui.logLines(), moduleLog("d.zip", true));

    // A ModPath with a drive letter fails the same way for Tipo 1.
    setModule("WINMOD", "C:\\KORD", "");
    package("w.zip", {{"SFX.INI", test::sfxIni("1", "\\DATI")}, {"a.txt", "A"}});
    EXPECT_FALSE(unpack(PackageKind::Module, "w.zip", "WINMOD"));

    package("s.zip", {{"SFX.INI", test::sfxIni("2", "d:\\PROG")}, {"a.txt", "A"}});
    unpack(PackageKind::SelfUpdate, "s.zip", "");
    // The self-update reports its failure on panel 1.
    EXPECT_EQ(panel1(), (std::vector<std::string>{kInCorso, kNonRiuscito}));

    EXPECT_EQ(countFiles("a.txt"), 0);
    EXPECT_TRUE(fs::is_empty(temp));
    // No folder named after the drive is made relative to the working directory.
    EXPECT_FALSE(fs::exists("D:"));
    EXPECT_FALSE(fs::exists("d:"));
}

TEST_F(Extract, DatabasxPackageGoesToTheDatabaseFolder) {
    // A module package whose name holds "DATABASX" goes to the module's database folder instead of
    // its SFX.INI destination.
    const std::string ini = test::sfxIni("1", "\\NUOVA");
    package("01_DATABASX.UPD", {{"SFX.INI", ini}, {"a.txt", "A"}, {"sub/b.txt", "B"}});
    EXPECT_TRUE(unpack(PackageKind::Module, "01_DATABASX.UPD"));
    EXPECT_EQ(test::readFile(db / "a.txt"), "A");
    EXPECT_EQ(test::readFile(db / "sub/b.txt"), "B");
    EXPECT_EQ(test::readFile(db / "SFX.INI"), ini);
    // The destination from SFX.INI is still made, and stays empty.
    EXPECT_TRUE(fs::is_directory(kord / "NUOVA"));
    EXPECT_TRUE(fs::is_empty(kord / "NUOVA"));
    EXPECT_EQ(countFiles("a.txt"), 1);
}

TEST_F(Extract, DatabasxMarkerIsCaseSensitiveAndUnusedBySelfUpdate) {
    package("02_databasx.zip", {{"SFX.INI", test::sfxIni("1", "\\NUOVA")}, {"a.txt", "A"}});
    // In lower case the marker is not recognised, so the package follows its SFX.INI destination.
    EXPECT_TRUE(unpack(PackageKind::Module, "02_databasx.zip"));
    EXPECT_EQ(test::readFile(kord / "NUOVA/a.txt"), "A");

    package("03_DATABASX.zip", {{"SFX.INI", test::sfxIni("1", "\\PB")}, {"b.txt", "B"}});
    // A self-update ignores the marker, and the database folder is never created.
    unpack(PackageKind::SelfUpdate, "03_DATABASX.zip", "");
    EXPECT_EQ(test::readFile(prog / "PB/b.txt"), "B");
    EXPECT_FALSE(fs::exists(db));
}

TEST_F(Extract, ModulePackageWithoutSfxIniIsDeletedAndNotInstalled) {
    test::writeFile(kord / "old.txt", "old");
    const auto before = tree(dir.path());
    package("n.upd", {{"a.txt", "A"}, {"sub/SFX.INI", test::sfxIni("0", "")}});
    EXPECT_FALSE(unpack(PackageKind::Module, "n.upd"));
    // The package is still renamed and logged without an error line, then deleted. The snapshot,
    // which here includes TEMP, shows nothing else changed.
    EXPECT_EQ(ui.logLines(), moduleLog("n.ZIP"));
    EXPECT_EQ(tree(dir.path()), before); // nothing extracted, the package gone
}

TEST_F(Extract, SfxIniIsFoundWithoutRegardToLetterCase) {
    package("c.zip", {{"a.txt", "A"}, {"Sfx.Ini", test::sfxIni("1", "\\LOWER")}});
    EXPECT_TRUE(unpack(PackageKind::Module, "c.zip"));
    EXPECT_EQ(test::readFile(kord / "LOWER/a.txt"), "A");
    EXPECT_TRUE(fs::exists(kord / "LOWER/Sfx.Ini"));
    EXPECT_TRUE(fs::is_empty(temp));
}

TEST_F(Extract, SelfUpdateNamedSfxExtractsNothingButMakesTheDestination) {
    package("PATCHBAYSFX.UPD", {{"SFX.INI", test::sfxIni("1", "\\NEWDIR")}, {"a.txt", "A"}});
    unpack(PackageKind::SelfUpdate, "PATCHBAYSFX.UPD", "");
    EXPECT_TRUE(fs::is_directory(prog / "NEWDIR"));
    EXPECT_TRUE(fs::is_empty(prog / "NEWDIR"));
    EXPECT_EQ(countFiles("a.txt"), 0);
    EXPECT_EQ(panel1(), (std::vector<std::string>{kInCorso, kEseguito}));
    EXPECT_TRUE(fs::is_empty(temp));

    // The marker means nothing to a module.
    package("KORDSFX.zip", {{"SFX.INI", test::sfxIni("0", "")}, {"b.txt", "B"}});
    // For a module the same marker has no effect, and the package installs as usual.
    EXPECT_TRUE(unpack(PackageKind::Module, "KORDSFX.zip"));
    EXPECT_EQ(test::readFile(kord / "b.txt"), "B");
}

// ---- Errors the caller receives --------------------------------------------

struct CreateCase {
    PackageKind variant;
    std::string modPath;
    std::string tipo;
    std::string directory;
};

void PrintTo(const CreateCase& c, std::ostream* os) {
    *os << "ModPath '" << c.modPath << "' " << c.tipo << " '" << c.directory << "'";
}

class UnableToCreate : public Extract, public ::testing::WithParamInterface<CreateCase> {};

// Each case leaves no usable destination: Tipo 2 with an empty or relative Directory, or an empty
// ModPath with Tipo 0 or 1.
TEST_P(UnableToCreate, EmptyOrBareRelativeDestination) {
    const CreateCase& c = GetParam();
    setModule("KORDAX", c.modPath, "");
    package("u.zip", {{"SFX.INI", test::sfxIni(c.tipo, c.directory)}, {"a.txt", "A"}});
    try {
        unpack(c.variant, "u.zip");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unable to create directory");
    }
    // The package stays in TEMP, and SFX.INI, taken out of it to read the destination, is removed
    // again.
    EXPECT_EQ(namesIn(temp), std::vector<std::string>{"u.zip"}); // SFX.INI gone, package kept
    EXPECT_EQ(countFiles("a.txt"), 0);
    // A relative Directory such as "DATI" must not be created in the working directory.
    EXPECT_FALSE(fs::exists("DATI"));
    // The module log stops after its first two lines.
    if (c.variant == PackageKind::Module)
        EXPECT_EQ(ui.logLines().size(), 2u);
    else
        EXPECT_TRUE(panel1().empty());
}

// The self-update cases also pass "KORDAX" as the module name, since the default of unpack
// applies.
INSTANTIATE_TEST_SUITE_P(
    Table, UnableToCreate,
    ::testing::Values(CreateCase{M, "/x", "2", ""}, CreateCase{M, "/x", "2", "DATI"},
                      CreateCase{M, "/x", "2", "DATI\\"}, CreateCase{M, "", "0", "\\IGN"},
                      CreateCase{M, "", "1", "DATI"}, CreateCase{S, "", "2", ""},
                      CreateCase{S, "", "2", "DATI"}));

TEST_F(Extract, ModuleWithoutRegistryKeyGetsItCreatedAndEmptyFolders) {
    package("k.zip", {{"SFX.INI", test::sfxIni("0", "")}, {"a.txt", "A"}});
    // An unknown module has no ModPath, so the install fails; its registry key exists afterwards.
    EXPECT_THROW(unpack(PackageKind::Module, "k.zip", "NUOVO"), Error);
    EXPECT_TRUE(registry->openKey("\\Software\\TIRVA\\NUOVO", false));
    // An absolute Directory works without the module's folders.
    package("k2.zip", {{"SFX.INI", test::sfxIni("2", at("@/assoluta"))}, {"a.txt", "A"}});
    EXPECT_TRUE(unpack(PackageKind::Module, "k2.zip", "NUOVO"));
    EXPECT_EQ(test::readFile(dir / "assoluta/a.txt"), "A");
}

TEST_F(Extract, DamagedSfxIniStopsAModuleButNotTheSelfUpdate) {
    package("m.zip", {{"SFX.INI", test::sfxIni("0", "") + "; DAMAGED-INI\r\n"}, {"a.txt", "A"}});
    // The entry whose content holds the marker text is damaged inside the zip.
    test::corruptEntry(temp / "m.zip", "DAMAGED-INI");
    // A module install throws and leaves only the package in TEMP.
    EXPECT_ANY_THROW(unpack(PackageKind::Module, "m.zip"));
    EXPECT_EQ(namesIn(temp), std::vector<std::string>{"m.zip"});

    // A self-update returns without reporting anything on panel 1 and extracts nothing.
    unpack(PackageKind::SelfUpdate, "m.zip", "");
    EXPECT_TRUE(panel1().empty());
    EXPECT_EQ(namesIn(temp), std::vector<std::string>{"m.zip"});
    EXPECT_EQ(countFiles("a.txt"), 0);
}

// ---- Whole or nothing --------------------------------------------------------

struct FailCase {
    const char* label;
    std::vector<ZipEntry> entries; // after "one.txt" and "two/new.txt"
    // Null means no entry is damaged; otherwise it is text found in the content of the entry to
    // damage.
    const char* corrupt = nullptr; // content to damage
};

void PrintTo(const FailCase& c, std::ostream* os) {
    *os << c.label;
}

class NotInstalled : public Extract,
                     public ::testing::WithParamInterface<std::tuple<FailCase, PackageKind>> {};

TEST_P(NotInstalled, FolderIsLeftAsItWas) {
    const auto& [c, variant] = GetParam();
    // A self-update installs into the program folder, which holds TEMP, so every snapshot skips
    // TEMP.
    const fs::path dest = variant == PackageKind::Module ? kord : prog;
    // The destination holds a file the package would overwrite, a file where a folder would be
    // needed, and a link to a folder outside.
    test::writeFile(dest / "one.txt", "old one");
    test::writeFile(dest / "blocker", "a file where a folder must be");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dest / "link");
    const auto before = tree(dir.path(), temp);

    std::vector<ZipEntry> entries{{"one.txt", "new one"}, {"two/new.txt", "fresh"}};
    entries.insert(entries.end(), c.entries.begin(), c.entries.end());
    // SFX.INI comes last, after the entries that would succeed, so those writes must be undone
    // when a later entry fails.
    entries.push_back({"SFX.INI", test::sfxIni("0", "")});
    package("f.zip", entries);
    if (c.corrupt)
        test::corruptEntry(temp / "f.zip", c.corrupt);

    const bool result = unpack(variant, "f.zip");
    // The overwritten file holds its old content again, no new file or temporary file remains, and
    // the link still points where it did.
    EXPECT_EQ(tree(dir.path(), temp), before); // no new file, no leftover, originals back
    EXPECT_TRUE(fs::is_empty(temp));
    if (variant == PackageKind::Module) {
        EXPECT_FALSE(result);
        EXPECT_EQ(ui.logLines(), moduleLog("f.zip", true));
    } else {
        EXPECT_EQ(panel1(), (std::vector<std::string>{kInCorso, kNonRiuscito}));
    }
}

// Every failure runs for both kinds; the name generator joins the label and the kind, so each case
// has a readable name.
INSTANTIATE_TEST_SUITE_P(
    Table, NotInstalled,
    ::testing::Combine(
        ::testing::Values(FailCase{"dotdot", {{"../evil", "EVIL"}}},
                          FailCase{"absolute", {{"@/abs.txt", "EVIL"}}},
                          FailCase{"drive", {{"C:\\x", "EVIL"}}},
                          FailCase{"backslashes", {{"a\\..\\..\\b", "EVIL"}}},
                          FailCase{"deep", {{"sub/../../evil2", "EVIL"}}},
                          FailCase{"linkOutside", {{"link/x.txt", "EVIL"}}},
                          FailCase{"crc", {{"three.txt", "CORRUPT-THIRD-ENTRY"}}, "CORRUPT-THIRD"},
                          FailCase{"fileWhereFolder", {{"blocker/x.txt", "X"}}},
                          FailCase{"folderWhereFile", {{"two/", ""}, {"two", "X"}}},
                          FailCase{"fileThenFolder", {{"a", "A"}, {"a/b", "B"}}}),
        ::testing::Values(PackageKind::Module, PackageKind::SelfUpdate)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).label) +
               (std::get<1>(info.param) == PackageKind::Module ? "_Modulo" : "_AutoAggiornamento");
    });

TEST_F(Extract, EarlierPackagesOfTheModuleStayWhenALaterOneFails) {
    package("1.zip", {{"SFX.INI", test::sfxIni("0", "")}, {"prog.exe", "v2"}, {"lib/x.dll", "x2"}});
    EXPECT_TRUE(unpack(PackageKind::Module, "1.zip"));
    // The first package succeeds, and its result is the state the failed second package must leave
    // unchanged.
    const auto installed = tree(kord);
    package("2.zip", {{"SFX.INI", test::sfxIni("0", "")}, {"prog.exe", "v3"}, {"../evil", "E"}});
    // The second package fails on its last entry, so its new prog.exe must not replace the first
    // one.
    EXPECT_FALSE(unpack(PackageKind::Module, "2.zip"));
    EXPECT_EQ(tree(kord), installed);
    EXPECT_FALSE(fs::exists(dir / "evil"));
}

// ---- Entries ------------------------------------------------------------------

TEST_F(Extract, UnixPermissionBitsKeptWithoutSetIdOrOthersWrite) {
    // The file already in place has mode 0750, which the entry without Unix bits must keep.
    test::writeFile(kord / "keep.exe", "old");
    fs::permissions(kord / "keep.exe", fs::perms(0750), fs::perm_options::replace);
    package("p.zip", {{"SFX.INI", test::sfxIni("0", "")},
                      {"run.sh", "#!/bin/sh\n", 04755},
                      {"open.txt", "o", 0777},
                      {"grp.txt", "g", 02664},
                      {"priv.txt", "p", 0600},
                      {"bin/", "", 01750},
                      {"bin/tool", "t", 0700},
                      {"keep.exe", "new", std::nullopt}});
    EXPECT_TRUE(unpack(PackageKind::Module, "p.zip"));
    // fs::status follows links, so the mode is that of the file itself.
    auto mode = [&](const char* name) {
        return static_cast<int>(fs::status(kord / name).permissions() & fs::perms::mask);
    };
    // The set-id and sticky bits are dropped, as is write for others: 04755 gives 0755, 0777 gives
    // 0775, 02664 gives 0664 and 01750 gives 0750. Modes without them, such as 0600 and 0700, are
    // kept as given.
    EXPECT_EQ(mode("run.sh"), 0755);
    EXPECT_EQ(mode("open.txt"), 0775);
    EXPECT_EQ(mode("grp.txt"), 0664);
    EXPECT_EQ(mode("priv.txt"), 0600);
    EXPECT_EQ(mode("bin"), 0750);
    EXPECT_EQ(mode("bin/tool"), 0700);
    EXPECT_EQ(mode("keep.exe"), 0750); // an entry made on Windows keeps the replaced file's bits
    EXPECT_EQ(test::readFile(kord / "keep.exe"), "new");
}

TEST_F(Extract, LargeEntryStreamsIntactAndReplacesTheOldFile) {
    // 3 * 256 * 1024 + 4321 is 790753 bytes: more than three 256 KiB blocks and not a whole number
    // of them.
    std::string big(3 * 256 * 1024 + 4321, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>((i * 131 + i / 7) & 0xff);
    test::writeFile(kord / "data.bin", "old");
    package("big.zip", {{"SFX.INI", test::sfxIni("0", "")}, {"data.bin", big}, {"empty/", ""}});
    EXPECT_TRUE(unpack(PackageKind::Module, "big.zip"));
    EXPECT_EQ(test::readFile(kord / "data.bin"), big);
    EXPECT_TRUE(fs::is_directory(kord / "empty"));
    // No temporary file remains once the large file has replaced the old one.
    EXPECT_EQ(leftovers(), 0);
}
