// The installation against the real core: the update check downloads real ZIP
// packages from patchbay-server into the work folder, then "Installa" unpacks them.

#include "../discovery/Workstation.h"
#include "RecordingView.h"
#include "ServerProcess.h"
#include "TestZip.h"
#include "platform/NamedLock.h"

#include <gtest/gtest.h>

namespace pb::test {
namespace {

using Row = std::vector<std::string>;
using Rig = CoreRig<RecordingView>;

std::vector<std::string> logAfter(const Rig& rig, std::size_t from) {
    const auto log = rig.ui.logLines();
    return {log.begin() + static_cast<std::ptrdiff_t>(std::min(from, log.size())), log.end()};
}

// Runs the check and installs the module of row.
struct Installed {
    std::size_t logBefore = 0;
    OpResult result = OpResult::Completed;
};
Installed checkAndInstall(Rig& rig, int row) {
    EXPECT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    Installed out;
    out.logBefore = rig.ui.logLines().size();
    out.result = rig.core.install(rig.core.nameAt(row));
    return out;
}

TEST(Installation, OrdinaryAndDatabasePackagesLandInTheModuleFolders) {
    Workstation ws;
    ws.addModule("KORDAX", "5.1.3.120");
    ws.offer("KORDAX", {"5.1", "3", "121", "KORDAX_BIN.UPD",
                        zipBytes(ws, {{"SFX.INI", sfxIni("1", "\\BIN"), std::nullopt},
                                      {"kordax.exe", "new program", 0755},
                                      {"lib\\x.dll", "library", std::nullopt}}),
                        ""});
    ws.offer("KORDAX", {"5.1", "3", "121", "KORDAX_DATABASX.upd",
                        zipBytes(ws, {{"SFX.INI", sfxIni("0", ""), std::nullopt},
                                      {"TABELLA.DAT", "table", std::nullopt}}),
                        ""});
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    const Installed run = checkAndInstall(rig, 1);

    ASSERT_EQ(run.result, OpResult::Completed);
    const fs::path bin = ws.modPath("KORDAX") / "BIN";
    EXPECT_EQ(readFile(bin / "kordax.exe"), "new program");
    EXPECT_EQ(readFile(bin / "lib" / "x.dll"), "library");
    EXPECT_TRUE(fs::exists(bin / "SFX.INI"));
    EXPECT_EQ(readFile(ws.dataPath("KORDAX") / "TABELLA.DAT"), "table");
    EXPECT_EQ(rig.row(1), (Row{"1", "KORDAX", "5.1.3.120", "Aggiornato", "5.1.3.121"}));
    EXPECT_EQ(logAfter(rig, run.logBefore),
              (std::vector<std::string>{
                  "Installazione aggiornamento KORDAX in corso...", "Versione installata:5.1.3.120",
                  "Installazione in corso...", "Installazione :KORDAX_BIN.ZIP",
                  "Installazione pacchetto eseguito", "Installazione in corso...",
                  "Installazione :KORDAX_DATABASX.ZIP", "Installazione pacchetto eseguito"}));
    for (const char* name : {"KORDAX_BIN.UPD", "KORDAX_BIN.ZIP", "KORDAX_DATABASX.upd",
                             "KORDAX_DATABASX.ZIP", "SFX.INI"})
        EXPECT_FALSE(fs::exists(ws.work() / name)) << name;
    EXPECT_EQ(rig.row(1)[4], "5.1.3.121");
    // The installation leaves the record to the next check.
    EXPECT_EQ(aggRecords(ws.program()).size(), 1u);
    EXPECT_TRUE(rig.view.buttonEnabled(Button::Check));
    EXPECT_TRUE(rig.view.messages().empty());
}

TEST(Installation, PackageWithoutSfxIniIsNotInstalled) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.0");
    ws.offer("ALFA", {"1.0", "0", "1", "ALFA.UPD",
                      zipBytes(ws, {{"alfa.bin", "content", std::nullopt}}), ""});
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    const Installed run = checkAndInstall(rig, 1);

    ASSERT_EQ(run.result, OpResult::Completed);
    EXPECT_EQ(rig.row(1), (Row{"0", "ALFA", "1.0.0.0", "Aggiornamento", "1.0.0.1"}));
    EXPECT_FALSE(fs::exists(ws.modPath("ALFA") / "alfa.bin"));
    EXPECT_FALSE(fs::exists(ws.work() / "ALFA.ZIP"));
    EXPECT_EQ(logAfter(rig, run.logBefore),
              (std::vector<std::string>{"Installazione aggiornamento ALFA in corso...",
                                        "Installazione in corso...", "Installazione :ALFA.ZIP",
                                        "Installazione pacchetto eseguito"}));
}

struct RunningCase {
    const char* module;
    const char* lock;
};

class RunningModule : public ::testing::TestWithParam<RunningCase> {};

TEST_P(RunningModule, IsRefusedAndNothingHappens) {
    const RunningCase c = GetParam();
    Workstation ws;
    ws.addModule(c.module, "1.0.0.0");
    ws.offer(c.module, {"1.0", "0", "1", "P.UPD",
                        zipBytes(ws, {{"SFX.INI", sfxIni("0", ""), std::nullopt}}), ""});
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());
    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    const auto logBefore = rig.ui.logLines();
    const auto eventsBefore = rig.view.events().size();

    auto held = platform::NamedLock::tryAcquire(ws.lockDir(), c.lock);
    ASSERT_EQ(held.status, platform::LockStatus::Acquired) << held.reason;
    EXPECT_EQ(rig.core.install(rig.core.nameAt(1)), OpResult::ModuleRunning);

    EXPECT_EQ(rig.view.messages(),
              (std::vector<std::string>{std::string("Programma ") + c.module +
                                        " in esecuzione impossibile eseguire l'installazione."}));
    EXPECT_EQ(rig.ui.logLines(), logBefore);
    EXPECT_EQ(rig.row(1)[3], "Aggiornamento");
    EXPECT_TRUE(fs::exists(ws.work() / "P.UPD"));
    // Nothing but the message reached the view.
    EXPECT_EQ(rig.view.events().size(), eventsBefore + 1);

    // Once the module has ended, the installation runs.
    held.lock->release();
    EXPECT_EQ(rig.core.install(rig.core.nameAt(1)), OpResult::Completed);
    EXPECT_EQ(rig.row(1)[3], "Aggiornato");
}

INSTANTIATE_TEST_SUITE_P(Installation, RunningModule,
                         ::testing::Values(RunningCase{"KORDAX", "MainKordAX"},
                                           RunningCase{"KORDUV", "MainKordUV"},
                                           RunningCase{"ALFA", "ALFAMUTEX"}),
                         [](const auto& info) { return std::string(info.param.module); });

TEST(Installation, MissingPackageLeavesTheRowToUpdate) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.0");
    for (const char* name : {"P1.UPD", "P2.UPD", "P3.UPD"})
        ws.offer("ALFA", {"1.0", "0", "1", name,
                          zipBytes(ws, {{"SFX.INI", sfxIni("0", ""), std::nullopt},
                                        {std::string(name) + ".txt", name, std::nullopt}}),
                          ""});
    ws.setModule("ALFA", "offer", "all");
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());
    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    fs::remove(ws.work() / "P2.UPD");

    ASSERT_EQ(rig.core.install(rig.core.nameAt(1)), OpResult::Completed);

    EXPECT_TRUE(fs::exists(ws.modPath("ALFA") / "P1.UPD.txt"));
    EXPECT_FALSE(fs::exists(ws.modPath("ALFA") / "P2.UPD.txt"));
    EXPECT_TRUE(fs::exists(ws.modPath("ALFA") / "P3.UPD.txt"));
    EXPECT_EQ(rig.row(1), (Row{"0", "ALFA", "1.0.0.0", "Aggiornamento", "1.0.0.1"}));
}

class UnsafeEntry : public ::testing::TestWithParam<std::string> {};

TEST_P(UnsafeEntry, IsNeverWrittenAndThePackageIsNotInstalled) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.0");
    const fs::path folder = ws.modPath("ALFA") / "BIN";
    writeFile(folder / "good.txt", "old");
    std::string name = GetParam();
    if (name == "<absolute>")
        name = (ws.root() / "absolute-evil").string();
    ws.offer("ALFA", {"1.0", "0", "1", "EVIL.UPD",
                      zipBytes(ws, {{"SFX.INI", sfxIni("1", "\\BIN"), std::nullopt},
                                    {"good.txt", "new", std::nullopt},
                                    {name, "evil", std::nullopt}}),
                      ""});
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    const Installed run = checkAndInstall(rig, 1);

    ASSERT_EQ(run.result, OpResult::Completed);
    EXPECT_EQ(readFile(folder / "good.txt"), "old");
    for (const auto& entry : fs::recursive_directory_iterator(ws.root()))
        EXPECT_EQ(entry.path().filename().string().find("evil"), std::string::npos) << entry.path();
    EXPECT_EQ(rig.row(1), (Row{"0", "ALFA", "1.0.0.0", "Aggiornamento", "1.0.0.1"}));
    const auto log = logAfter(rig, run.logBefore);
    EXPECT_NE(
        std::find(log.begin(), log.end(), "Errore durante la scompattazione dell'aggiornamento"),
        log.end());
}

INSTANTIATE_TEST_SUITE_P(Installation, UnsafeEntry,
                         ::testing::Values("../evil", "..\\..\\evil", "sub/../../evil",
                                           "<absolute>"),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(Installation, NothingNewerOfferedInstallsNothing) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.0");
    ws.offer("ALFA", {"1.0", "0", "1", "P.UPD",
                      zipBytes(ws, {{"SFX.INI", sfxIni("0", ""), std::nullopt},
                                    {"p.txt", "p", std::nullopt}}),
                      ""});
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());
    ASSERT_EQ(rig.core.checkForUpdates(), OpResult::Completed);
    // Meanwhile the service stops offering it.
    ws.setModule("ALFA", "outcome", "01");

    ASSERT_EQ(rig.core.install(rig.core.nameAt(1)), OpResult::Completed);

    EXPECT_FALSE(fs::exists(ws.modPath("ALFA") / "p.txt"));
    EXPECT_TRUE(fs::exists(ws.work() / "P.UPD"));
    EXPECT_EQ(rig.row(1)[3], "Aggiornamento");
    EXPECT_TRUE(rig.view.buttonEnabled(Button::Check));
}

TEST(Installation, PackageThatIsNoArchiveEndsItWithItsError) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.0");
    ws.offer("ALFA", {"1.0", "0", "1", "P1.UPD",
                      zipBytes(ws, {{"SFX.INI", sfxIni("0", ""), std::nullopt},
                                    {"p1.txt", "p1", std::nullopt}}),
                      ""});
    ws.offer("ALFA", {"1.0", "0", "1", "P2.UPD", std::string("this is not a zip file"), ""});
    ws.setModule("ALFA", "offer", "all");
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    const Installed run = checkAndInstall(rig, 1);

    EXPECT_EQ(run.result, OpResult::EndedEarly);
    EXPECT_EQ(rig.view.messages().size(), 1u);
    EXPECT_TRUE(fs::exists(ws.modPath("ALFA") / "p1.txt")); // installed before the error
    EXPECT_EQ(rig.row(1)[3], "Aggiornamento");
}

TEST(Installation, AnswerOfMoreThan255Rows) {
    Workstation ws;
    ws.addModule("ALFA", "1.0.0.0");
    constexpr int kPackages = 300;
    for (int i = 0; i < kPackages; ++i) {
        const std::string n = std::to_string(i);
        ws.offer("ALFA", {"1.0", "0", std::to_string(i + 1), "P" + n + ".UPD",
                          zipBytes(ws, {{"SFX.INI", sfxIni("0", ""), std::nullopt},
                                        {"f" + n + ".txt", n, std::nullopt}}),
                          ""});
    }
    ws.setModule("ALFA", "offer", "all");
    ServerProcess server(ws.catalog());
    Rig rig(ws, server.url());

    const Installed run = checkAndInstall(rig, 1);

    ASSERT_EQ(run.result, OpResult::Completed);
    for (int i = 0; i < kPackages; ++i)
        ASSERT_EQ(readFile(ws.modPath("ALFA") / ("f" + std::to_string(i) + ".txt")),
                  std::to_string(i));
    EXPECT_EQ(rig.row(1), (Row{"1", "ALFA", "1.0.0.0", "Aggiornato", "1.0.0.300"}));
}

} // namespace
} // namespace pb::test
