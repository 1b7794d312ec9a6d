/*
 * Tests the table of downloaded update packages kept in the file AggTable.dat inside a given
 * folder, through the AggTable class and by reading the file back with Table. Every test first
 * calls prepare, which creates the table or adapts an existing one to AggTable::definition(). Then
 * it calls recordDownload to add rows, lookup and forget to find and drop rows by SOFTWARE, and
 * resetFromRow to delete a package from a work folder along with its row. Two of the tests check
 * the data against a separate fixture process, and others make tables of other shapes directly
 * with SQLite.
 */
#include "storage/AggTable.h"
#include "platform/Error.h"

#include "FixtureProcess.h"
#include "ModuleFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace pb;
namespace fs = std::filesystem;

namespace {

// Runs SQL on a plain database file directly, to make tables of other shapes.
void execSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // ASSERT_EQ inside a void helper only leaves this helper, so the calling test goes on after a
    // failed open.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    // SQLite allocates the error text into err, which is shown with any failure and then released
    // through sqlite3_free.
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    EXPECT_EQ(rc, SQLITE_OK) << (err ? err : "");
    sqlite3_free(err);
    sqlite3_close(db);
}

TEST(AggTableTest, PrepareCreatesTheTableFromItsDefinition) {
    test::TempDir dir;
    AggTable agg(dir.path());
    EXPECT_FALSE(agg.isOpen());
    // Every call before prepare throws, so a test must always prepare first.
    EXPECT_THROW(agg.lookup("KORDAX"), Error); // not open yet
    agg.prepare();
    EXPECT_TRUE(agg.isOpen());
    EXPECT_EQ(agg.file(), dir / "AggTable.dat");
    const Table t = Table::open(dir / "AggTable.dat");
    EXPECT_EQ(t.fields(), AggTable::definition());
    EXPECT_EQ(t.count(), 0);
    // NOMEFILE is the third field and is 255 wide, unlike the 20-wide text fields the other tests
    // cut to.
    EXPECT_EQ(t.fields()[2], FieldDef::text("NOMEFILE", 255));
}

TEST(AggTableTest, RecordLookupAndForget) {
    test::TempDir dir;
    AggTable agg(dir.path());
    agg.prepare();
    EXPECT_FALSE(agg.lookup("KORDAX"));
    agg.recordDownload("KX.UPD", "5.1.3.120", "KORDAX", "5.2.0.1");
    agg.recordDownload("KX2.UPD", "5.1.3.120", "KORDAX", "5.3.0.0");
    agg.recordDownload("KU.UPD", "2.0.0.1", "KORDUV", "2.1.0.0");

    const auto found = agg.lookup("KORDAX");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->VERSIONE, "5.1.3.120");
    EXPECT_EQ(found->VERSIONEREMOTA, "5.2.0.1");
    // Matching compares whole values with case, so neither a lowercase name nor a prefix finds the
    // row.
    EXPECT_FALSE(agg.lookup("kordax")); // exact, letter case included
    EXPECT_FALSE(agg.lookup("KORDA"));

    const Table t = Table::open(agg.file());
    // The first row on disk shows what recordDownload writes besides its four arguments: SCARICATO
    // "1", and DESCRIZIONE, VER and BUILD left empty.
    const Record r = t.first();
    EXPECT_EQ(r.text("SCARICATO"), "1");
    EXPECT_EQ(r.text("NOMEFILE"), "KX.UPD");
    EXPECT_EQ(r.text("DESCRIZIONE"), "");
    EXPECT_EQ(r.text("VER"), "");
    EXPECT_EQ(r.text("BUILD"), "");

    // Only the first match goes.
    EXPECT_TRUE(agg.forget("KORDAX"));
    // Once the first KORDAX row is gone, lookup finds the second one, whose remote version is
    // 5.3.0.0.
    ASSERT_TRUE(agg.lookup("KORDAX"));
    EXPECT_EQ(agg.lookup("KORDAX")->VERSIONEREMOTA, "5.3.0.0");
    EXPECT_TRUE(agg.forget("KORDAX"));
    EXPECT_FALSE(agg.lookup("KORDAX"));
    // forget returns false once no row matches, and the other SOFTWARE's row is untouched.
    EXPECT_FALSE(agg.forget("KORDAX"));
    EXPECT_TRUE(agg.lookup("KORDUV"));
}

TEST(AggTableTest, SurvivesARestartOfTheProcess) {
    test::TempDir dir;
    // Written by another process, read here.
    test::runFixture({"aggtable", "--dir", dir.path().string(), "add", "--nomefile", "KX.UPD",
                      "--versione", "5.1.3.120", "--software", "KORDAX", "--remota", "5.2.0.1"});
    {
        // The inner scope destroys agg before the second fixture run, so that process reads a file
        // this one no longer holds.
        AggTable agg(dir.path());
        agg.prepare();
        const auto found = agg.lookup("KORDAX");
        ASSERT_TRUE(found);
        EXPECT_EQ(found->VERSIONEREMOTA, "5.2.0.1");
        agg.recordDownload("KU.UPD", "2.0", "KORDUV", "2.1");
        agg.forget("KORDAX");
    }
    // Written here, read by another process.
    EXPECT_EQ(test::runFixture({"aggtable", "--dir", dir.path().string(), "list"}),
              "KORDUV\t2.0\t2.1\tKU.UPD\t1\n");
}

TEST(AggTableTest, TextsAreCutToTheirWidthsInCharacters) {
    test::TempDir dir;
    AggTable agg(dir.path());
    agg.prepare();
    const std::string longName = "MODULO_CON_NOME_LUNGO_25X"; // 25 characters
    // Widths are counted in characters, not bytes, so the accented letters each count once when
    // cut to 20.
    const std::string odd = "è \"à\"; l'ultimo è lungo più di venti";
    const std::string package = std::string(200, 'p') + "àè;'\".UPD";
    agg.recordDownload(package, odd, longName, odd);
    // Quotes, semicolons and SQL text are stored verbatim, so values reach the file as data. The
    // version is cut to its first 20 characters, "1'; DROP TABLE AggTa".
    agg.recordDownload("Q.UPD", "1'; DROP TABLE AggTable; --", "O'Neil; \"x\"", "à");

    // The 25-character name was stored as its first 20 characters, "MODULO_CON_NOME_LUNG", so only
    // that prefix finds it.
    EXPECT_FALSE(agg.lookup(longName));
    const auto cut = agg.lookup(longName.substr(0, 20));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->VERSIONE, "è \"à\"; l'ultimo è lu"); // 20 characters
    EXPECT_EQ(cut->VERSIONEREMOTA, cut->VERSIONE);
    const auto quotedName = agg.lookup("O'Neil; \"x\"");
    ASSERT_TRUE(quotedName);
    EXPECT_EQ(quotedName->VERSIONE, "1'; DROP TABLE AggTa");
    EXPECT_EQ(quotedName->VERSIONEREMOTA, "à");
    EXPECT_EQ(Table::open(agg.file()).first().text("NOMEFILE"), package); // never cut
}

class AggTableRestructure : public testing::TestWithParam<std::string> {};

TEST_P(AggTableRestructure, SoftwareOfAnotherWidthBecomesTwentyWithDataKept) {
    test::TempDir dir;
    const fs::path file = dir / "AggTable.dat";
    // SQLite does not enforce VARCHAR widths, so the 26-letter SOFTWARE value is stored whole
    // whatever the parameter declares.
    execSql(file,
            "CREATE TABLE AggTable (DESCRIZIONE VARCHAR(20), VERSIONE VARCHAR(20), "
            "NOMEFILE VARCHAR(255), VER REAL, BUILD INTEGER, SCARICATO BOOLEAN, "
            "SOFTWARE " +
                GetParam() +
                ", VERSIONEREMOTA VARCHAR(20));"
                "INSERT INTO AggTable (VERSIONE, NOMEFILE, SCARICATO, SOFTWARE, VERSIONEREMOTA) "
                "VALUES ('1.0', 'A.UPD', 1, 'KORDAX', '1.1');"
                "INSERT INTO AggTable (VERSIONE, NOMEFILE, SCARICATO, SOFTWARE, VERSIONEREMOTA) "
                "VALUES ('2.0', 'B.UPD', 1, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', '2.1');");
    AggTable agg(dir.path());
    agg.prepare();
    const Table t = Table::open(file);
    // prepare rebuilds the table to the definition whether the old column was narrower, wider or
    // untyped. It keeps the rows in order and cuts longer values to 20.
    EXPECT_EQ(t.fields(), AggTable::definition());
    const auto records = t.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text("SOFTWARE"), "KORDAX");
    EXPECT_EQ(records[0].text("NOMEFILE"), "A.UPD");
    EXPECT_EQ(records[1].text("SOFTWARE"), "ABCDEFGHIJKLMNOPQRST");
    ASSERT_TRUE(agg.lookup("KORDAX"));
    EXPECT_EQ(agg.lookup("KORDAX")->VERSIONEREMOTA, "1.1");
    ASSERT_TRUE(agg.lookup("ABCDEFGHIJKLMNOPQRST"));
    // Later writes follow the new width.
    agg.recordDownload("C.UPD", "3.0", "ABCDEFGHIJKLMNOPQRSTUVWXYZ", "3.1");
    EXPECT_EQ(Table::open(file).records().back().text("SOFTWARE"), "ABCDEFGHIJKLMNOPQRST");
}

// The three parameters cover a narrower width, a wider width and TEXT with no width.
INSTANTIATE_TEST_SUITE_P(Widths, AggTableRestructure,
                         testing::Values("VARCHAR(10)", "VARCHAR(30)", "TEXT"));

TEST(AggTableTest, UnusableTableStaysClosedAndUnchanged) {
    test::TempDir dir;
    test::writeFile(dir / "AggTable.dat", "non è una tabella");
    AggTable agg(dir.path());
    // A file that is not a table makes prepare throw. Afterwards the object stays closed, refuses
    // writes, and the file keeps its exact bytes.
    EXPECT_THROW(agg.prepare(), Error);
    EXPECT_FALSE(agg.isOpen());
    EXPECT_THROW(agg.recordDownload("A", "1", "B", "2"), Error);
    EXPECT_EQ(test::readFile(dir / "AggTable.dat"), "non è una tabella");

    test::TempDir other;
    execSql(other / "AggTable.dat", "CREATE TABLE AggTable (VERSIONE VARCHAR(20), "
                                    "SOFTWARE VARCHAR(20));");
    AggTable missingFields(other.path());
    // A real table that lacks fields of the definition is also rejected, not rebuilt.
    EXPECT_THROW(missingFields.prepare(), Error);
    EXPECT_FALSE(missingFields.isOpen());
}

TEST(AggTableTest, ResetDeletesThePackageThenTheRecord) {
    test::TempDir dir;
    const fs::path work = dir / "TEMP";
    test::writeFile(work / "KX.UPD", "pacchetto");
    test::writeFile(work / "ALTRO.UPD", "altro");
    AggTable agg(dir.path());
    agg.prepare();
    agg.recordDownload("KX.UPD", "1.0", "KORDAX", "1.1");
    agg.recordDownload("GONE.UPD", "2.0", "KORDUV", "2.1");

    // No record: nothing happens.
    EXPECT_FALSE(agg.resetFromRow("Nessuna applicazione installata", work));
    EXPECT_FALSE(agg.resetFromRow("kordax", work));
    EXPECT_TRUE(fs::exists(work / "KX.UPD"));
    EXPECT_EQ(Table::open(agg.file()).count(), 2);

    EXPECT_TRUE(agg.resetFromRow("KORDAX", work));
    // Only the package named by the row's NOMEFILE goes; other files in the work folder stay.
    EXPECT_FALSE(fs::exists(work / "KX.UPD"));
    EXPECT_FALSE(agg.lookup("KORDAX"));
    EXPECT_TRUE(fs::exists(work / "ALTRO.UPD"));

    // A package already gone: the record goes all the same.
    EXPECT_TRUE(agg.resetFromRow("KORDUV", work));
    EXPECT_FALSE(agg.lookup("KORDUV"));
}

TEST(AggTableTest, ResetNeverDeletesOutsideTheWorkFolder) {
    struct Case {
        std::string nomefile;
        fs::path victim; // relative to the test folder
    };
    // Each victim is placed where a plain join of the work folder and NOMEFILE would point,
    // including the literal names sub/y and C:x inside TEMP.
    const Case cases[] = {
        {"../x", "x"},       {"..\\x", "x"},      {"sub/y", "TEMP/sub/y"}, {"sub\\y", "TEMP/sub/y"},
        {"C:x", "TEMP/C:x"}, {"..", "TEMP/keep"}, {"", "TEMP/keep"},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        const fs::path work = dir / "TEMP";
        test::writeFile(work / "keep", "k");
        test::writeFile(dir / c.victim, "v");
        AggTable agg(dir.path());
        agg.prepare();
        agg.recordDownload(c.nomefile, "1.0", "KORDAX", "1.1");
        // For a name that is not a plain file name, reset still drops the row and returns true but
        // deletes no file.
        EXPECT_TRUE(agg.resetFromRow("KORDAX", work)) << c.nomefile;
        EXPECT_TRUE(fs::exists(dir / c.victim)) << c.nomefile;
        EXPECT_TRUE(fs::exists(work / "keep")) << c.nomefile;
        EXPECT_FALSE(agg.lookup("KORDAX")) << c.nomefile;
    }
    EXPECT_TRUE(isPlainFileName("KX.UPD"));
    // Spaces, parentheses and accented letters still make a plain file name.
    EXPECT_TRUE(isPlainFileName("pacchetto 2 (àè).upd"));
}

} // namespace
