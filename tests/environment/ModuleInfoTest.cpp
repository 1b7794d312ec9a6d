#include "identity/ModuleInfo.h"
#include "platform/Error.h"
#include "platform/Registry.h"

#include "FixtureProcess.h"
#include "ModuleFixture.h"
#include "RecordingView.h"
#include "TempDir.h"
#include "identity/ModuleData.h"
#include "platform/Settings.h"
#include "presentation/Presenter.h"

#include <gtest/gtest.h>

using namespace pb;
namespace fs = std::filesystem;

namespace {

// Every line, the last included, ends in CRLF as in the report; an empty list gives an empty
// string.
std::string lines(const std::vector<std::string>& l) {
    std::string out;
    for (const auto& s : l)
        out += s + "\r\n";
    return out;
}

struct ModuleInfoTest : testing::Test {
    test::TempDir dir;
    std::unique_ptr<platform::Registry> registry = platform::makeRegistry(dir / "registry");
    fs::path data = dir / "dati";

    // Creates the data folder so that tests can write tables into it, even when no table is
    // expected.
    void entry(const std::string& name = "KORDAX") {
        fixture::writeRegistryEntry(*registry, name,
                                    fixture::entryFor(name, "5.1.3.120", dir / "prog", data));
        fs::create_directories(data);
    }
    // Holds quotes, a semicolon, an apostrophe and an accented letter. BothTables expects them in
    // the report exactly as stored, with no quoting or escaping.
    static fixture::Centre centre() {
        return {"Officina \"Rossi\"; s.r.l.",
                "IT01234567890",
                "RM-12/3",
                "Via dell'Orto 1",
                "00100",
                "Città",
                "RM",
                "06 1234",
                "06 5678"};
    }
};

// Every report for the KORDAX entry written by entry() starts with these three lines.
const std::vector<std::string> kHead{"[InformazioneModulo]", "NOMEMODULO=KORDAX",
                                     "VERSIONEMODULO=5.1.3.120"};

TEST_F(ModuleInfoTest, BothTables) {
    entry();
    fixture::writeConfigurazione(data, centre());
    // Each row is kind, brand, model, serial number and expiry date.
    fixture::writeApparecchiature(data, {{"GAS", "MarcaG", "Gas-1", "G001", "2025-12-31"},
                                         {"FAR", "MarcaF", "Fari-2", "F002", "2026-01-15"},
                                         {"OPA", "MarcaO", "Opa-3", "O003", "2024-06-30"},
                                         {"VEL", "MarcaV", "Vel-4", "V004", "2027-02-28"},
                                         {"RPM", "MarcaR", "Rpm-5", "R005", "2025-03-01"}});
    // Sections follow in the order GAS, FAR, OPA, VEL, RPM. Only VEL and RPM carry the brand and
    // have their own expiry key; the first three share DATASCADENZA.
    auto expected = kHead;
    expected.insert(expected.end(), {"[InformazioneCentroRevisione]",
                                     "RAGIONESOCIALE=Officina \"Rossi\"; s.r.l.",
                                     "PARTITAIVA=IT01234567890",
                                     "CODICEIMPRESA=RM-12/3",
                                     "INDIRIZZO=Via dell'Orto 1",
                                     "CAP=00100",
                                     "CITTA=Città",
                                     "PROV=RM",
                                     "TELEFONO=06 1234",
                                     "FAX=06 5678",
                                     "[InformazioneAnalizzatore]",
                                     "MODELLOGAS=Gas-1",
                                     "NUMSERIEGAAS=G001",
                                     "DATASCADENZA=2025-12-31",
                                     "[InformazioneProvaFari]",
                                     "MODELLOFAR=Fari-2",
                                     "NUMSERIEFAR=F002",
                                     "DATASCADENZA=2026-01-15",
                                     "[InformazioneOpacimetro]",
                                     "MODELLOOPA=Opa-3",
                                     "NUMSERIEOPA=O003",
                                     "DATASCADENZA=2024-06-30",
                                     "[InformazioneProvaVelocita]",
                                     "MARCAVEL=MarcaV",
                                     "MODELLOVEL=Vel-4",
                                     "NUMSERIEVEL=V004",
                                     "DATASCADENZAVEL=2027-02-28",
                                     "[InformazioneContagiri]",
                                     "MARCARPM=MarcaR",
                                     "MODELLORPM=Rpm-5",
                                     "NUMSERIERPM=R005",
                                     "DATASCADENZARPM=2025-03-01"});
    EXPECT_EQ(moduleReport(*registry, "KORDAX"), lines(expected));
}

TEST_F(ModuleInfoTest, NeitherTable) {
    entry();
    // With neither table present, only the module section is written.
    EXPECT_EQ(moduleReport(*registry, "KORDAX"),
              "[InformazioneModulo]\r\nNOMEMODULO=KORDAX\r\nVERSIONEMODULO=5.1.3.120\r\n");
}

TEST_F(ModuleInfoTest, ScrambledOrderDuplicateKindsAndLetterCase) {
    entry();
    // Rows come out of order, with two OPA rows and some kinds in other letter cases.
    fixture::writeApparecchiature(data, {{"RPM", "MarcaR", "Rpm", "R1", "2025-01-01"},
                                         {"OPA", "", "Opa-primo", "O1", "2025-02-02"},
                                         {"gas", "", "gas-minuscolo", "g1", "2025-03-03"},
                                         {"OPA", "", "Opa-secondo", "O2", "2025-04-04"},
                                         {"GAS", "", "Gas", "G1", "2025-05-05"},
                                         {"Vel", "", "Vel", "V1", "2025-06-06"}});
    auto expected = kHead;
    // Only exact upper-case kinds match, so gas and Vel are ignored. The first OPA row wins over
    // the second, and sections keep the fixed order rather than the row order.
    expected.insert(expected.end(),
                    {"[InformazioneAnalizzatore]", "MODELLOGAS=Gas", "NUMSERIEGAAS=G1",
                     "DATASCADENZA=2025-05-05", "[InformazioneOpacimetro]", "MODELLOOPA=Opa-primo",
                     "NUMSERIEOPA=O1", "DATASCADENZA=2025-02-02", "[InformazioneContagiri]",
                     "MARCARPM=MarcaR", "MODELLORPM=Rpm", "NUMSERIERPM=R1",
                     "DATASCADENZARPM=2025-01-01"});
    EXPECT_EQ(moduleReport(*registry, "KORDAX"), lines(expected));
}

TEST_F(ModuleInfoTest, LowerCaseGasIsNotFound) {
    entry();
    // A lowercase kind on its own yields no instrument section, only the head.
    fixture::writeApparecchiature(data, {{"gas", "", "g", "1", "2025-01-01"}});
    EXPECT_EQ(moduleReport(*registry, "KORDAX"), lines(kHead));
}

TEST_F(ModuleInfoTest, MissingFaxIsAnError) {
    entry();
    auto c = centre();
    // Writes CONFIGURAZIONE without its FAX column; the error must name that field.
    c.withFax = false;
    fixture::writeConfigurazione(data, c);
    try {
        (void)moduleReport(*registry, "KORDAX");
        ADD_FAILURE() << "no error for a missing FAX";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("FAX"), std::string::npos) << e.what();
    }
}

TEST_F(ModuleInfoTest, TableThatCannotBeOpenedIsAnError) {
    entry();
    // Not a table, stored under a lowercase extension; the report throws and the file stays
    // unchanged.
    test::writeFile(data / "APPARECCHIATURE.dat", "non una tabella");
    EXPECT_THROW((void)moduleReport(*registry, "KORDAX"), Error);
    EXPECT_EQ(test::readFile(data / "APPARECCHIATURE.dat"), "non una tabella");
}

TEST_F(ModuleInfoTest, TablesFoundWithoutRegardToCaseAndEmptyCentreTable) {
    entry();
    // A mixed-case file name holding every centre column and no rows.
    fixture::writeTable(data / "configurazione.DAT",
                        {FieldDef::text("RAGIONESOCIALE", 10), FieldDef::text("PARTITAIVA", 10),
                         FieldDef::text("CODICEIMPRESA", 10), FieldDef::text("INDIRIZZO", 10),
                         FieldDef::text("CAP", 10), FieldDef::text("CITTA", 10),
                         FieldDef::text("PROV", 10), FieldDef::text("TELEFONO", 10),
                         FieldDef::text("FAX", 10)},
                        {});
    auto expected = kHead;
    // An empty table still gives the centre section, with every key set to an empty value.
    expected.insert(expected.end(), {"[InformazioneCentroRevisione]",
                                     "RAGIONESOCIALE=", "PARTITAIVA=", "CODICEIMPRESA=",
                                     "INDIRIZZO=", "CAP=", "CITTA=", "PROV=", "TELEFONO=", "FAX="});
    EXPECT_EQ(moduleReport(*registry, "KORDAX"), lines(expected));
}

TEST_F(ModuleInfoTest, RegistryEntryMissingOrIncomplete) {
    // No entry: it is created empty, so the version is the two points alone.
    EXPECT_EQ(moduleReport(*registry, "NESSUNO"),
              "[InformazioneModulo]\r\nNOMEMODULO=NESSUNO\r\nVERSIONEMODULO=..\r\n");
    entry("KORDUV");
    registry->openKey("\\Software\\TIRVA\\KORDUV", false)->writeString("ModRelease", "");
    EXPECT_EQ(moduleReport(*registry, "KORDUV"),
              "[InformazioneModulo]\r\nNOMEMODULO=KORDUV\r\nVERSIONEMODULO=5.1..120\r\n");
}

TEST(ModuleFixtureProgram, MakesAModuleTheProgramReads) {
    test::TempDir dir;
    // With --protected, the fixture program writes DIRDATA under the table password. Each --centre
    // sets one centre field and leaves the rest empty, and each --instrument gives
    // kind|brand|model|serial|date.
    test::runFixture({"module",
                      "--registry",
                      (dir / "reg").string(),
                      "--name",
                      "KORDAX",
                      "--version",
                      "5.1.3.120",
                      "--path",
                      (dir / "prog").string(),
                      "--data",
                      (dir / "dati").string(),
                      "--protected",
                      "--piva",
                      "IT0123",
                      "--codice",
                      "RM-12/3",
                      "--centre",
                      "RAGIONESOCIALE=Officina Rossi",
                      "--centre",
                      "FAX=06",
                      "--instrument",
                      "VEL|MarcaV|Vel|V1|2026-01-31"});
    const auto registry = platform::makeRegistry(dir / "reg");
    EXPECT_THROW(Table::open(dir / "prog" / "DIRDATA.DAT"), Error); // made protected
    test::RecordingView view;
    Presenter ui(view);
    ModuleFacts facts;
    // The table password from default Settings opens the protected DIRDATA, and the CODICE
    // "RM-12/3" yields RM123.
    readModuleFacts(
        facts, Settings{}.tablePassword, [&](const std::string& line) { ui.log(line); }, *registry,
        "KORDAX");
    EXPECT_EQ(ui.logLines(), std::vector<std::string>{"Versione installata:5.1.3.120"});
    EXPECT_EQ(facts.vatNumber, "IT0123");
    EXPECT_EQ(facts.companyCode, "RM123");
    EXPECT_EQ(moduleReport(*registry, "KORDAX"),
              lines({"[InformazioneModulo]", "NOMEMODULO=KORDAX", "VERSIONEMODULO=5.1.3.120",
                     "[InformazioneCentroRevisione]", "RAGIONESOCIALE=Officina Rossi",
                     "PARTITAIVA=", "CODICEIMPRESA=", "INDIRIZZO=", "CAP=", "CITTA=", "PROV=",
                     "TELEFONO=", "FAX=06", "[InformazioneProvaVelocita]", "MARCAVEL=MarcaV",
                     "MODELLOVEL=Vel", "NUMSERIEVEL=V1", "DATASCADENZAVEL=2026-01-31"}));
    // The registry entry the program wrote names the executable after the module and keeps the
    // --path folder as ModPath.
    const auto key = registry->openKey("\\Software\\TIRVA\\KORDAX", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readString("ModExeName"), "KORDAX.EXE");
    EXPECT_EQ(key->readString("ModPath"), (dir / "prog").string());
}

} // namespace
