/*
 * Tests Table, a store of one table named after its file: file naming, cutting texts by
 * characters, storing and reading typed values, first-record and lookup rules, and errors for
 * missing fields or files that are not databases. It also covers password protection (after which
 * the file no longer starts with the plain SQLite header), restructuring, and that the open file
 * is not passed on to child programs.
 */
#include "storage/Table.h"
#include "platform/Error.h"

#include "ModuleFixture.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace pb;
namespace fs = std::filesystem;

namespace {

// The same literal is the default tablePassword that the settings tests expect.
const std::string kPassword = "Lobrec;58203";

// Covers every FieldDef kind: texts of width 20 and 255, a real, an integer and a boolean.
std::vector<FieldDef> sampleFields() {
    return {FieldDef::text("NOME", 20), FieldDef::text("NOTA", 255), FieldDef::real("VER"),
            FieldDef::integer("BUILD"), FieldDef::boolean("SCARICATO")};
}

// .dat is added only when the name has no extension; an existing extension is kept in its own
// letter case.
TEST(TableTest, FileNameAddsDatOnlyWithoutExtension) {
    EXPECT_EQ(Table::fileName("AggTable"), "AggTable.dat");
    EXPECT_EQ(Table::fileName("CONFIGURAZIONE"), "CONFIGURAZIONE.dat");
    EXPECT_EQ(Table::fileName("DIRDATA.DAT"), "DIRDATA.DAT");
}

TEST(TableTest, CutToWidthCountsCharactersNotBytes) {
    // Widths count UTF-8 characters. "àèì" is three characters in six bytes, the euro sign is
    // three bytes but one character, and width 0 means no cut.
    struct Case {
        std::string text;
        int width;
        std::string cut;
    };
    const Case cases[] = {
        {"àèìòùabc", 3, "àèì"},
        {"abc", 5, "abc"},
        {"abcdef", 0, "abcdef"},
        {"", 4, ""},
        {"12345678901234567890123", 20, "12345678901234567890"},
        {"ab€cd", 3, "ab€"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cutToWidth(c.text, c.width), c.cut) << c.text;
}

// Only text types with a size in parentheses report a width, in either letter case; TEXT without a
// size, DECIMAL(10,2) and integer report 0.
TEST(TableTest, WidthOfDeclaredTypes) {
    EXPECT_EQ(FieldDef::text("A", 20).width(), 20);
    EXPECT_EQ((FieldDef{"A", "varchar(10)"}.width()), 10);
    EXPECT_EQ((FieldDef{"A", "TEXT"}.width()), 0);
    EXPECT_EQ((FieldDef{"A", "DECIMAL(10,2)"}.width()), 0);
    EXPECT_EQ(FieldDef::integer("A").width(), 0);
}

TEST(TableTest, ValuesStoreAndReadBackByTheRules) {
    test::TempDir dir;
    const fs::path file = dir / "PROVA.dat";
    {
        Table t = Table::create(file, sampleFields());
        // Quotes, semicolons and SQL-like text are stored as values. NOME is longer than its 20
        // characters and is cut.
        t.insert({{"NOME", std::string("l'officina; \"àè\" di prova lunga")},
                  {"NOTA", std::string("x'; DROP TABLE PROVA; --")},
                  {"VER", 2.5},
                  {"BUILD", std::int64_t{17}},
                  {"SCARICATO", true}});
        // Only NOME is given, so the other fields stay unset.
        t.insert({{"NOME", std::string("due")}});
    }
    const Table t = Table::open(file);
    // The table's name is the file name without .dat.
    EXPECT_EQ(t.name(), "PROVA");
    EXPECT_EQ(t.fields(), sampleFields());
    const auto records = t.records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].text("NOME"), "l'officina; \"àè\" di "); // 20 characters
    EXPECT_EQ(records[0].text("NOTA"), "x'; DROP TABLE PROVA; --");
    // Every value reads back as text: 2.5 as "2.5", the integer as "17", and true as "1".
    EXPECT_EQ(records[0].text("VER"), "2.5");
    EXPECT_EQ(records[0].text("BUILD"), "17");
    EXPECT_EQ(records[0].text("SCARICATO"), "1");
    // Fields not written are empty.
    EXPECT_EQ(records[1].text("VER"), "");
    EXPECT_EQ(records[1].text("SCARICATO"), "");
    EXPECT_EQ(records[1].text("nome"), "due"); // field names as SQL matches them
}

TEST(TableTest, FirstRecordIsTheLowestRowid) {
    test::TempDir dir;
    Table t = Table::create(dir / "PROVA.dat", sampleFields());
    // An empty table's first() is an empty record that still answers for known fields and throws
    // for unknown ones.
    EXPECT_TRUE(t.first().empty());
    EXPECT_EQ(t.first().text("NOME"), ""); // an empty table still knows its fields
    EXPECT_THROW((void)t.first().text("FAX"), Error);
    const auto a = t.insert({{"NOME", std::string("A")}});
    t.insert({{"NOME", std::string("B")}});
    t.insert({{"NOME", std::string("A")}});
    EXPECT_EQ(t.first().text("NOME"), "A");
    t.remove(a);
    EXPECT_EQ(t.first().text("NOME"), "B");
    const auto found = t.findFirst("NOME", "A");
    ASSERT_TRUE(found);
    // Removing the first A makes B the lowest rowid; findFirst then finds the second A, whose
    // rowid is above the removed one.
    EXPECT_GT(found->rowid(), a);
    EXPECT_FALSE(t.findFirst("NOME", "a")); // letter case counts
}

TEST(TableTest, MissingFieldIsAnError) {
    test::TempDir dir;
    Table t = Table::create(dir / "PROVA.dat", sampleFields());
    t.insert({{"NOME", std::string("A")}});
    EXPECT_THROW((void)t.first().text("FAX"), Error);
    EXPECT_THROW((void)t.findFirst("FAX", "x"), Error);
    EXPECT_THROW(t.insert({{"FAX", std::string("x")}}), Error);
    // The error text must name the missing field.
    try {
        (void)t.first().text("FAX");
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("FAX"), std::string::npos) << e.what();
    }
}

TEST(TableTest, FileThatIsNotADatabaseIsAnErrorAndStaysUnchanged) {
    test::TempDir dir;
    // Text plus 4096 'x' bytes: too large to pass for an empty file, yet not a database. An empty
    // file is tried as well.
    const std::string junk = "questo non è un database\n" + std::string(4096, 'x');
    for (const std::string name : {"DIRDATA.DAT", "VUOTO.DAT"}) {
        const fs::path file = dir / name;
        const std::string content = name == "VUOTO.DAT" ? "" : junk;
        test::writeFile(file, content);
        EXPECT_THROW(Table::open(file), Error) << name;
        EXPECT_THROW(Table::open(file, kPassword), Error) << name;
        EXPECT_THROW(Table::protect(file, kPassword), Error) << name;
        EXPECT_EQ(test::readFile(file), content) << name;
        // Open with or without a password and protect must each fail, leaving both the bytes and
        // the folder as they were.
        EXPECT_FALSE(fs::exists(dir / (name + ".pbnew"))) << name;
    }
    EXPECT_THROW(Table::open(dir / "MANCA.DAT"), Error);
    // A database that holds no table named after the file.
    fixture::writeTable(dir / "ALTRO.dat", sampleFields(), {});
    // After the rename, the file name no longer matches the table inside.
    fs::rename(dir / "ALTRO.dat", dir / "DIVERSO.dat");
    EXPECT_THROW(Table::open(dir / "DIVERSO.dat"), Error);
}

TEST(TableTest, CreateNeverOverwrites) {
    test::TempDir dir;
    test::writeFile(dir / "PROVA.dat", "dati");
    // create refuses an existing path and does not replace it.
    EXPECT_THROW(Table::create(dir / "PROVA.dat", sampleFields()), Error);
    EXPECT_EQ(test::readFile(dir / "PROVA.dat"), "dati");
}

TEST(TableTest, ProtectKeepsTheDataAndRequiresThePassword) {
    test::TempDir dir;
    const fs::path file = dir / "DIRDATA.DAT";
    // The second row has monostate for NOTA, which reads back as empty.
    fixture::writeTable(file, sampleFields(),
                        {{std::string("primo"), std::string("à"), 1.5, std::int64_t{3}, true},
                         {std::string("secondo"), std::monostate{}, 0.0, std::int64_t{4}, false}});
    const std::string plainBytes = test::readFile(file);
    // Mode 0640 is set so the test can show that protect keeps it on the file it puts in place.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Left over from an interrupted run: replaced, never put in place.
    test::writeFile(dir / "DIRDATA.DAT.pbnew", "mezza copia");
    test::writeFile(dir / "DIRDATA.DAT.pbnew-journal", "giornale");
    // Stale .pbnew and journal files from an interrupted run are replaced, and neither remains
    // afterwards.
    Table::protect(file, kPassword);

    EXPECT_NE(test::readFile(file), plainBytes);
    EXPECT_FALSE(fs::exists(dir / "DIRDATA.DAT.pbnew"));
    EXPECT_FALSE(fs::exists(dir / "DIRDATA.DAT.pbnew-journal"));
    EXPECT_EQ(fs::status(file).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The first 15 bytes must not hold the plain SQLite header.
    EXPECT_EQ(std::string(test::readFile(file).substr(0, 15)).find("SQLite format"),
              std::string::npos);
    // Opening without the password, or with a wrong one, throws; the error text contains neither
    // the right password nor the one tried.
    try {
        Table::open(file);
        ADD_FAILURE() << "opened without the password";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).find(kPassword), std::string::npos);
    }
    try {
        Table::open(file, "altra");
        ADD_FAILURE() << "opened with another password";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()).find("altra"), std::string::npos);
    }
    const Table t = Table::open(file, kPassword);
    EXPECT_EQ(t.fields(), sampleFields());
    const auto r = t.records();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].text("NOME"), "primo");
    EXPECT_EQ(r[0].text("NOTA"), "à");
    EXPECT_EQ(r[0].text("VER"), "1.5");
    EXPECT_EQ(r[1].text("NOME"), "secondo");
    EXPECT_EQ(r[1].text("NOTA"), "");
    EXPECT_EQ(r[1].text("SCARICATO"), "0");
    // Protecting again (the table is no longer plain) fails and changes nothing.
    const std::string protectedBytes = test::readFile(file);
    EXPECT_THROW(Table::protect(file, kPassword), Error);
    EXPECT_EQ(test::readFile(file), protectedBytes);
}

// Row 1 is removed, and the remaining row keeps its rowid. Its 22-character text is cut to 8
// characters, "àèìòù-ab", and the new field is empty.
TEST(TableTest, RestructureKeepsRowidsAndCutsTexts) {
    test::TempDir dir;
    Table t = Table::create(dir / "PROVA.dat", {FieldDef::text("A", 30), FieldDef::integer("N")});
    t.insert({{"A", std::string("scartato")}});
    const auto second =
        t.insert({{"A", std::string("àèìòù-abcdefghij-klmno")}, {"N", std::int64_t{7}}});
    t.remove(1);
    t.restructure({FieldDef::text("A", 8), FieldDef::integer("N"), FieldDef::text("NUOVO", 5)});
    EXPECT_EQ(t.fields(), (std::vector<FieldDef>{FieldDef::text("A", 8), FieldDef::integer("N"),
                                                 FieldDef::text("NUOVO", 5)}));
    const Record r = t.first();
    EXPECT_EQ(r.rowid(), second);
    EXPECT_EQ(r.text("A"), "àèìòù-ab");
    EXPECT_EQ(r.text("N"), "7");
    EXPECT_EQ(r.text("NUOVO"), "");
}

// system runs a shell whose $PPID is this process. Its ls of /proc/self/fd shows its own
// descriptors: the table file must appear in the parent's list but not in the child's, so the
// descriptor does not survive exec.
TEST(TableTest, TableFileIsNotInheritedByAStartedProgram) {
    test::TempDir dir;
    const Table t = Table::create(dir / "EREDITA.dat", sampleFields());
    const fs::path parent = dir / "parent.txt", child = dir / "child.txt";
    // The shell lists the open files of this process ($PPID) and ls its own.
    const std::string cmd = "ls -l /proc/$PPID/fd/ > '" + parent.string() +
                            "' 2>&1; ls -l /proc/self/fd/ > '" + child.string() + "' 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_NE(test::readFile(parent).find("EREDITA.dat"), std::string::npos)
        << test::readFile(parent);
    EXPECT_EQ(test::readFile(child).find("EREDITA.dat"), std::string::npos)
        << test::readFile(child);
}

} // namespace
