/*
 * Tests StagedInstall, which collects files and folders for a destination and makes them appear
 * only on commit, and entryRelativePath, which turns an archive entry name into a relative path or
 * throws Error. Content is given as a Producer that pushes bytes into a Sink. After a commit, a
 * destruction or a failure, leftovers scans the tree so each test can check that no staging file
 * remains. The link tests build real symbolic links inside a TempDir to show which links are
 * followed and which are replaced.
 */
#include "install/StagedInstall.h"

#include "platform/Error.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace pb;
using namespace pb::install;

namespace {

// Wraps fixed text as a Producer that hands the whole string to the sink in one call. The lambda
// captures content by value, so it outlives the caller's argument.
StagedInstall::Producer text(const std::string& content) {
    return [content](const StagedInstall::Sink& sink) { sink(content.data(), content.size()); };
}

// Names of the install's own temporary files left in a tree.
std::vector<std::string> leftovers(const fs::path& root) {
    std::vector<std::string> found;
    // rfind starting at position 0 can only match at the start, so this is a prefix test on the
    // file name.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().filename().string().rfind(".pb-", 0) == 0)
            found.push_back(e.path().string());
    return found;
}

} // namespace

struct NameCase {
    const char* entry;
    const char* relative; // nullptr: refused
};

class EntryName : public ::testing::TestWithParam<NameCase> {};

TEST_P(EntryName, StaysInsideItsFolder) {
    const NameCase& c = GetParam();
    if (c.relative)
        EXPECT_EQ(entryRelativePath(c.entry), fs::path(c.relative)) << c.entry;
    else
        EXPECT_THROW(entryRelativePath(c.entry), Error) << c.entry;
}

// Backslashes count as separators, "." parts and repeated separators drop out, and a trailing
// separator leaves just the folder name. ".." is refused only as a whole part, so "a..b/..c"
// passes, and "a/.." is refused even though it ends inside the folder. Absolute forms are refused
// too: either separator at the start, or a drive letter with or without a backslash.
INSTANTIATE_TEST_SUITE_P(
    Names, EntryName,
    ::testing::Values(NameCase{"a.txt", "a.txt"}, NameCase{"sub/b.txt", "sub/b.txt"},
                      NameCase{"sub\\b.txt", "sub/b.txt"}, NameCase{"./x//y/./z", "x/y/z"},
                      NameCase{"dir/", "dir"}, NameCase{"dir\\", "dir"},
                      NameCase{"a..b/..c", "a..b/..c"}, NameCase{"../evil", nullptr},
                      NameCase{"..", nullptr}, NameCase{"a/../../b", nullptr},
                      NameCase{"a\\..\\..\\b", nullptr}, NameCase{"a/..", nullptr},
                      NameCase{"/tmp/x", nullptr}, NameCase{"\\tmp\\x", nullptr},
                      NameCase{"C:\\x", nullptr}, NameCase{"c:x", nullptr}));

TEST(StagedInstall, NothingVisibleUntilCommitThenEverythingInPlace) {
    test::TempDir dir;
    test::writeFile(dir / "dest/old.txt", "old");
    {
        StagedInstall staged;
        staged.addFile(dir / "dest", "old.txt", std::nullopt, text("new"));
        staged.addFile(dir / "dest", "sub/new.txt", std::nullopt, text("fresh"));
        // Before commit the old file still holds its old content, and the new subfolder does not
        // exist yet.
        EXPECT_EQ(test::readFile(dir / "dest/old.txt"), "old");
        EXPECT_FALSE(fs::exists(dir / "dest/sub/new.txt"));
        staged.commit();
    }
    EXPECT_EQ(test::readFile(dir / "dest/old.txt"), "new");
    EXPECT_EQ(test::readFile(dir / "dest/sub/new.txt"), "fresh");
    // A commit leaves no staging file anywhere under the temporary root.
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(StagedInstall, DestroyedWithoutCommitLeavesNoTrace) {
    test::TempDir dir;
    test::writeFile(dir / "dest/old.txt", "old");
    {
        StagedInstall staged;
        staged.addFile(dir / "dest", "old.txt", std::nullopt, text("new"));
        staged.addFile(dir / "dest", "deep/er/new.txt", std::nullopt, text("fresh"));
        staged.addDirectory(dir / "dest", "empty", std::nullopt);
    }
    // Leaving the scope without commit must undo everything: the old content stays, and the nested
    // folders made for deep/er/new.txt and the empty folder are gone.
    EXPECT_EQ(test::readFile(dir / "dest/old.txt"), "old");
    EXPECT_FALSE(fs::exists(dir / "dest/deep"));
    EXPECT_FALSE(fs::exists(dir / "dest/empty"));
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(StagedInstall, ProducerFailureLeavesNoHalfFile) {
    test::TempDir dir;
    StagedInstall staged;
    // The producer writes part of the data and then throws. The exception reaches the caller
    // unchanged, and no partial file may appear under the final name.
    EXPECT_THROW(staged.addFile(dir / "dest", "half.txt", std::nullopt,
                                [](const StagedInstall::Sink& sink) {
                                    sink("abc", 3);
                                    throw std::runtime_error("broken");
                                }),
                 std::runtime_error);
    EXPECT_FALSE(fs::exists(dir / "dest/half.txt"));
}

TEST(StagedInstall, SameNameTwiceLaterWins) {
    test::TempDir dir;
    StagedInstall staged;
    staged.addFile(dir / "dest", "a.txt", std::nullopt, text("first"));
    // "./a.txt" normalizes to the same path as "a.txt", so the second addFile replaces the first
    // entry instead of failing.
    staged.addFile(dir / "dest", "./a.txt", std::nullopt, text("second"));
    staged.commit();
    EXPECT_EQ(test::readFile(dir / "dest/a.txt"), "second");
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

TEST(StagedInstall, FolderLinkLeadingOutsideIsRefused) {
    test::TempDir dir;
    fs::create_directories(dir / "dest");
    fs::create_directories(dir / "outside");
    fs::create_directory_symlink(dir / "outside", dir / "dest/link");
    fs::create_directory_symlink(dir / "dest", dir / "dest/self");
    StagedInstall staged;
    // Both a file directly under link and one needing a new folder under it are refused, because
    // link resolves outside dest.
    EXPECT_THROW(staged.addFile(dir / "dest", "link/x.txt", std::nullopt, text("x")), Error);
    EXPECT_THROW(staged.addFile(dir / "dest", "link/new/x.txt", std::nullopt, text("x")), Error);
    // A link that stays inside is followed.
    staged.addFile(dir / "dest", "self/y.txt", std::nullopt, text("y"));
    staged.commit();
    // Nothing was written through the outside link, and y.txt reached dest itself by way of self.
    EXPECT_TRUE(fs::is_empty(dir / "outside"));
    EXPECT_EQ(test::readFile(dir / "dest/y.txt"), "y");
}

TEST(StagedInstall, FileLinkIsReplacedNotFollowed) {
    test::TempDir dir;
    test::writeFile(dir / "outside/secret", "secret");
    fs::create_directories(dir / "dest");
    fs::create_symlink(dir / "outside/secret", dir / "dest/file.txt");
    StagedInstall staged;
    // file.txt is a link to a file outside dest. Commit must replace the link itself with a
    // regular file and leave the link's target untouched.
    staged.addFile(dir / "dest", "file.txt", std::nullopt, text("new"));
    staged.commit();
    EXPECT_FALSE(fs::is_symlink(dir / "dest/file.txt"));
    EXPECT_EQ(test::readFile(dir / "dest/file.txt"), "new");
    EXPECT_EQ(test::readFile(dir / "outside/secret"), "secret");
}
