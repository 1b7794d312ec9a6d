/*
 * Exercises readModuleFacts against module folders and registry entries that the fixture helpers
 * build inside one temporary folder. Each test writes a module and calls readFacts, which passes
 * the settings' table password and sends every log line to the presenter. It then checks the
 * logged lines, the ModuleFacts fields and the bytes of the table files. The registry and the
 * ModuleFacts object live for the whole test, so a second readFacts starts from what the first one
 * left. Several tests seed facts beforehand to show which fields a failing read keeps.
 */
#include "identity/ModuleData.h"
#include "platform/Error.h"
#include "platform/Registry.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"

#include "ModuleFixture.h"
#include "RecordingView.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace pb;
namespace fs = std::filesystem;

namespace {

// Taken from default Settings, the same source readFacts uses, so the tables the tests protect and
// the check in expectNoPasswordInLog agree with what the code under test receives.
const std::string kPassword = Settings{}.tablePassword;

// A registry, a program state and module folders in one temporary folder.
struct ModuleDataTest : testing::Test {
    test::TempDir dir;
    // Member initializers run in declaration order, so dir exists before its path is used here,
    // and view is built before ui is made from it.
    std::unique_ptr<platform::Registry> registry = platform::makeRegistry(dir / "registry");
    test::RecordingView view;
    Settings settings;
    Presenter ui{view};
    // Shared by every readFacts call in one test; nothing clears it between calls.
    ModuleFacts facts;

    // readModuleFacts with the settings' table password, logging to ui.
    void readFacts(const std::string& module) {
        readModuleFacts(
            facts, settings.tablePassword, [this](const std::string& line) { ui.log(line); },
            *registry, module);
    }

    // Program files go to dir/name/prog and data tables to dir/name/dati. verKord and verData are
    // what the tests expect back as installedVersion and installedBuild, joined by a dot in the
    // log, so 2.5 and 17 log "Versione installata:2.5.17".
    fixture::Module module(const std::string& name, const std::string& verKord,
                           const std::string& verData) {
        fixture::Module m;
        m.name = name;
        m.version = "5.1.3.120";
        m.path = dir / name / "prog";
        m.data = dir / name / "dati";
        m.verKord = verKord;
        m.verData = verData;
        return m;
    }
    std::vector<std::string> log() const { return ui.logLines(); }
    // No logged line, error lines included, may contain the password; a failing line is printed
    // with the failure.
    void expectNoPasswordInLog() const {
        for (const auto& line : log())
            EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
};

TEST_F(ModuleDataTest, ReadsVersionAndCompanyData) {
    auto m = module("KORDAX", "2.5", "17");
    // With a password set, the fixture writes DIRDATA already protected with the same password
    // that readFacts uses.
    m.password = kPassword;
    m.piva = "IT 01234567890";
    m.codice = "A-12/3 x";
    fixture::createModule(*registry, m);

    readFacts("KORDAX");
    EXPECT_EQ(log(), std::vector<std::string>{"Versione installata:2.5.17"});
    EXPECT_EQ(facts.dataFolder, m.data.string());
    EXPECT_EQ(facts.installedVersion, "2.5");
    EXPECT_EQ(facts.installedBuild, "17");
    EXPECT_EQ(facts.vatNumber, "IT 01234567890");
    // Only ASCII letters and digits are kept: "A-12/3 x" loses the dash, the slash and the space
    // and becomes "A123x".
    EXPECT_EQ(facts.companyCode, "A123x");
}

// Each parameter is the stored CODICE and the company code expected from it.
class CodiceTest : public ModuleDataTest,
                   public testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(CodiceTest, CodimpresaKeepsOnlyAsciiLettersAndDigits) {
    auto m = module("KORDUV", "1.0", "1");
    m.piva = "P.IVA-1";
    m.codice = GetParam().first;
    fixture::createModule(*registry, m);
    // Seeded so that the "--" case, which expects an empty code, shows the old value is
    // overwritten rather than kept.
    facts.companyCode = "prima";
    readFacts("KORDUV");
    EXPECT_EQ(facts.companyCode, GetParam().second);
    EXPECT_EQ(facts.vatNumber, "P.IVA-1");
}

// Non-ASCII letters are dropped like punctuation, so "àZ9 è" keeps only Z9, and a code made only
// of punctuation gives an empty string.
INSTANTIATE_TEST_SUITE_P(Values, CodiceTest,
                         testing::Values(std::pair<std::string, std::string>{"A-12/3 x", "A123x"},
                                         std::pair<std::string, std::string>{"12--34", "1234"},
                                         std::pair<std::string, std::string>{"--", ""},
                                         std::pair<std::string, std::string>{"àZ9 è", "Z9"}));

TEST_F(ModuleDataTest, TableWithoutPasswordIsProtectedOnFirstRead) {
    auto m = module("KORDAX", "2.5", "17");
    // The backslashes in DIR_SERVER must survive the rewrite that protects the table.
    m.dirServer = "\\\\server\\kord\\dati";
    fixture::createModule(*registry, m);
    const fs::path file = m.path / "DIRDATA.DAT";
    ASSERT_NO_THROW(Table::open(file)); // plain to begin with

    // Given a plain table, the first read leaves it protected with the table password.
    readFacts("KORDAX");
    EXPECT_EQ(log(), std::vector<std::string>{"Versione installata:2.5.17"});

    // Protected now, same data; opens with the password at once, no longer without.
    EXPECT_THROW(Table::open(file), Error);
    // After the protection there is still one record, and all four DirData fields, DIR_SERVER
    // included, come back unchanged.
    const Table t = Table::open(file, kPassword);
    EXPECT_EQ(t.count(), 1);
    const DirData d = readDirData(file, kPassword);
    EXPECT_EQ(d.DATABASE, m.data.string());
    EXPECT_EQ(d.VER_KORD, "2.5");
    EXPECT_EQ(d.VER_DATA, "17");
    EXPECT_EQ(d.DIR_SERVER, "\\\\server\\kord\\dati");
    // Kept to prove that the second read does not rewrite the already protected file.
    const std::string protectedBytes = test::readFile(file);

    // Cleared so that the second version line can only come from reading the protected table
    // again.
    facts.installedVersion = facts.installedBuild = "";
    readFacts("KORDAX");
    EXPECT_EQ(log(), (std::vector<std::string>{"Versione installata:2.5.17",
                                               "Versione installata:2.5.17"}));
    EXPECT_EQ(test::readFile(file), protectedBytes); // read as it was, not protected again
    // No DIRDATA.DAT.pbnew file may be left beside the table after the second read.
    EXPECT_FALSE(fs::exists(m.path / "DIRDATA.DAT.pbnew"));
    expectNoPasswordInLog();
}

TEST_F(ModuleDataTest, TablesAreFoundWithoutRegardToLetterCase) {
    auto m = module("KORDAX", "3.0", "4");
    // With dirData false, createModule writes no table, so the lowercase and mixed-case files
    // below are the only ones present.
    m.dirData = false;
    fixture::createModule(*registry, m);
    // The version table is written under a lowercase name and the company table under a mixed-case
    // one; the read must find both.
    fixture::writeDirData(m.path, {m.data.string(), "3.0", "4", ""}, {}, "dirdata.dat");
    fixture::writeDatiAziendali(m.data, "IT9", "C-1", "DatiAziendali.dat");
    readFacts("KORDAX");
    EXPECT_EQ(log(), std::vector<std::string>{"Versione installata:3.0.4"});
    EXPECT_EQ(facts.vatNumber, "IT9");
    EXPECT_EQ(facts.companyCode, "C1");
    EXPECT_NO_THROW(Table::open(m.path / "dirdata.dat", kPassword));
}

TEST_F(ModuleDataTest, KorduvWithoutTableKeepsTheValuesOfKordax) {
    auto kordax = module("KORDAX", "2.5", "17");
    kordax.password = kPassword;
    kordax.piva = "IT111";
    kordax.codice = "KX-1";
    fixture::createModule(*registry, kordax);
    auto korduv = module("KORDUV", "9.9", "9");
    // Without a DIRDATA table the data folder of KORDUV is unknown, so its company table is never
    // opened.
    korduv.dirData = false;
    korduv.piva = "IT999"; // never reached: its data folder is unknown
    fixture::createModule(*registry, korduv);

    readFacts("KORDAX");
    // The failed read logs its error line and then the version line. That line still shows the
    // 2.5.17 left by the KORDAX read, because facts is shared.
    readFacts("KORDUV");
    EXPECT_EQ(log(), (std::vector<std::string>{"Versione installata:2.5.17",
                                               "Impossibile verificare la versione.",
                                               "Versione installata:2.5.17"}));
    EXPECT_EQ(facts.dataFolder, kordax.data.string());
    EXPECT_EQ(facts.vatNumber, "IT111");
    EXPECT_EQ(facts.companyCode, "KX1");
}

TEST_F(ModuleDataTest, NoTableAndNoEarlierReadGivesEmptyVersion) {
    // No registry entry at all, and an entry whose folder is a Windows drive.
    auto m = module("KORDUV", "1", "2");
    fixture::createModule(*registry, m);
    // Overwrites the ModPath of KORDUV so that no table is found under it; KORDAX has no registry
    // entry at all.
    registry->openKey("\\Software\\TIRVA\\KORDUV", false)->writeString("ModPath", "C:\\KORD");
    readFacts("KORDAX");
    readFacts("KORDUV");
    // Each failed read logs two lines. With nothing read before, version and build are both empty,
    // so the version line ends in a lone dot.
    EXPECT_EQ(log(), (std::vector<std::string>{
                         "Impossibile verificare la versione.", "Versione installata:.",
                         "Impossibile verificare la versione.", "Versione installata:."}));
    EXPECT_EQ(facts.vatNumber, "");
    EXPECT_EQ(facts.companyCode, "");
}

TEST_F(ModuleDataTest, ModPathWithBackslashesIsFound) {
    auto m = module("KORDAX", "4.0", "1");
    fixture::createModule(*registry, m);
    std::string windowsStyle = m.path.string();
    // Turns every separator of the real program path into a backslash; the table must still be
    // found.
    std::replace(windowsStyle.begin(), windowsStyle.end(), '/', '\\');
    registry->openKey("\\Software\\TIRVA\\KORDAX", false)->writeString("ModPath", windowsStyle);
    readFacts("KORDAX");
    EXPECT_EQ(log(), std::vector<std::string>{"Versione installata:4.0.1"});
}

TEST_F(ModuleDataTest, UnreadableDirdataLogsTheErrorAndReadsNothingMore) {
    auto m = module("KORDAX", "2.5", "17");
    // DIRDATA is replaced below by bytes that are not a table, while the company table still holds
    // new values.
    m.dirData = false;
    m.piva = "IT-NUOVA";
    m.codice = "NUOVO";
    fixture::createModule(*registry, m);
    const std::string junk = "DIRDATA rovinato";
    test::writeFile(m.path / "DIRDATA.DAT", junk);
    facts.vatNumber = "IT-PRIMA";
    facts.companyCode = "PRIMA";
    facts.installedVersion = "1";

    readFacts("KORDAX");
    // Only a single error line is logged, with no version line, and the company table is not read.
    // All three seeded fields keep their values, and the junk file stays byte for byte.
    EXPECT_EQ(log(),
              std::vector<std::string>{"Errore durante la verifica della versione installata"});
    EXPECT_EQ(test::readFile(m.path / "DIRDATA.DAT"), junk);
    EXPECT_EQ(facts.installedVersion, "1");
    EXPECT_EQ(facts.vatNumber, "IT-PRIMA");
    EXPECT_EQ(facts.companyCode, "PRIMA");
}

TEST_F(ModuleDataTest, DirdataWithAnotherPasswordOrAMissingFieldIsAnError) {
    auto m = module("KORDAX", "2.5", "17");
    // A DIRDATA protected with a password other than the table password cannot be opened, and the
    // file is left as it was.
    m.password = "un'altra password";
    fixture::createModule(*registry, m);
    const std::string bytes = test::readFile(m.path / "DIRDATA.DAT");
    readFacts("KORDAX");
    EXPECT_EQ(log(),
              std::vector<std::string>{"Errore durante la verifica della versione installata"});
    EXPECT_EQ(test::readFile(m.path / "DIRDATA.DAT"), bytes);

    // Without VER_DATA: the fields before it are read, then the error.
    auto k = module("KORDUV", "7.7", "unused");
    k.dirData = false;
    fixture::createModule(*registry, k);
    // A protected table that lacks VER_DATA. Its DATABASE value differs from the fixture's data
    // folder, so the check below shows the field was actually read.
    fixture::writeTable(k.path / "DIRDATA.DAT",
                        {FieldDef::text("DATABASE", 255), FieldDef::text("VER_KORD", 20)},
                        {{std::string("/dati/korduv"), std::string("7.7")}}, kPassword);
    facts.installedBuild = "vecchio";
    readFacts("KORDUV");
    EXPECT_EQ(log().back(), "Errore durante la verifica della versione installata");
    // Two lines in all: the KORDAX error above and the KORDUV error, with no version line for
    // KORDUV.
    EXPECT_EQ(log().size(), 2u);
    // The fields before the missing one are stored before the error, and installedBuild keeps its
    // seeded value.
    EXPECT_EQ(facts.dataFolder, "/dati/korduv");
    EXPECT_EQ(facts.installedVersion, "7.7");
    EXPECT_EQ(facts.installedBuild, "vecchio");
    EXPECT_THROW(readDirData(k.path / "DIRDATA.DAT", kPassword), Error);
    expectNoPasswordInLog();
}

TEST_F(ModuleDataTest, OtherModulesReadAndLogNothing) {
    auto m = module("PATCHBAY", "1.0", "2");
    m.piva = "IT-PB";
    m.codice = "PB";
    fixture::createModule(*registry, m);
    // Names other than KORDAX and KORDUV, lowercase kordax included, read nothing and log nothing.
    // The matching module's DIRDATA is left unprotected.
    for (const std::string name : {"PATCHBAY", "kordax", "ALTRO"}) {
        readFacts(name);
        EXPECT_TRUE(log().empty()) << name;
    }
    EXPECT_EQ(facts.vatNumber, "");
    EXPECT_EQ(facts.installedVersion, "");
    EXPECT_NO_THROW(Table::open(m.path / "DIRDATA.DAT")); // left without password
}

TEST_F(ModuleDataTest, MissingCompanyTableKeepsEarlierValues) {
    auto m = module("KORDAX", "2.5", "17");
    fixture::createModule(*registry, m);
    // With no company table in the data folder, these seeded values must survive a successful
    // version read.
    facts.vatNumber = "IT-PRIMA";
    facts.companyCode = "PRIMA";
    readFacts("KORDAX");
    EXPECT_EQ(log(), std::vector<std::string>{"Versione installata:2.5.17"});
    EXPECT_EQ(facts.vatNumber, "IT-PRIMA");
    EXPECT_EQ(facts.companyCode, "PRIMA");
}

TEST_F(ModuleDataTest, UnreadableCompanyTableThrowsToTheCaller) {
    auto m = module("KORDAX", "2.5", "17");
    fixture::createModule(*registry, m);
    test::writeFile(m.data / "DATIAZIENDALI.DAT", "rovinato");
    // DIRDATA errors are logged, but a company table that cannot be opened throws out of
    // readFacts. The file is left unchanged.
    EXPECT_THROW(readFacts("KORDAX"), Error);
    EXPECT_EQ(test::readFile(m.data / "DATIAZIENDALI.DAT"), "rovinato");

    // A plain company table with PIVA but no CODICE column; the error message must name the
    // missing field.
    fixture::writeTable(m.data / "DATIAZIENDALI.DAT", {FieldDef::text("PIVA", 20)},
                        {{std::string("IT-SOLO")}});
    try {
        readFacts("KORDAX");
        ADD_FAILURE() << "no error for a missing CODICE";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("CODICE"), std::string::npos) << e.what();
    }
}

} // namespace
