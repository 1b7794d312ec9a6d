/*
 * Tests readAnswer, which fills an UpdateAnswer from the service's XML reply. A table of Case
 * entries pairs reply texts with the record each should produce, compared whole through flat,
 * while record and fileupdate7 keep the table short. The cases fix the rules the reader keeps:
 * fields are found by element name below the root, rows and FTP data are read only for code 00,
 * and children are taken by position. Two further tests check that readAnswer merges into the
 * record it is given and touches no file in the current folder.
 */
#include "service/AnswerReader.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace pb {
namespace {

namespace fs = std::filesystem;

// A record as one list of texts, so whole records compare in one assertion.
std::vector<std::string> flat(const UpdateAnswer& r) {
    // A "|" before each row keeps row boundaries visible, so a field shifted from one row to the
    // next cannot compare equal.
    std::vector<std::string> out{r.esitorichiesta.codiceesito, r.esitorichiesta.descrizioneesito,
                                 r.ftpserver.ftpserver,        r.ftpserver.username,
                                 r.ftpserver.password,         r.ftpserver.DIRECTORYFILE};
    for (const auto& f : r.TabellaUpdate) {
        out.insert(out.end(), {"|", f.directoryfile, f.descrizionefile, f.nomefile,
                               f.dimensionefile, f.versionefile, f.Release, f.build, f.programma});
    }
    return out;
}

struct Row {
    std::string dir, descr, name, size, ver, release, build;
};

UpdateAnswer record(std::string code, std::string descr,
                    std::vector<std::string> ftp = {"", "", "", ""}, std::vector<Row> rows = {}) {
    UpdateAnswer r;
    r.esitorichiesta = {std::move(code), std::move(descr)};
    r.ftpserver = {ftp[0], ftp[1], ftp[2], ftp[3]};
    for (const auto& row : rows)
        r.TabellaUpdate.push_back(
            {row.dir, row.descr, row.name, row.size, row.ver, row.release, row.build, ""});
    return r;
}

// Children a to g: directory, description, name, size, version, then build before release, the
// reverse of Row's order; fileupdate7("A.UPD", "121", "3") thus expects release 3 and build 121.
std::string fileupdate7(const std::string& name, const std::string& build,
                        const std::string& release) {
    return "<fileupdate><a>AGG/KORDAX</a><b>Pacchetto " + name + "</b><c>" + name +
           "</c><d>1024</d><e>5.1</e><f>" + build + "</f><g>" + release + "</g></fileupdate>";
}

struct Case {
    // Becomes the test name suffix, so it must stay a valid gtest name.
    const char* title;
    std::string answer;
    UpdateAnswer expected;
};

// Rows are taken by position, not tag name: the sixth child is build and the seventh release,
// extras are dropped and missing ones stay empty. Codes other than 00 leave rows and FTP data
// unread, tag names match case-sensitively, the first codiceesito in document order wins, and a
// child's text joins all its text with entities and CDATA decoded, whitespace-only text and
// comments not counting as children. Replies that are not well-formed XML leave every field empty.
std::vector<Case> cases() {
    return {
        {"wrapper_two_rows_seven_children",
         "<risposta><blocco><esito><codiceesito>00</codiceesito>"
         "<descrizioneesito>ok</descrizioneesito></esito></blocco><tab>" +
             fileupdate7("A.UPD", "121", "3") + fileupdate7("B.UPD", "200", "2") +
             "</tab></risposta>",
         record("00", "ok", {"", "", "", ""},
                {{"AGG/KORDAX", "Pacchetto A.UPD", "A.UPD", "1024", "5.1", "3", "121"},
                 {"AGG/KORDAX", "Pacchetto B.UPD", "B.UPD", "1024", "5.1", "2", "200"}})},
        {"six_children_leave_release_empty",
         "<r><codiceesito>00</codiceesito><fileupdate><x>D</x><x>S</x><x>N.UPD</x><x>1</x>"
         "<x>5.2</x><x>7</x></fileupdate></r>",
         record("00", "", {"", "", "", ""}, {{"D", "S", "N.UPD", "1", "5.2", "", "7"}})},
        {"fewer_than_six_children_leave_the_rest_empty",
         "<r><codiceesito>00</codiceesito><fileupdate><x>D</x><x>S</x><x>N.UPD</x></fileupdate>"
         "</r>",
         record("00", "", {"", "", "", ""}, {{"D", "S", "N.UPD", "", "", "", ""}})},
        {"children_after_the_seventh_ignored",
         "<r><codiceesito>00</codiceesito><fileupdate><x>D</x><x>S</x><x>N</x><x>1</x><x>5.2</x>"
         "<x>7</x><x>3</x><x>extra</x></fileupdate></r>",
         record("00", "", {"", "", "", ""}, {{"D", "S", "N", "1", "5.2", "3", "7"}})},
        {"code_01_rows_not_read",
         "<r><codiceesito>01</codiceesito><descrizioneesito>nessuno</descrizioneesito>"
         "<datiserverftp><a>ftp</a><b>u</b><c>p</c><d>dir</d></datiserverftp>" +
             fileupdate7("A.UPD", "1", "1") + "</r>",
         record("01", "nessuno")},
        {"code_10_table_not_read",
         "<r><codiceesito>10</codiceesito>" + fileupdate7("A.UPD", "1", "1") + "</r>",
         record("10", "")},
        {"name_in_other_case_is_not_codiceesito",
         "<r><CodiceEsito>00</CodiceEsito><descrizioneesito>d</descrizioneesito>" +
             fileupdate7("A.UPD", "1", "1") + "</r>",
         record("", "d")},
        {"two_datiserverftp_merge",
         "<r><codiceesito>00</codiceesito>"
         "<datiserverftp><a>ftp1</a><b>user1</b><c>pass1</c><d>dir1</d></datiserverftp>"
         "<x><datiserverftp><a>ftp2</a><b>user2</b></datiserverftp></x></r>",
         record("00", "", {"ftp2", "user2", "pass1", "dir1"})},
        {"first_codiceesito_in_document_order_wins",
         "<r><a><codiceesito>00</codiceesito></a><codiceesito>01</codiceesito>"
         "<fileupdate><x>D</x><x>S</x><x>N</x><x>1</x><x>1.0</x><x>2</x></fileupdate></r>",
         record("00", "", {"", "", "", ""}, {{"D", "S", "N", "1", "1.0", "", "2"}})},
        {"root_itself_is_not_searched", "<codiceesito>00</codiceesito>", record("", "")},
        {"indentation_is_no_child",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<r>\r\n  <codiceesito>00</codiceesito>\r\n"
         "  <fileupdate>\r\n    <a>D</a>\r\n    <!-- note -->\r\n    <b> S </b>\r\n    <c>N</c>\r\n"
         "    <d>1</d>\r\n    <e>5.1</e>\r\n    <f>9</f>\r\n  </fileupdate>\r\n</r>\r\n",
         record("00", "", {"", "", "", ""}, {{"D", "S", "N", "1", "5.1", "", "9"}})},
        {"text_of_a_child_is_all_its_text",
         "<r><codiceesito>0<b>0</b></codiceesito><descrizioneesito>Aggiornamento "
         "&amp; <![CDATA[<note>]]> è</descrizioneesito></r>",
         record("00", "Aggiornamento & <note> è")},
        {"encoding_declaration_does_not_change_the_text",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r><codiceesito>01</codiceesito>"
         "<descrizioneesito>già</descrizioneesito></r>",
         record("01", "già")},
        {"not_xml", "Servizio non disponibile", record("", "")},
        {"not_well_formed", "<r><codiceesito>00</codiceesito><fileupdate>", record("", "")},
        {"empty_text", "", record("", "")},
    };
}

// gtest prints a failing parameter through this, showing the title instead of raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.title;
}

class LeggiRispostaTable : public testing::TestWithParam<Case> {};

TEST_P(LeggiRispostaTable, DecodesAsExpected) {
    UpdateAnswer response;
    // response starts empty, so fields the reply lacks must compare as empty strings.
    readAnswer(GetParam().answer, response);
    EXPECT_EQ(flat(response), flat(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(Answers, LeggiRispostaTable, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.title); });

TEST(readAnswer, LeavesFieldsTheAnswerDoesNotSupply) {
    UpdateAnswer response;
    response.ftpserver.ftpserver = "kept";
    response.TabellaUpdate.push_back({"old", "", "OLD.UPD", "", "", "", "", ""});
    // readAnswer writes into the record it is given: code 01 sets the outcome but keeps the FTP
    // data and table already there.
    readAnswer("<r><codiceesito>01</codiceesito></r>", response);
    EXPECT_EQ(response.esitorichiesta.codiceesito, "01");
    EXPECT_EQ(response.ftpserver.ftpserver, "kept");
    ASSERT_EQ(response.TabellaUpdate.size(), 1u);

    // For "00" the table is replaced by the answer's, here none.
    readAnswer("<r><codiceesito>00</codiceesito></r>", response);
    EXPECT_TRUE(response.TabellaUpdate.empty());
    EXPECT_EQ(response.ftpserver.ftpserver, "kept");
}

// Runs the body with the current directory moved to folder, and back.
class InFolder {
public:
    // Takes the previous folder before changing, and the destructor restores it at scope end so
    // later tests do not run inside a removed temp folder.
    explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) {
        fs::current_path(folder);
    }
    ~InFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

TEST(readAnswer, LeavesAFileNamedTempXmlInTheCurrentFolderAlone) {
    test::TempDir dir;
    const std::string mine = "<mio>documento dell'operatore</mio>\r\n";
    test::writeFile(dir / "TEMP.XML", mine);
    {
        InFolder here(dir.path());
        for (const std::string& answer :
             std::vector<std::string>{"<r><codiceesito>00</codiceesito></r>", "not xml", ""}) {
            UpdateAnswer response;
            readAnswer(answer, response);
        }
    }
    EXPECT_EQ(test::readFile(dir / "TEMP.XML"), mine);
    // Exactly one entry means readAnswer created no other file either, for any of the three
    // replies.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

} // namespace
} // namespace pb
