/*
 * Checks how Settings::load picks each value: from the environment function it is given, else from
 * the [Impostazioni] section of the ini file in the given folder, else a built-in default. It also
 * checks that malformed numbers, an unreadable ini and a byte order mark do not stop loading.
 */
#include "platform/Settings.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <map>

using namespace pb;
using pb::test::TempDir;

namespace {
// Builds a Getenv that looks names up only in the map it captured by value, so a test never sees a
// variable of the real process environment.
Settings::Getenv envOf(std::map<std::string, std::string> vars) {
    return [vars](const std::string& name) -> std::optional<std::string> {
        if (auto it = vars.find(name); it != vars.end())
            return it->second;
        return std::nullopt;
    };
}
} // namespace

// With an empty folder and no variables, every value is the default; lockDir is only required to
// be set.
TEST(Settings, DefaultsWithoutIniOrEnvironment) {
    TempDir dir;
    const auto s = Settings::load(dir.path(), envOf({}));
    EXPECT_EQ(s.serviceUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(s.downloadUrl, "http://127.0.0.1:8080");
    EXPECT_EQ(s.vendorUrl, "https://www.example.com/");
    EXPECT_EQ(s.tablePassword, "Lobrec;58203");
    EXPECT_EQ(s.registryRoot, "/var/lib/tirva/registry");
    EXPECT_EQ(s.receiveTimeoutMs, 60000);
    EXPECT_FALSE(s.lockDir.empty());
}

TEST(Settings, EnvironmentWinsOverIniWhichWinsOverDefault) {
    TempDir dir;
    // Only keys inside [Impostazioni] count, so the vendor URL under [Altro] is ignored. LF and
    // CRLF endings mix, blanks around key and value are trimmed, and comment lines, lines without
    // '=' and lines with an empty key are skipped.
    pb::test::writeFile(dir / "PatchBay.ini", "[Altro]\nPATCHBAY_VENDOR_URL=http://wrong/\n"
                                              "[Impostazioni]\r\n"
                                              "PATCHBAY_SERVICE_URL=http://ini:1\r\n"
                                              "PATCHBAY_DOWNLOAD_URL = http://ini:2 \r\n"
                                              "; a comment\n"
                                              "garbage line without equals\n"
                                              "=no key\n"
                                              "PATCHBAY_RECEIVE_TIMEOUT_MS=abc\n"
                                              "PATCHBAY_REGISTRY=/srv/reg\n");
    // The service URL is set both here and in the ini, and the environment value wins; the
    // download URL and the registry come from the ini.
    const auto s = Settings::load(dir.path(), envOf({{"PATCHBAY_SERVICE_URL", "http://env:3"}}));
    EXPECT_EQ(s.serviceUrl, "http://env:3");
    EXPECT_EQ(s.downloadUrl, "http://ini:2");
    EXPECT_EQ(s.vendorUrl, "https://www.example.com/");
    EXPECT_EQ(s.registryRoot, "/srv/reg");
    EXPECT_EQ(s.receiveTimeoutMs, 60000) << "a malformed number keeps the default";
}

TEST(Settings, ReceiveTimeoutFromEnvironment) {
    TempDir dir;
    EXPECT_EQ(Settings::load(dir.path(), envOf({{"PATCHBAY_RECEIVE_TIMEOUT_MS", "1500"}}))
                  .receiveTimeoutMs,
              1500);
    // A negative timeout is refused like a malformed one, which leaves 60000.
    EXPECT_EQ(
        Settings::load(dir.path(), envOf({{"PATCHBAY_RECEIVE_TIMEOUT_MS", "-5"}})).receiveTimeoutMs,
        60000);
}

// A directory in the ini's place cannot be read as a file, and loading falls back to the defaults
// instead of failing.
TEST(Settings, UnreadableIniIsIgnored) {
    TempDir dir;
    std::filesystem::create_directory(dir / "PatchBay.ini"); // a folder, not a file
    const auto s = Settings::load(dir.path(), envOf({}));
    EXPECT_EQ(s.serviceUrl, "http://127.0.0.1:8080");
}

TEST(Settings, IniSavedWithAByteOrderMarkIsRead) {
    TempDir dir;
    // The UTF-8 byte order mark before the first section header does not hide that header.
    pb::test::writeFile(dir / "PatchBay.ini",
                        "\xEF\xBB\xBF[Impostazioni]\r\nPATCHBAY_SERVICE_URL=http://ini:1\r\n");
    EXPECT_EQ(Settings::load(dir.path(), envOf({})).serviceUrl, "http://ini:1");
}
