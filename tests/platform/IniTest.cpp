/*
 * Checks IniReader, which hands out a stream's significant lines one at a time as IniLine values
 * of kind Section, Entry or Other, each with its 1-based line number. readAll renders every line
 * as text, so a whole reading can be compared with one vector.
 */
#include "platform/Ini.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Each line the reader hands out, as "number kind name|key=value".
std::vector<std::string> readAll(const std::string& text) {
    std::istringstream in(text);
    pb::IniReader reader(in);
    pb::IniLine line;
    std::vector<std::string> out;
    // next fills line and returns false once the stream has no more lines to hand out.
    while (reader.next(line)) {
        std::string shown = std::to_string(line.number) + " ";
        switch (line.kind) {
        case pb::IniLine::Kind::Section:
            shown += "[" + line.name + "]";
            break;
        case pb::IniLine::Kind::Entry:
            shown += line.key + "=" + line.value;
            break;
        case pb::IniLine::Kind::Other:
            shown += "other:" + line.text;
            break;
        }
        out.push_back(shown);
    }
    return out;
}

struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;
};

TEST(IniReader, ClassifiesLines) {
    // Comments and blank lines are skipped but still counted, so k=v on the sixth line keeps
    // number 6. Only the first line loses a byte-order mark. A header missing its closing bracket,
    // or followed by a comment, still yields the name. An entry keeps any later equals signs in
    // its value.
    const Case cases[] = {
        {"empty text", "", {}},
        {"comments and blanks skipped, numbers kept",
         "; one\n# two\n\n   \n[S]\nk=v\n",
         {"5 [S]", "6 k=v"}},
        {"names and values trimmed, CR LF ends",
         "[ Opzioni ]\r\n  Directory =  C:\\x \r\n",
         {"1 [Opzioni]", "2 Directory=C:\\x"}},
        {"byte-order mark before the first line only",
         "\xEF\xBB\xBF[A]\n\xEF\xBB\xBFk=v\n",
         {"1 [A]", "2 \xEF\xBB\xBFk=v"}},
        {"a value keeps later equals signs", "k = a=b\n", {"1 k=a=b"}},
        {"an empty key is still an entry", "=v\n", {"1 =v"}},
        {"a header without its bracket, and text after it",
         "[Open\n[Name] ; note\n",
         {"1 [Open]", "2 [Name]"}},
        {"a line that is neither", "just words\n", {"1 other:just words"}},
        {"no line end at the end", "[S]\nk=v", {"1 [S]", "2 k=v"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readAll(c.text), c.lines) << c.what;
}

TEST(IniReader, CountsSkippedLines) {
    std::istringstream in("[S]\n; a\n\n");
    pb::IniReader reader(in);
    pb::IniLine line;
    while (reader.next(line)) {
    }
    // linesRead counts every line consumed, skipped ones included: three here, although only one
    // line was handed out.
    EXPECT_EQ(reader.linesRead(), 3);
}

} // namespace
