/*
 * Pins down splitCommandLine, which breaks one command-line string into arguments by the Windows
 * quoting rules, and quoteArgument, whose output splitCommandLine must turn back into the same
 * argument. A table of lines and their expected arguments runs as parameterized cases, and a round
 * trip covers awkward arguments.
 */
#include "platform/CommandLine.h"

#include <gtest/gtest.h>

using pb::platform::quoteArgument;
using pb::platform::splitCommandLine;

namespace {

struct SplitCase {
    const char* line;
    std::vector<std::string> args;
};

// Backslashes are literal unless a quote follows them. Before a quote, 2n backslashes give n
// backslashes and the quote toggles quoting, while 2n+1 give n backslashes and a literal quote. So
// a\\\"b yields a\"b, and a\\\\"b c" yields a\\b c. The program name is the exception: there a
// quote only delimits, and backslashes stay as written.
const SplitCase kSplitCases[] = {
    {R"(prog "abc" d e)", {"prog", "abc", "d", "e"}},
    {R"(prog a\\b d"e f"g h)", {"prog", R"(a\\b)", "de fg", "h"}},
    {R"(prog a\\\"b c d)", {"prog", R"(a\"b)", "c", "d"}},
    {R"(prog a\\\\"b c" d e)", {"prog", R"(a\\b c)", "d", "e"}},
    // Inside quotes a doubled quote is a literal quote that also closes them.
    {R"(prog a"b"" c d)", {"prog", R"(ab")", "c", "d"}},
    {R"(prog """")", {"prog", R"(")"}},
    {R"(prog "" x)", {"prog", "", "x"}},
    {R"(prog \"x\" a\b\)", {"prog", R"("x")", R"(a\b\)"}},
    {"prog\ta \t b ", {"prog", "a", "b"}},
    // The program: a quote only delimits, backslashes stay.
    {R"("C:\Program Files\x\" arg)", {R"(C:\Program Files\x\)", "arg"}},
    {R"("/opt/my dir/UPDATEME.EXE" NewPatchBay.exe PATCHBAY PATCHBAY )",
     {"/opt/my dir/UPDATEME.EXE", "NewPatchBay.exe", "PATCHBAY", "PATCHBAY"}},
    // Unquoted, a path with a blank names another program.
    {R"(/opt/my dir/UPDATEME.EXE NewPatchBay.exe)",
     {"/opt/my", "dir/UPDATEME.EXE", "NewPatchBay.exe"}},
    {R"("a"b c)", {"a", "b", "c"}},
    {"   prog", {"prog"}},
    {"", {}},
    {" \t ", {}},
};

class Split : public ::testing::TestWithParam<SplitCase> {};

TEST_P(Split, FollowsTheWindowsRules) {
    EXPECT_EQ(splitCommandLine(GetParam().line), GetParam().args) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(Table, Split, ::testing::ValuesIn(kSplitCases));

TEST(QuoteArgument, SplitGivesEveryArgumentBackUnchanged) {
    const std::vector<std::string> arguments = {"plain",
                                                "",
                                                "with blank",
                                                "tab\there",
                                                R"(quote"inside)",
                                                R"(trailing\)",
                                                R"(trailing blank\ )",
                                                R"(back\\"quote)",
                                                R"(\\server\share\)",
                                                R"(""")",
                                                "è unicode"};
    // Each argument is quoted, put after a program name and split again. The result must be
    // exactly the program and that argument, including the empty argument, trailing backslashes,
    // quotes and non-ASCII text.
    for (const auto& a : arguments) {
        EXPECT_EQ(splitCommandLine("prog " + quoteArgument(a)),
                  (std::vector<std::string>{"prog", a}))
            << a << " quoted as " << quoteArgument(a);
    }
    // An argument with no blank or special character stays bare, while one with a blank is wrapped
    // in quotes.
    EXPECT_EQ(quoteArgument("plain"), "plain");
    EXPECT_EQ(quoteArgument("a b"), R"("a b")");
}

TEST(QuoteArgument, QuotedProgramPathWithBlanksStaysOneProgram) {
    const std::string program = "/opt/Program Files/tirva/UPDATEME.EXE";
    // A quoted program path keeps its blanks as one argument, and the trailing blank on the line
    // adds no empty argument.
    EXPECT_EQ(splitCommandLine(quoteArgument(program) + " NewPatchBay.exe PATCHBAY PATCHBAY "),
              (std::vector<std::string>{program, "NewPatchBay.exe", "PATCHBAY", "PATCHBAY"}));
}

} // namespace
