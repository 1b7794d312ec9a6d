/*
 * Checks the version helpers one by one: splitVersion, which cuts dotted text into four string
 * parts; LeggiNumero, which reads a leading decimal number; isNewer, which compares split versions
 * part by part as integers; and remoteVersion, which picks the greatest (number, Release, build)
 * row of an UpdateFiles table and formats it. Conversion failures are compared as the text of the
 * thrown Error. A last test repeats some cases under a comma-decimal C++ locale and, where one is
 * installed, a C locale, to show the results do not depend on the process locale.
 */
#include "service/Versions.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <clocale>
#include <functional>
#include <locale>

using namespace pb;

namespace {

// Returns e.what() for a pb::Error and "(no error)" when f returns normally. Any other exception
// type propagates and fails the test.
std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Only the three version fields are set; the other UpdateFile members keep their defaults.
UpdateFile row(std::string versione, std::string release, std::string build) {
    UpdateFile r;
    r.versionefile = std::move(versione);
    r.Release = std::move(release);
    r.build = std::move(build);
    return r;
}

} // namespace

// Missing or empty parts become "0" and parts after the fourth are dropped. Present parts are kept
// verbatim, so "03" stays "03" and non-digits are not examined here.
TEST(splitVersion, SplitsIntoFourPartsWithZerosForEmptyOnes) {
    const struct {
        std::string text;
        VersionParts parts;
    } cases[] = {
        {"5.1.3.120", {"5", "1", "3", "120"}},
        {"1.2", {"1", "2", "0", "0"}},
        {"1..3.4", {"1", "0", "3", "4"}},
        {"", {"0", "0", "0", "0"}},
        {".5", {"0", "5", "0", "0"}},
        {"1.2.3.4.", {"1", "2", "3", "4"}},
        {"2.5..17", {"2", "5", "0", "17"}},  // a missing ModRelease
        {"1.2.3.4.5", {"1", "2", "3", "4"}}, // parts after the fourth are ignored
        {"1.2.3.4.5.6.7", {"1", "2", "3", "4"}},
        {"5.1.03.7", {"5", "1", "03", "7"}},     // not normalised
        {"3a.x. 1.-2", {"3a", "x", " 1", "-2"}}, // other characters are not examined
        {"...", {"0", "0", "0", "0"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitVersion(c.text), c.parts) << '"' << c.text << '"';
}

// Both '.' and ',' act as the decimal point, so "1,000" reads as 1.0, not a thousand. "5.10" is
// 5.1. Leading blanks, a sign and an exponent are accepted. Anything with no leading decimal
// digits, including "inf", "nan" and "0x10" (whose digits stop at the '0' before 'x'), reads 0
// with no error.
TEST(LeggiNumero, ReadsALeadingDecimalNumber) {
    const struct {
        std::string text;
        double value;
    } cases[] = {
        {"5.1", 5.1},     {"5,2", 5.2},   {"", 0},        {"x1", 0},     {"10", 10},
        {"5.10", 5.1},    {"  7.5", 7.5}, {"-1.5", -1.5}, {"+2", 2},     {"1e2", 100},
        {"2.5E-1", 0.25}, {".5", 0.5},    {"5.", 5},      {"5.1b", 5.1}, {"inf", 0},
        {"nan", 0},       {"+-3", 0},     {"-", 0},       {".", 0},      {"0x10", 0},
        {"1,000", 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(LeggiNumero(c.text), c.value) << '"' << c.text << '"';
}

// Parts are compared as integers from the left, stopping at the first difference. For example,
// "5.9" against "5.10" compares 9 < 10, so the candidate is newer. "03" equals 3, and an empty
// part counts as 0. Both ends of the 32-bit int range are accepted.
TEST(isNewer, ComparesPartsAsNumbersFromTheLeft) {
    const struct {
        std::string installed, candidate;
        bool newer;
    } cases[] = {
        {"5.1.3.120", "5.1.3.121", true},
        {"5.1.3.121", "5.1.3.120", false},
        {"5.1.3.120", "5.1.3.120", false},
        {"5.2.0.0", "5.1.9.9", false},
        {"5.9.0.0", "5.10.0.0", true},
        {"5.10.0.0", "5.9.0.0", false},
        {"5.1.03.7", "5.1.3.7", false},
        {"5.1.3.9", "5.1.3.15", true}, // 9 against 15 in the fourth part
        {"5.1.3.15", "5.1.3.9", false},
        {"2.5..17", "2.5.0.17", false}, // an empty release counts as 0
        {"2.5..17", "2.5.1.0", true},
        {"1.0.0.0", "1.0.0.0.9", false}, // the fifth part is ignored
        {"-1.0.0.0", "0.0.0.0", true},
        {"+5.0.0.0", "5.0.0.0", false},
        {"2147483647.0.0.0", "-2147483648.0.0.0", false},
        // Parts after the first difference are never read.
        {"5.1.0.0", "6.x.y.z", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isNewer(splitVersion(c.installed), splitVersion(c.candidate)), c.newer)
            << c.installed << " -> " << c.candidate;
}

// A part that is read and is not a plain 32-bit decimal integer throws Error("'<part>' is not a
// valid integer value"). That covers blanks, hex, doubled signs, a lone sign, a comma and values
// past ±2147483647. The equal leading parts are read before the bad one is reached.
TEST(isNewer, APartThatIsNoIntegerIsAConversionError) {
    const struct {
        std::string installed, candidate, bad;
    } cases[] = {
        {"5.1.3a.0", "5.1.3.0", "3a"},
        {"5.1.3.0", "5.1.3a.0", "3a"},
        {"5.1.99999999999.0", "5.1.3.0", "99999999999"},
        {"5.1.3.0", "5.1.2147483648.0", "2147483648"},
        {"5.1.3.0", "5.1.-2147483649.0", "-2147483649"},
        {"5. 1.0.0", "5.1.0.0", " 1"},
        {"5.0x1.0.0", "5.1.0.0", "0x1"},
        {"5.1 .0.0", "5.1.0.0", "1 "},
        {"5.+-1.0.0", "5.1.0.0", "+-1"},
        {"5.-.0.0", "5.1.0.0", "-"},
        {"5.1,0.0.0", "5.1.0.0", "1,0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(errorOf([&] { isNewer(splitVersion(c.installed), splitVersion(c.candidate)); }),
                  "'" + c.bad + "' is not a valid integer value")
            << c.installed << " -> " << c.candidate;
}

TEST(remoteVersion, TakesTheGreatestTriple) {
    const struct {
        UpdateFiles table;
        std::string remote;
    } cases[] = {
        {{row("5.1", "2", "10"), row("5.1", "3", "1"), row("5.0", "9", "99")}, "5.1.3.1"},
        {{row("10", "", "7")}, "10.0.0.7"},
        {{row("0", "0", "0")}, "0.0.0.0"},
        {{row("5.10", "3", "120")}, "5.1.3.120"},
        {{row("5,2", "0", "4")}, "5.2.0.4"},
        {{row("5.1", "3", "9"), row("5.1", "3", "15")}, "5.1.3.15"},
        {{row("5.9", "0", "0"), row("5.10", "0", "0")}, "5.9.0.0"}, // 5.10 is the number 5.1
        {{row("x", "1", "2")}, "0.0.1.2"},                          // unreadable: 0, no error
        {{row("5.17", "1", "2")}, "5.2.1.2"},
        {{row("12345.6", "1", "2")}, "12345.6.1.2"}, // no digit grouping
        {{row("-1", "5", "5")}, "0.0.0.0"},
        {{row("5.1", "+3", "-1")}, "5.1.3.-1"},
    };
    // Each case is copied, because remoteVersion writes into the table it is given (see the next
    // test).
    for (auto c : cases) {
        SCOPED_TRACE(c.remote);
        EXPECT_EQ(remoteVersion(c.table), c.remote);
    }
}

// The empty Release cells are rewritten to "0" inside the caller's table, and the rows are not
// reordered. Row 2's build is filled in first because an empty build is a conversion error.
TEST(remoteVersion, SetsAnEmptyReleaseToZeroAndKeepsTheRowOrder) {
    UpdateFiles table{row("5.0", "", "1"), row("5.1", "2", "3"), row("4", "", "")};
    table[2].build = "8";
    EXPECT_EQ(remoteVersion(table), "5.1.2.3");
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0].versionefile, "5.0");
    EXPECT_EQ(table[0].Release, "0");
    EXPECT_EQ(table[1].Release, "2");
    EXPECT_EQ(table[2].Release, "0");
}

// The first row is valid, so each error comes from the second row. The message quotes the bad
// text, which is empty for the empty build.
TEST(remoteVersion, AReleaseOrBuildThatIsNoIntegerIsAConversionError) {
    const struct {
        UpdateFile r;
        std::string bad;
    } cases[] = {
        {row("5.1", "3a", "1"), "3a"},
        {row("5.1", "1", "99999999999"), "99999999999"},
        {row("5.1", "1", ""), ""}, // only an empty Release counts as 0
    };
    for (const auto& c : cases) {
        UpdateFiles table{row("5.0", "1", "1"), c.r};
        EXPECT_EQ(errorOf([&] { remoteVersion(table); }),
                  "'" + c.bad + "' is not a valid integer value");
    }
}

namespace {
// A locale that writes a decimal comma and groups thousands, as an Italian desk would.
struct CommaNumpunct : std::numpunct<char> {
    // A decimal comma with '.' grouping every three digits. A formatter that followed this locale
    // would write 12345.7 as "12.345,7".
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    std::string do_grouping() const override { return "\3"; }
};

// Sets the global C++ locale and, when one is installed, a C locale with a decimal comma.
class CommaLocale {
public:
    // Installs the comma numpunct as the global C++ locale and keeps the previous one. The current
    // C locale name is copied into a std::string before any further setlocale call, since a later
    // call may overwrite the returned buffer. The Italian and German names are then tried in turn,
    // and cLocale_ stays empty if none is installed.
    CommaLocale()
        : oldCpp_(std::locale::global(std::locale(std::locale::classic(), new CommaNumpunct))),
          oldC_(std::setlocale(LC_ALL, nullptr)) {
        for (const char* name : {"it_IT.UTF-8", "it_IT.utf8", "de_DE.UTF-8", "de_DE.utf8"})
            if (std::setlocale(LC_ALL, name)) {
                cLocale_ = name;
                break;
            }
    }
    // Restores the C locale first, then the previous global C++ locale, undoing the constructor in
    // reverse order.
    ~CommaLocale() {
        std::setlocale(LC_ALL, oldC_.c_str());
        std::locale::global(oldCpp_);
    }
    bool hasCLocale() const { return !cLocale_.empty(); }

private:
    std::locale oldCpp_;
    std::string oldC_;
    std::string cLocale_;
};
} // namespace

// The same inputs must give the same results as under the classic locale: "12345,67" still formats
// as "12345.7" with no grouping. When no C locale could be set, the test is skipped after the
// C++-locale checks.
TEST(Versions, TheProcessLocaleChangesNothing) {
    CommaLocale comma;
    EXPECT_DOUBLE_EQ(LeggiNumero("5.2"), 5.2);
    EXPECT_DOUBLE_EQ(LeggiNumero("5,2"), 5.2);
    UpdateFiles table{row("12345,67", "1", "2")};
    EXPECT_EQ(remoteVersion(table), "12345.7.1.2");
    UpdateFiles small{row("5.1", "", "7")};
    EXPECT_EQ(remoteVersion(small), "5.1.0.7");
    EXPECT_TRUE(isNewer(splitVersion("5.9.0.0"), splitVersion("5.10.0.0")));
    if (!comma.hasCLocale())
        GTEST_SKIP() << "no Italian or German C locale installed; checked with the C++ locale only";
    // Confirms that the comma C locale really is active before repeating the checks under it.
    EXPECT_EQ(*std::localeconv()->decimal_point, ','); // the C locale is in effect
    EXPECT_DOUBLE_EQ(LeggiNumero("5.2"), 5.2);
    EXPECT_EQ(remoteVersion(table), "12345.7.1.2");
}
