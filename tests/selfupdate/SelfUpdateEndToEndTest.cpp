// The self-update end to end: the built tray program, in an older version made
// by rewriting the version note of a copy, replaces itself through the built
// UPDATEME.EXE with a newer copy published on patchbay-server. No display: the
// program runs on the offscreen platform.
#include "ChildProcess.h"
#include "FixtureServer.h"
#include "Package.h"
#include "ServerProcess.h"
#include "TempDir.h"
#include "TestPaths.h"
#include "VersionedProgram.h"

#include "platform/FileVersion.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr FileVersion kOld{1, 0, 2, 15};
constexpr FileVersion kNew{1, 0, 3, 27};

// Processes whose executable is file (the copies this test started, directly
// or through UPDATEME.EXE).
std::vector<pid_t> processesOf(const fs::path& file) {
    std::vector<pid_t> found;
    const fs::path wanted = fs::weakly_canonical(file);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        char target[4096] = {};
        const auto n = ::readlink((entry.path() / "exe").c_str(), target, sizeof target - 1);
        if (n > 0 && fs::path(std::string(target, static_cast<std::size_t>(n))) == wanted)
            found.push_back(static_cast<pid_t>(std::stoi(name)));
    }
    return found;
}

// The program started with env ("NAME=value") as its whole environment and
// its output appended to output; killed and waited for when the object goes,
// if still running.
class Child : public ChildProcess {
public:
    Child(const fs::path& program, const std::vector<std::string>& env, const fs::path& output)
        : ChildProcess(options(program, env, output)) {}

    bool started() const { return pid() > 0; }
    // The exit status once it has ended within limit; nullopt while it runs.
    std::optional<int> waitForEnd(std::chrono::milliseconds limit) { return wait(limit); }

private:
    static Options options(const fs::path& program, const std::vector<std::string>& env,
                           const fs::path& output) {
        Options o({program.string()}, {}, {}, true);
        for (const auto& entry : env) {
            const auto equals = entry.find('=');
            o.env.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
        }
        o.onlyGivenEnvironment = true;
        o.output = output;
        return o;
    }
};

class SelfUpdateEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(kPatchbay).empty())
            GTEST_SKIP() << "the tray program is not built";
        fs::create_directories(program);
        ASSERT_TRUE(copyWithVersion(kPatchbay, program / "patchbay", kOld));
        fs::copy_file(kUpdateme, program / "UPDATEME.EXE");
    }
    void TearDown() override {
        // A copy started by UPDATEME.EXE is not our child: end it by its id.
        for (const pid_t pid : processesOf(program / "patchbay"))
            ::kill(pid, SIGKILL);
        waitUntil([&] { return processesOf(program / "patchbay").empty(); }, 10s);
    }

    std::vector<std::string> environment(const std::string& downloadUrl) const {
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "PATCHBAY_", 9) != 0 && std::strncmp(*e, "QT_QPA_", 7) != 0)
                env.emplace_back(*e);
        const std::string nowhere =
            "http://127.0.0.1:" + std::to_string(FixtureServer::refusedPort());
        env.push_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("PATCHBAY_DOWNLOAD_URL=" + downloadUrl);
        env.push_back("PATCHBAY_SERVICE_URL=" + nowhere);
        env.push_back("PATCHBAY_REGISTRY=" + (root / "registry").string());
        env.push_back("PATCHBAY_LOCK_DIR=" + (root / "locks").string());
        return env;
    }

    void publishNote(const std::string& note) {
        writeFile(catalog / "DOWNLOAD/AGGIORNAMENTO/PATCHBAY/UPDATE.TXT", note);
    }
    fs::path packageOnServer() const { return catalog / "DOWNLOAD/AGGIORNAMENTO/PATCHBAY/PB.UPD"; }

    std::string registered(const std::string& value) const {
        const auto registry = platform::makeRegistry(root / "registry");
        const auto key = registry->openKey("\\Software\\TIRVA\\PATCHBAY", false);
        return key ? key->readString(value) : std::string();
    }
    std::string output() const {
        std::error_code ec;
        return fs::exists(root / "output.txt", ec) ? readFile(root / "output.txt") : "";
    }
    std::string updatemeLog() const {
        std::error_code ec;
        return fs::exists(program / "UPDATEME.LOG", ec) ? readFile(program / "UPDATEME.LOG") : "";
    }

    TempDir root;
    fs::path program = root / "Programmi Tirva" / "Patch Bay";
    fs::path catalog = root / "catalog";
};

TEST_F(SelfUpdateEndToEnd, OlderProgramIsReplacedByTheNewerOneWhichRegistersItself) {
    const fs::path newer = root / "build" / "NewPatchBay.exe";
    fs::create_directories(newer.parent_path());
    ASSERT_TRUE(copyWithVersion(kPatchbay, newer, kNew));
    publishNote("1.0.3.27\r\nPB.UPD\r\n");
    writePackage(packageOnServer(), {{"SFX.INI", "[Opzioni]\r\nTipoDirectory=0\r\n"},
                                     {"NewPatchBay.exe", readFile(newer)}});
    ServerProcess server(catalog);

    Child old(program / "patchbay", environment(server.url()), root / "output.txt");
    ASSERT_TRUE(old.started());

    // The old program hands over and ends without showing its window.
    const auto status = old.waitForEnd(60s);
    ASSERT_TRUE(status) << "the old program did not end\n" << output();
    EXPECT_EQ(*status, 0) << output();
    // The package was fetched into the work folder and unpacked (SFX.INI came
    // with it), then deleted.
    EXPECT_TRUE(fs::exists(program / "SFX.INI"));
    EXPECT_FALSE(fs::exists(program / "TEMP/PB.UPD"));
    EXPECT_FALSE(fs::exists(program / "TEMP/PB.ZIP"));

    // The new program started and registered its own version.
    ASSERT_TRUE(waitUntil([&] { return registered("ModBuild") == "27"; }, 60s))
        << "ModBuild " << registered("ModBuild") << "\n"
        << output() << updatemeLog();
    EXPECT_EQ(registered("ModVer"), "1.0");
    EXPECT_EQ(registered("ModRelease"), "3");
    EXPECT_EQ(registered("ModExeName"), "PATCHBAY");

    // UPDATEME.EXE put it in place under the program's own name.
    EXPECT_EQ(platform::readFileVersion(program / "patchbay"), kNew);
    EXPECT_FALSE(fs::exists(program / "NewPatchBay.exe"));
    EXPECT_NE(updatemeLog().find("NewPatchBay.exe"), std::string::npos) << updatemeLog();
    EXPECT_EQ(processesOf(program / "patchbay").size(), 1u);
}

TEST_F(SelfUpdateEndToEnd, NoteWithTheSameVersionDownloadsNothing) {
    FixtureServer server;
    server.answer("/DOWNLOAD/AGGIORNAMENTO/PATCHBAY/UPDATE.TXT", 200, "1.0.2.15\r\nPB.UPD\r\n",
                  "text/plain");
    server.answer("/DOWNLOAD/AGGIORNAMENTO/PATCHBAY/PB.UPD", 200, "package", "application/zip");

    Child running(program / "patchbay", environment(server.url()), root / "output.txt");
    ASSERT_TRUE(running.started());

    // The local table is the last step of the start-up.
    ASSERT_TRUE(waitUntil([&] { return fs::exists(program / "AggTable.dat"); }, 60s)) << output();
    EXPECT_FALSE(running.waitForEnd(0ms)) << "the program ended\n" << output();

    std::vector<std::string> paths;
    for (const auto& r : server.requests())
        paths.push_back(r.path);
    EXPECT_EQ(paths, std::vector<std::string>{"/DOWNLOAD/AGGIORNAMENTO/PATCHBAY/UPDATE.TXT"});
    EXPECT_FALSE(fs::exists(program / "TEMP/UPDATE.TXT"));
    EXPECT_FALSE(fs::exists(program / "TEMP/PB.UPD"));
    EXPECT_EQ(registered("ModBuild"), "15");
    EXPECT_FALSE(fs::exists(program / "UPDATEME.LOG"));
}

TEST_F(SelfUpdateEndToEnd, PackageWithoutSfxIniStaysAndTheHandOffStillHappens) {
    publishNote("1.0.3.27\nPB.UPD\n");
    writePackage(packageOnServer(), {{"NewPatchBay.exe", "not extracted"}});
    ServerProcess server(catalog);

    Child old(program / "patchbay", environment(server.url()), root / "output.txt");
    ASSERT_TRUE(old.started());

    const auto status = old.waitForEnd(60s);
    ASSERT_TRUE(status) << "the old program did not end\n" << output();
    EXPECT_EQ(*status, 0) << output();
    EXPECT_TRUE(fs::exists(program / "TEMP/PB.ZIP"));
    EXPECT_FALSE(fs::exists(program / "NewPatchBay.exe"));

    // UPDATEME.EXE was started, found no new executable and started nothing.
    ASSERT_TRUE(waitUntil(
        [&] { return updatemeLog().find("non viene riavviato") != std::string::npos; }, 60s))
        << updatemeLog() << output();
    EXPECT_EQ(platform::readFileVersion(program / "patchbay"), kOld);
    EXPECT_TRUE(processesOf(program / "patchbay").empty());
}

} // namespace
} // namespace pb::test
