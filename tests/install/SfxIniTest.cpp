/*
 * Checks the SFX.INI readers: iniInteger turns a value's text into an int or a fallback, iniValue
 * finds a key in a named section of a stream, and SfxIni::read combines both for the [Opzioni]
 * section of a file. Every test feeds literal text, so each expected value can be checked by hand.
 */
#include "install/SfxIni.h"

#include "TempDir.h"

#include <climits>
#include <gtest/gtest.h>
#include <sstream>

using namespace pb;
using namespace pb::install;

// One parameter row: the value text and the int that iniInteger must return when the fallback is
// 0.
struct IntegerCase {
    const char* text;
    int expected;
};

class IniInteger : public ::testing::TestWithParam<IntegerCase> {};

TEST_P(IniInteger, ReadsAsTheWindowsReaderDoes) {
    EXPECT_EQ(iniInteger(GetParam().text, 0), GetParam().expected) << GetParam().text;
}

// Hex may be written with 0x, 0X or a leading $, so "$1f" is 1*16+15 = 31 and "-$2" is -2.
// "$FFFFFFFF" wraps to -1 as a 32-bit pattern. "2147483648" and "$100000000" do not fit, so like
// any malformed text (a trailing letter, a lone prefix or sign, a dot, a blank between digits)
// they give the fallback 0. Blanks around a number are ignored.
INSTANTIATE_TEST_SUITE_P(
    Texts, IniInteger,
    ::testing::Values(IntegerCase{"1", 1}, IntegerCase{"3", 3}, IntegerCase{" 2 ", 2},
                      IntegerCase{"0x1", 1}, IntegerCase{"0X1A", 26}, IntegerCase{"$1", 1},
                      IntegerCase{"$1f", 31}, IntegerCase{"-5", -5}, IntegerCase{"+7", 7},
                      IntegerCase{"-$2", -2}, IntegerCase{"$FFFFFFFF", -1},
                      IntegerCase{"2147483647", INT_MAX}, IntegerCase{"-2147483648", INT_MIN},
                      IntegerCase{"2147483648", 0}, IntegerCase{"$100000000", 0},
                      IntegerCase{"", 0}, IntegerCase{"abc", 0}, IntegerCase{"1a", 0},
                      IntegerCase{"0x", 0}, IntegerCase{"$", 0}, IntegerCase{"-", 0},
                      IntegerCase{"1.0", 0}, IntegerCase{"0b1", 0}, IntegerCase{"1 2", 0}));

// A fallback other than 0 shows that bad text returns the caller's fallback, not a fixed zero.
TEST(IniInteger, OtherTextGivesTheDefault) {
    EXPECT_EQ(iniInteger("garbage", 7), 7);
    EXPECT_EQ(iniInteger("9", 7), 9);
}

TEST(IniValue, SectionAndKeyWithoutRegardToCaseFirstKeyWins) {
    std::istringstream in("\xEF\xBB\xBF[Altro]\r\n"
                          "Directory=\\NO\r\n"
                          "; Directory=\\COMMENT\r\n"
                          "  [ opzioni ]  \r\n"
                          "  directory =  \\DATI  \r\n"
                          "DIRECTORY=\\SECOND\r\n"
                          "Quoted=\"  spaced  \"\r\n"
                          "Empty=\r\n");
    // Each lookup reads a fresh stream made from the same text, so no lookup starts where an
    // earlier one stopped.
    const std::string text = in.str();
    auto value = [&](const char* key) {
        std::istringstream again(text);
        return iniValue(again, "Opzioni", key);
    };
    // The header matches despite its blanks and case, the commented line is skipped, and the first
    // matching key wins over DIRECTORY=\SECOND, with blanks around the value trimmed.
    EXPECT_EQ(value("Directory"), "\\DATI");
    // The double quotes around a value are stripped, but the blanks inside them are kept.
    EXPECT_EQ(value("quoted"), "  spaced  ");
    EXPECT_EQ(value("Empty"), "");
    EXPECT_EQ(value("TipoDirectory"), std::nullopt);
}

TEST(SfxIni, ReadsOpzioniAndDefaultsWhenMissing) {
    test::TempDir dir;
    // $2 goes through iniInteger's hex form, and the backslash in the Directory value is kept as
    // written.
    test::writeFile(dir / "SFX.INI", "[Opzioni]\nTipoDirectory=$2\nDirectory=D:\\PROG\n");
    const SfxIni ini = SfxIni::read(dir / "SFX.INI");
    EXPECT_EQ(ini.tipoDirectory, 2);
    EXPECT_EQ(ini.directory, "D:\\PROG");

    test::writeFile(dir / "other.ini", "[Opzioni]\nTipoDirectory=uno\n");
    const SfxIni other = SfxIni::read(dir / "other.ini");
    // A number that cannot be read falls back to 0, and a missing Directory key gives an empty
    // string.
    EXPECT_EQ(other.tipoDirectory, 0);
    EXPECT_EQ(other.directory, "");

    // A file that does not exist gives the same defaults instead of throwing.
    const SfxIni missing = SfxIni::read(dir / "missing.ini");
    EXPECT_EQ(missing.tipoDirectory, 0);
    EXPECT_EQ(missing.directory, "");
}
