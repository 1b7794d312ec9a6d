// The Windows programs' manifests and the installer PatchBaySetup.exe under wine.
// The installer runs silently in a wine prefix of its own, made afresh under the
// Windows build folder; what it leaves is read back with the registry tool and
// win_probe.exe (security descriptors, manifests) of the Windows build.

#include "ChildProcess.h"
#include "CtlRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

namespace pb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path kWinBuild = PB_WIN64_BUILD;
const fs::path kSetupExe = kWinBuild / "PatchBaySetup.exe";
const fs::path kProbeExe = kWinBuild / "tests/win_probe.exe";
const fs::path kDefaultIni = PB_SOURCE_DIR "/installer/PatchBay.ini";

const std::string kRunKey = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kUninstallKey =
    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PatchBay";

std::string winPath(const fs::path& path) {
    std::string s = "Z:" + path.string();
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

// Runs args detached from the test's pipes (what wine starts from it, its
// services, must hold none of the pipes CTest reads); its exit status, or -1
// (and the process killed) at the limit.
int runDetached(const std::vector<std::string>& args, std::chrono::seconds limit) {
    ChildProcess process({args, {}, {}, true});
    return process.wait(limit).value_or(-1);
}

CtlResult wine(const std::vector<std::string>& args, std::chrono::seconds limit = 120s) {
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProgram(argv, RunOptions{{}, false, false, limit});
}

// A value as `reg query` prints it, in the 64-bit or the 32-bit view; empty when
// the key or the value is missing.
std::string regValue(const std::string& key, const std::string& name, bool view32 = false) {
    std::vector<std::string> args{"reg", "query", key, "/v", name};
    if (view32)
        args.push_back("/reg:32");
    const CtlResult r = wine(args);
    if (r.exit != 0)
        return {};
    std::smatch m;
    const std::regex line("\\n\\s+" + std::regex_replace(name, std::regex(" "), "\\s") +
                          "\\s+REG_\\w+\\s+([^\\r\\n]*)");
    return std::regex_search(r.out, m, line) ? m[1].str() : std::string();
}

bool keyExists(const std::string& key, bool view32) {
    std::vector<std::string> args{"reg", "query", key};
    if (view32)
        args.push_back("/reg:32");
    return wine(args).exit == 0;
}

// Allow entries of an SDDL access list for one trustee: their rights.
std::vector<std::string> allowedRights(const std::string& sddl, const std::string& trustee) {
    std::vector<std::string> rights;
    const std::regex ace("\\(A;([^;]*);([^;]*);[^;]*;[^;]*;" + trustee + "\\)");
    for (std::sregex_iterator it(sddl.begin(), sddl.end(), ace), end; it != end; ++it)
        rights.push_back((*it)[2].str());
    return rights;
}

// Whether SDDL access rights let the holder write a registry key: all access,
// generic or key write, setting values, making subkeys, changing the access list.
bool grantsKeyWrite(const std::string& rights) {
    if (rights.starts_with("0x"))
        return (std::stoul(rights, nullptr, 16) & 0x500c0006u) != 0;
    for (std::size_t i = 0; i + 1 < rights.size(); i += 2)
        for (const char* right : {"KA", "KW", "GA", "GW", "WD", "WO"})
            if (rights.compare(i, 2, right) == 0)
                return true;
    return false;
}

// A wine prefix of the test's own, made afresh, its server kept running while
// the test runs (security descriptors of registry keys live in it) and ended after.
class FreshPrefix {
public:
    FreshPrefix() : path_(kWinBuild / "wine-install") {
        fs::remove_all(path_);
        ::setenv("WINEPREFIX", path_.c_str(), 1);
        ::setenv("WINEARCH", "win64", 1);
        ::setenv("WINEDEBUG", "-all", 1);
        // No desktop entries in the user's home for the shortcuts made here.
        ::setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winemenubuilder.exe=d", 1);
        booted_ = runDetached({"wineboot", "-i"}, 300s) == 0 &&
                  runDetached({"wineserver", "-w"}, 120s) == 0 &&
                  runDetached({"wineserver", "-p"}, 60s) == 0 &&
                  // Wine's services start with the first program: started here, without
                  // the pipes through which the tests read the programs' output.
                  runDetached({"wine", "cmd", "/c", "exit", "0"}, 120s) == 0;
    }
    ~FreshPrefix() { runDetached({"wineserver", "-k"}, 60s); }
    bool booted() const { return booted_; }
    fs::path drive(const std::string& windowsPath) const {
        std::string rest = windowsPath.substr(3); // after "C:\"
        std::replace(rest.begin(), rest.end(), '\\', '/');
        return path_ / "drive_c" / rest;
    }

private:
    fs::path path_;
    bool booted_ = false;
};

// The installer's command line as typed at a Windows prompt: /D= is last and
// unquoted, blanks included, so the folder goes in as separate words.
int runSetup(const std::string& folder = {}) {
    std::vector<std::string> args{winPath(kSetupExe), "/S"};
    if (!folder.empty()) {
        std::string word;
        std::istringstream words("/D=" + folder);
        while (words >> word)
            args.push_back(word);
    }
    const CtlResult r = wine(args, 300s);
    return r.exit;
}

int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port); // nothing listens there any more: connection refused
}

std::string manifestOf(const fs::path& program) {
    const CtlResult r = wine({winPath(kProbeExe), "manifest", winPath(program)});
    EXPECT_EQ(r.exit, 0) << program << ": " << r.err;
    return r.out;
}

void expectManifest(const std::string& text, const std::string& what) {
    SCOPED_TRACE(what);
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(text.c_str())) << text;
    const pugi::xml_node assembly = doc.child("assembly");
    ASSERT_TRUE(assembly);
    const pugi::xml_node level = assembly.child("trustInfo")
                                     .child("security")
                                     .child("requestedPrivileges")
                                     .child("requestedExecutionLevel");
    EXPECT_STREQ(level.attribute("level").value(), "asInvoker");
    EXPECT_STREQ(level.attribute("uiAccess").value(), "false");

    bool controls6 = false;
    for (pugi::xml_node dep : assembly.children("dependency")) {
        const pugi::xml_node id = dep.child("dependentAssembly").child("assemblyIdentity");
        const std::string name = id.attribute("name").value();
        if (name.ends_with(".Windows.Common-Controls") &&
            std::string(id.attribute("version").value()) == "6.0.0.0" &&
            std::string(id.attribute("type").value()) == "win32")
            controls6 = true;
    }
    EXPECT_TRUE(controls6) << "no dependency on common controls 6";

    const pugi::xml_node settings = assembly.child("application").child("windowsSettings");
    EXPECT_STREQ(settings.child_value("dpiAware"), "true/pm");
    const std::string awareness = settings.child_value("dpiAwareness");
    EXPECT_EQ(awareness.rfind("PerMonitorV2", 0), 0u) << awareness;

    // Windows 10 and 11 among the systems it was made for.
    bool win10 = false;
    for (pugi::xml_node os :
         assembly.child("compatibility").child("application").children("supportedOS"))
        win10 = win10 ||
                std::string(os.attribute("Id").value()) == "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}";
    EXPECT_TRUE(win10);
}

TEST(WineManifest, EveryProgramRunsAsInvokerWithCommonControls6AndPerMonitorDpi) {
    for (const char* program :
         {"src/winshell/PatchBay.exe", "src/cli/patchbayctl.exe", "tools/updateme/UPDATEME.EXE",
          "tests/wine_helper.exe", "tests/win_probe.exe", "tests/win32_tests.exe"})
        expectManifest(manifestOf(kWinBuild / program), program);
}

TEST(WineManifest, AProgramWithoutManifestIsReported) {
    // A library of the prefix carries no application manifest: the probe says so.
    const CtlResult r = wine({winPath(kProbeExe), "manifest", "C:\\windows\\system32\\reg.exe"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_NE(r.err.find("FindResourceW"), std::string::npos) << r.err;
}

TEST(WineInstaller, InstallsSilentlyStartsAndUninstallsInAFreshPrefix) {
    ASSERT_TRUE(fs::exists(kSetupExe)) << kSetupExe << ": run scripts/build-windows";
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "PatchBay.exe needs a display (xvfb-run)";
    FreshPrefix prefix;
    ASSERT_TRUE(prefix.booted());
    const std::string folder = "C:\\Programmi\\Patch Bay";
    const fs::path installed = prefix.drive(folder);

    {
        SCOPED_TRACE("a folder that holds other files is refused");
        const fs::path shared = prefix.drive("C:\\Condivisa");
        writeFile(shared / "altro.txt", "other");
        EXPECT_EQ(runSetup("C:\\Condivisa"), 2);
        EXPECT_FALSE(fs::exists(shared / "PatchBay.exe"));
        EXPECT_EQ(readFile(shared / "altro.txt"), "other");
        EXPECT_EQ(regValue(kRunKey, "Patch Bay"), "");
    }

    ASSERT_EQ(runSetup(folder), 0);
    {
        SCOPED_TRACE("files");
        for (const char* file :
             {"PatchBay.exe", "patchbayctl.exe", "UPDATEME.EXE", "Uninstall.exe"})
            EXPECT_TRUE(fs::is_regular_file(installed / file)) << file;
        EXPECT_EQ(readFile(installed / "PatchBay.ini"), readFile(kDefaultIni));
        expectManifest(manifestOf(installed / "PatchBay.exe"), "installed PatchBay.exe");
    }
    {
        SCOPED_TRACE("entries");
        EXPECT_EQ(regValue(kRunKey, "Patch Bay"), "\"" + folder + "\\PatchBay.exe\"");
        const fs::path link = prefix.drive("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\"
                                           "Programs\\Patch Bay\\Patch Bay.lnk");
        ASSERT_TRUE(fs::is_regular_file(link));
        EXPECT_NE(readFile(link).find("PatchBay.exe"), std::string::npos);
        EXPECT_EQ(regValue(kUninstallKey, "DisplayName"), "Patch Bay");
        EXPECT_EQ(regValue(kUninstallKey, "UninstallString"), "\"" + folder + "\\Uninstall.exe\"");
        EXPECT_EQ(regValue(kUninstallKey, "QuietUninstallString"),
                  "\"" + folder + "\\Uninstall.exe\" /S");
    }
    {
        SCOPED_TRACE("Patch Bay's key, and only it, is open to the Users group");
        const CtlResult own = wine({winPath(kProbeExe), "keysddl", "Software\\TIRVA\\PATCHBAY"});
        ASSERT_EQ(own.exit, 0) << own.err;
        const auto ownRights = allowedRights(own.out, "BU");
        EXPECT_EQ(ownRights, std::vector<std::string>{"KA"}) << own.out;
        EXPECT_TRUE(std::all_of(ownRights.begin(), ownRights.end(), grantsKeyWrite));
        const CtlResult root = wine({winPath(kProbeExe), "keysddl", "Software\\TIRVA"});
        ASSERT_EQ(root.exit, 0) << root.err;
        for (const std::string& rights : allowedRights(root.out, "BU"))
            EXPECT_FALSE(grantsKeyWrite(rights)) << root.out;
        // The program folder's access list: wine keeps no file access lists (it
        // shows one made from the Unix mode), so only the installer's own
        // success says that it was set.
        const CtlResult dir = wine({winPath(kProbeExe), "filesddl", folder});
        EXPECT_EQ(dir.exit, 0) << dir.err;
        std::cout << "program folder as wine shows it: " << dir.out;
    }
    {
        SCOPED_TRACE("the installed PatchBay.exe starts and registers its folder");
        ::setenv("PATCHBAY_SERVICE_URL", ("http://127.0.0.1:" + std::to_string(freePort())).c_str(),
                 1);
        ::setenv("PATCHBAY_DOWNLOAD_URL", ::getenv("PATCHBAY_SERVICE_URL"), 1);
        ::setenv("PATCHBAY_PROXY", "none", 1);
        ChildProcess program({{"wine", folder + "\\PatchBay.exe"}, {}, {}, true});
        const bool registered = waitUntil(
            [&] {
                return fs::exists(installed / "AggTable.dat") &&
                       regValue("HKLM\\Software\\TIRVA\\PATCHBAY", "ModPath", true) == folder;
            },
            120s);
        EXPECT_TRUE(registered);
        EXPECT_EQ(regValue("HKLM\\Software\\TIRVA\\PATCHBAY", "ModExeName", true), "PATCHBAY.EXE");

        SCOPED_TRACE("a second installation, while it runs, into the folder of the first, "
                     "keeps PatchBay.ini");
        writeFile(installed / "PatchBay.ini", "[Impostazioni]\nPATCHBAY_PROXY=none\n");
        const auto ctlSize = fs::file_size(installed / "patchbayctl.exe");
        writeFile(installed / "patchbayctl.exe", "damaged");
        EXPECT_EQ(runSetup(), 0); // no /D=: the folder of the first installation
        EXPECT_EQ(readFile(installed / "PatchBay.ini"), "[Impostazioni]\nPATCHBAY_PROXY=none\n");
        EXPECT_EQ(fs::file_size(installed / "patchbayctl.exe"), ctlSize);
        EXPECT_EQ(fs::file_size(installed / "PatchBay.exe"),
                  fs::file_size(kWinBuild / "installer-programs/PatchBay.exe"));
        // The running program was moved aside (wine, too, refuses to overwrite or
        // delete a running program's file) and goes at the next restart.
        EXPECT_TRUE(fs::exists(installed / "PatchBay.exe.old"));
        EXPECT_NE(regValue("HKLM\\System\\CurrentControlSet\\Control\\Session Manager",
                           "PendingFileRenameOperations")
                      .find("PatchBay.exe.old"),
                  std::string::npos);
        for (const char* file : {"patchbayctl.exe", "UPDATEME.EXE"})
            EXPECT_FALSE(fs::exists(installed / (std::string(file) + ".old"))) << file;
        EXPECT_FALSE(fs::exists(prefix.drive("C:\\Program Files\\Patch Bay")));
    }
    {
        SCOPED_TRACE("the uninstaller removes Patch Bay and leaves the modules' keys");
        ASSERT_EQ(wine({"reg", "add", "HKLM\\Software\\TIRVA\\KORDAX", "/v", "ModName", "/d",
                        "KORDAX", "/f", "/reg:32"})
                      .exit,
                  0);
        EXPECT_EQ(wine({folder + "\\Uninstall.exe", "/S"}).exit, 0);
        // The uninstaller goes on from a copy of itself after the first process ends.
        EXPECT_TRUE(waitUntil([&] { return !fs::exists(installed); }, 120s));
        EXPECT_EQ(regValue(kRunKey, "Patch Bay"), "");
        EXPECT_FALSE(fs::exists(
            prefix.drive("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Patch Bay")));
        EXPECT_FALSE(keyExists(kUninstallKey, false));
        EXPECT_FALSE(keyExists("HKLM\\Software\\TIRVA\\PATCHBAY", true));
        EXPECT_EQ(regValue("HKLM\\Software\\TIRVA\\KORDAX", "ModName", true), "KORDAX");
    }
}

} // namespace
} // namespace pb::test
