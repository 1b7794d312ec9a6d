// The Win32 backends of the platform layer, on the system they are made for
// (run under wine here): the registry's 32-bit view, named mutexes, the
// per-path guard's section, process start and the version resource.

#include "platform/CommandLine.h"
#include "platform/FileVersion.h"
#include "platform/InstanceGuard.h"
#include "platform/NamedLock.h"
#include "platform/Paths.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include "TempDir.h"
#include "Wait.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace pb::test {
namespace {

namespace fs = std::filesystem;

// The name is followed by the process id and the tick count, so different processes and later runs
// get different registry keys and lock names.
std::string uniqueName(const char* what) {
    return std::string(what) + std::to_string(::GetCurrentProcessId()) + "_" +
           std::to_string(::GetTickCount64());
}

// Reads a string value in the 64-bit view of HKLM\<path>, as another program would.
std::optional<std::wstring> read64(const std::wstring& path, const std::wstring& name) {
    // KEY_WOW64_64KEY opens the 64-bit view directly, bypassing the redirection a 32-bit process
    // would get.
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) !=
        ERROR_SUCCESS)
        return std::nullopt;
    wchar_t buffer[256];
    // size is in bytes on entry and on return.
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LSTATUS rc = ::RegQueryValueExW(key, name.c_str(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(buffer), &size);
    ::RegCloseKey(key);
    if (rc != ERROR_SUCCESS || type != REG_SZ)
        return std::nullopt;
    // The size returned includes the terminating null, so one character is dropped. For example,
    // 16 bytes give seven characters.
    return std::wstring(buffer, size / sizeof(wchar_t) - 1);
}

TEST(Win32Registry, WritesAndReadsTheThirtyTwoBitView) {
    const std::string module = uniqueName("REGTEST");
    auto registry = platform::makeRegistry({});
    {
        // The inner scope closes the key before it is opened again.
        auto key = registry->openKey("\\Software\\TIRVA\\" + module, true);
        ASSERT_TRUE(key);
        key->writeString("ModName", "Modulo di prova");
        key->setValue("Count", platform::RegValue{platform::RegValue::Type::Dword, {}, 10, {}, 0});
    }
    // This is opened again in lower case, and the value name is read as "MODNAME", so key and
    // value names must match regardless of case.
    auto again = registry->openKey("\\software\\tirva\\" + module, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->readString("MODNAME"), "Modulo di prova");
    EXPECT_EQ(again->value("Count")->dword, 10u);
    // A missing value reads as an empty string.
    EXPECT_EQ(again->readString("Missing"), "");

    const std::wstring wide(module.begin(), module.end());
    // The value lands under WOW6432Node in the 64-bit view and not under the plain path, which
    // shows the writes go to the 32-bit view.
    EXPECT_EQ(read64(L"Software\\WOW6432Node\\TIRVA\\" + wide, L"ModName"), L"Modulo di prova");
    EXPECT_EQ(read64(L"Software\\TIRVA\\" + wide, L"ModName"), std::nullopt);

    auto tirva = registry->openKey("\\Software\\TIRVA", false);
    ASSERT_TRUE(tirva);
    const auto names = tirva->subkeys();
    // The new module must be listed among the subkeys of the parent key.
    EXPECT_NE(std::find(names.begin(), names.end(), module), names.end());
    // Opening a key that does not exist, without create, gives nullptr.
    EXPECT_EQ(registry->openKey("\\Software\\TIRVA\\" + module + "\\None", false), nullptr);
}

TEST(Win32NamedLock, ASecondHolderOfTheSameNameIsRefusedUntilTheFirstLetsGo) {
    const std::string name = uniqueName("LockTest");
    // Acquiring and probing must both report Busy while the first holder keeps the lock. After
    // release, both must report Acquired.
    auto first = platform::NamedLock::tryAcquire({}, name);
    ASSERT_EQ(first.status, platform::LockStatus::Acquired);
    EXPECT_EQ(platform::NamedLock::tryAcquire({}, name).status, platform::LockStatus::Busy);
    EXPECT_EQ(platform::NamedLock::probe({}, name).status, platform::LockStatus::Busy);
    first.lock->release();
    EXPECT_EQ(platform::NamedLock::probe({}, name).status, platform::LockStatus::Acquired);
    EXPECT_EQ(platform::NamedLock::tryAcquire({}, name).status, platform::LockStatus::Acquired);
}

TEST(Win32ProgramGuard, HoldsMutexPatchbayForItsLife) {
    {
        auto guard = platform::acquireProgramGuard({});
        ASSERT_EQ(guard.status, platform::GuardStatus::Admitted);
        // A second guard taken while the first is alive is refused, and the mutex is seen as held.
        EXPECT_EQ(platform::acquireProgramGuard({}).status, platform::GuardStatus::Running);
        EXPECT_EQ(platform::NamedLock::probe({}, "MUTEXPATCHBAY").status,
                  platform::LockStatus::Busy);
    }
    // Leaving the scope ends the first guard, so a new one is admitted.
    EXPECT_EQ(platform::acquireProgramGuard({}).status, platform::GuardStatus::Admitted);
}

TEST(Win32InstanceGuard, ASecondStartOfTheSamePathBringsTheFirstForward) {
    // The tick count makes the path new for each run, so its section starts out unused.
    const fs::path exe =
        fs::path(L"C:\\Programmi\\" + std::to_wstring(::GetTickCount64()) + L"\\PatchBay.exe");
    // In kernel object names a backslash separates namespaces, so the lock name derived from a
    // path must contain none.
    EXPECT_EQ(platform::instanceLockName(exe).find('\\'), std::string::npos);
    std::atomic<int> activated{0};
    {
        // The first start is admitted and registers the callback that a later start of the same
        // path triggers.
        auto first = platform::ActivatePrevious({}, exe, [&] { ++activated; });
        ASSERT_EQ(first.status, platform::GuardStatus::Admitted) << first.reason;
        auto second = platform::ActivatePrevious({}, exe, [] {});
        EXPECT_EQ(second.status, platform::GuardStatus::Running);
        EXPECT_TRUE(second.refused());
        // The activation arrives asynchronously, so the test polls for it. It must happen exactly
        // once, for the single refused start.
        EXPECT_TRUE(waitUntil([&] { return activated != 0; }, std::chrono::seconds(10)));
        EXPECT_EQ(activated, 1);
        // Another path is another section.
        auto other = platform::ActivatePrevious({}, exe.parent_path() / "Other.exe", [] {});
        EXPECT_EQ(other.status, platform::GuardStatus::Admitted);
    }
    // The first copy ended: the next start is admitted again.
    EXPECT_EQ(platform::ActivatePrevious({}, exe, [] {}).status, platform::GuardStatus::Admitted);
}

TEST(Win32Process, StartsAProgramWhosePathHasABlankAndWaitsForItsEnd) {
    TempDir dir;
    const fs::path folder = dir.path() / "con spazio";
    fs::create_directories(folder);
    wchar_t system[MAX_PATH];
    ::GetSystemDirectoryW(system, MAX_PATH);
    const fs::path program = folder / "inter prete.exe";
    // A copy of cmd.exe with blanks in both folder and file name checks that quoteArgument makes
    // startProcess run the whole path.
    fs::copy_file(fs::path(system) / "cmd.exe", program);
    const fs::path marker = dir.path() / "marker.txt";

    platform::StartInfo info;
    // cmd's echo redirected to the marker file is what proves the program really ran before
    // WaitFor::End returned.
    info.commandLine = platform::quoteArgument(program.string()) + " /c echo fatto> " +
                       platform::quoteArgument(marker.string());
    ASSERT_TRUE(platform::startProcess(info, platform::WaitFor::End));
    EXPECT_TRUE(fs::exists(marker));

    platform::StartInfo missing;
    missing.commandLine = platform::quoteArgument((folder / "assente.exe").string());
    // A program that does not exist, and an empty command line, must both make startProcess fail
    // rather than throw.
    EXPECT_FALSE(platform::startProcess(missing, platform::WaitFor::Ready));
    EXPECT_FALSE(platform::startProcess(platform::StartInfo{}, platform::WaitFor::End));
}

TEST(Win32FileVersion, ReadsTheVersionResourceTheBuildWrote) {
    const auto version = platform::readFileVersion(platform::executablePath());
    ASSERT_TRUE(version);
    std::ostringstream text;
    // The four version parts are joined with dots and must equal the version the build defined.
    text << (*version)[0] << '.' << (*version)[1] << '.' << (*version)[2] << '.' << (*version)[3];
    EXPECT_EQ(text.str(), PB_PROJECT_VERSION);

    TempDir dir;
    // The file exists but is plain text, so it has no version resource. The missing file must give
    // nullopt the same way.
    std::ofstream(dir.path() / "plain.exe") << "no resource";
    EXPECT_EQ(platform::readFileVersion(dir.path() / "plain.exe"), std::nullopt);
    EXPECT_EQ(platform::readFileVersion(dir.path() / "missing.exe"), std::nullopt);
}

TEST(Win32Paths, DriveLettersAndBackslashesAreOrdinaryPaths) {
    EXPECT_EQ(platform::fromStoredPath("D:\\PROG\\KORD"), fs::path(L"D:\\PROG\\KORD"));
    EXPECT_FALSE(platform::cannotPlaceDrivePath("D:\\PROG"));
    // An absolute drive path is refused, while a relative path with backslashes is kept.
    EXPECT_THROW(platform::fromOutsidePath("C:\\Windows"), std::exception);
    EXPECT_EQ(platform::fromOutsidePath("sub\\file.txt"), fs::path(L"sub\\file.txt"));
    EXPECT_TRUE(platform::executablePath().is_absolute());
}

} // namespace
} // namespace pb::test
