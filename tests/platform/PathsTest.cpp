/*
 * Checks the path helpers used for names that come from outside: case-insensitive lookup in a
 * folder, turning relative backslash paths into native ones, and case folding limited to ASCII.
 */
#include "platform/Paths.h"
#include "platform/Error.h"

#include "TempDir.h"

#include <gtest/gtest.h>

using namespace pb;

TEST(Paths, FindNoCasePrefersExactThenAnySpelling) {
    test::TempDir dir;
    test::writeFile(dir / "DirData.dat", "x");
    // A lookup in any spelling returns the file as it is actually spelled on disk. A missing name
    // or a missing folder gives an empty result.
    EXPECT_EQ(platform::findNoCase(dir.path(), "DIRDATA.DAT"), dir / "DirData.dat");
    EXPECT_EQ(platform::findNoCase(dir.path(), "DirData.dat"), dir / "DirData.dat");
    EXPECT_FALSE(platform::findNoCase(dir.path(), "DATIAZIENDALI.DAT"));
    EXPECT_FALSE(platform::findNoCase(dir / "missing", "x"));
}

TEST(Paths, OutsidePathsBecomeNativeOrAreRefused) {
    EXPECT_EQ(platform::fromOutsidePath("kord\\bin\\a.exe"),
              std::filesystem::path("kord/bin/a.exe"));
    // A drive path, a rooted backslash path and an absolute native path are each refused with
    // Error.
    EXPECT_THROW(platform::fromOutsidePath("D:\\PROG"), Error);
    EXPECT_THROW(platform::fromOutsidePath("\\abs\\x"), Error);
    EXPECT_THROW(platform::fromOutsidePath("/abs/x"), Error);
}

TEST(Paths, UpperAsciiTouchesOnlyAtoZ) {
    // Only a to z are changed. The bytes of the accented letter pass through untouched.
    EXPECT_EQ(platform::upperAscii("patchbay-è.exe"), "PATCHBAY-è.EXE");
    EXPECT_TRUE(platform::equalsNoCase("Sfx.Ini", "SFX.INI"));
    EXPECT_FALSE(platform::equalsNoCase("SFX.INI", "SFX.IN"));
}
