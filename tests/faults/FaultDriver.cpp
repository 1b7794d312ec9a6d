// pb-faults: kills the real programs with SIGKILL during an installation
// (patchbayctl install against patchbay-server on 127.0.0.1), a download
// (patchbayctl check) and the self-update's swap of the program (UPDATEME.EXE),
// at random moments and at the named points of a build with
// PATCHBAY_FAULT_POINTS, runs the next start, and checks what it left:
// module files all old or all new, no staged, backup, partial or journal file,
// AggTable.dat opens, the update still installable (then installed for real)
// or installed.
//
//   pb-faults [--installs N] [--downloads N] [--swaps N] [--seed S]
//
// N counts kills: trials go on until N of them ended the process (at most 4N).
// Prints one line per operation with its figures; exit status 0 when every
// check held, 1 otherwise.

#include "TempDir.h"
#include "TestPaths.h"
#include "TestZip.h"
#include "Workstation.h"

#include "ServerProcess.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace pb::test;
using Clock = std::chrono::steady_clock;
using Env = std::map<std::string, std::string>;

namespace {

#ifdef PATCHBAY_FAULT_POINTS
// True only in a build with PATCHBAY_FAULT_POINTS, where PATCHBAY_FAULT_POINT names the point at
// which a program dies; otherwise every trial uses a timed kill.
constexpr bool kNamedPoints = true;
#else
constexpr bool kNamedPoints = false;
#endif

// Files 0 to 59 exist in the old version; 60 to 119 live under nuovi/ and come only with the new
// one.
constexpr int kFiles = 120;         // files of the module's package
// 120 files of 24,000 bytes each make 2,880,000 bytes.
constexpr std::size_t kPad = 24000; // bytes each, stored: a package of about 3 MB

// Outcome of one child: killed only when SIGKILL ended it, exit -1 unless it exited normally, and
// wall time in seconds.
struct Run {
    bool killed = false;
    int exit = -1;
    double seconds = 0;
};

// Runs argv in cwd with env only (and PATH); kills it with SIGKILL after
// killAfter when given.
Run run(const std::vector<std::string>& argv, const fs::path& cwd, const Env& env,
        std::optional<std::chrono::microseconds> killAfter = std::nullopt) {
    const auto start = Clock::now();
    std::fflush(nullptr); // nothing buffered is written twice
    // The child builds its environment only from env plus the driver's PATH, so no other variable
    // of the driver reaches the programs.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Exit 126 marks a failed chdir and 127 a failed execve.
        if (::chdir(cwd.c_str()) != 0)
            ::_exit(126);
        std::vector<std::string> envText;
        for (const auto& [k, v] : env)
            envText.push_back(k + "=" + v);
        if (const char* path = std::getenv("PATH"))
            envText.push_back(std::string("PATH=") + path);
        std::vector<char*> envp, args;
        for (auto& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> argText = argv;
        for (auto& a : argText)
            args.push_back(a.data());
        args.push_back(nullptr);
        // The programs' output is discarded, so that only the driver's lines are printed.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        ::execve(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    // The sleep starts after the fork, so killAfter counts from the program's start. If the
    // program has already ended, the kill has no effect and the Run shows a normal exit.
    if (killAfter) {
        std::this_thread::sleep_for(*killAfter);
        ::kill(pid, SIGKILL); // the child is not reaped yet: its pid is still its own
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Run r;
    r.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // killed counts only an ending by SIGKILL, and exit stays -1 for any signal.
    r.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Index 7 gives f007.txt in the module folder; index 90 gives nuovi/f090.txt.
std::string fileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, i < kFiles / 2 ? "f%03d.txt" : "nuovi/f%03d.txt", i);
    return name;
}

// Version word, index, newline, then kPad copies of letter i mod 26 (i = 27 pads with 'b'). Old
// and new texts of a file therefore always differ.
std::string content(const char* version, int i) {
    return std::string(version) + " " + std::to_string(i) + "\n" + std::string(kPad, 'a' + i % 26);
}

// Counts for one operation. problems keeps only the first 10 descriptions, so the report stays
// short.
struct Tally {
    int trials = 0, killed = 0, half = 0, leftovers = 0, unreadable = 0, lost = 0;
    int endedOld = 0, endedNew = 0;
    std::vector<std::string> problems;
    void problem(const std::string& what) {
        if (problems.size() < 10)
            problems.push_back(what);
    }
};

// Files whose name marks them as staged, backed up, partial or a journal.
std::vector<fs::path> debris(const std::vector<fs::path>& folders) {
    // An error while walking a folder, including a missing folder, ends that folder's walk without
    // throwing.
    std::vector<fs::path> found;
    for (const fs::path& folder : folders) {
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::string ext = it->path().extension().string();
            // Names starting with .pb-, the extensions .pbj, .part, .illeggibile and .pbnew, and
            // any name containing .updateme-old all count as left over.
            if (name.rfind(".pb-", 0) == 0 || ext == ".pbj" || ext == ".part" ||
                ext == ".illeggibile" || name.find(".updateme-old") != std::string::npos ||
                ext == ".pbnew")
                found.push_back(it->path());
        }
    }
    return found;
}

// One module, one server: each trial starts from the old version with nothing downloaded.
class ModuleRig {
public:
    ModuleRig() {
        ws_.addModule("ALFA", "1.0.0.0");
        std::vector<ZipEntry> entries{{"SFX.INI", sfxIni("0", ""), std::nullopt}};
        for (int i = 0; i < kFiles; ++i)
            entries.push_back({fileName(i), content("new", i), std::nullopt});
        ws_.offer("ALFA", {"1.0", "0", "1", "ALFA.UPD", zipBytes(ws_, entries), ""});
        server_ = std::make_unique<ServerProcess>(ws_.catalog());
        fs::copy_file(kPatchbayctl, ctl(), fs::copy_options::overwrite_existing);
        env_ = {{"PATCHBAY_REGISTRY", ws_.registryRoot().string()},
                {"PATCHBAY_LOCK_DIR", ws_.lockDir().string()},
                {"PATCHBAY_SERVICE_URL", server_->url()},
                {"PATCHBAY_DOWNLOAD_URL", server_->url()},
                {"PATCHBAY_RECEIVE_TIMEOUT_MS", "10000"}};
    }

    fs::path ctl() const { return ws_.program() / "patchbayctl"; }
    fs::path module() const { return ws_.modPath("ALFA"); }

    // Removes both halves of the files, nuovi and any .pb- file, rewrites the 60 old files, and
    // removes the work folder and AggTable.dat. With downloaded set, a check must then succeed, so
    // the package is fetched before the installation.
    void reset(bool downloaded) {
        std::error_code ec;
        for (int i = 0; i < kFiles; ++i)
            fs::remove(module() / fileName(i), ec);
        fs::remove_all(module() / "nuovi", ec);
        for (const auto& e : fs::directory_iterator(module()))
            if (e.path().filename().string().rfind(".pb-", 0) == 0)
                fs::remove(e.path(), ec);
        for (int i = 0; i < kFiles / 2; ++i)
            writeFile(module() / fileName(i), content("old", i));
        fs::remove_all(ws_.work(), ec);
        fs::remove(ws_.program() / "AggTable.dat", ec);
        if (downloaded && ctlRun({"check"}).exit != 0)
            throw std::runtime_error("the check before an installation failed");
    }

    Run ctlRun(const std::vector<std::string>& args, const Env& extra = {},
               std::optional<std::chrono::microseconds> killAfter = std::nullopt) const {
        // Entries of extra are added, but map::insert keeps a key that is already present, so
        // extra cannot override the base environment.
        Env env = env_;
        env.insert(extra.begin(), extra.end());
        std::vector<std::string> argv{ctl().string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run(argv, ws_.program(), env, killAfter);
    }

    // "old", "new" or "half".
    std::string state() const {
        // With all 60 old files old and no nuovi files, olds is 120 and the state is "old". A file
        // that matches neither text counts toward neither, which gives "half".
        int olds = 0, news = 0;
        for (int i = 0; i < kFiles; ++i) {
            std::error_code ec;
            const fs::path f = module() / fileName(i);
            if (!fs::exists(f, ec)) {
                olds += i >= kFiles / 2; // a new file not there: the old version
                continue;
            }
            const std::string text = readFile(f);
            if (text == content("new", i))
                ++news;
            else if (text == content("old", i))
                ++olds;
        }
        if (olds == kFiles)
            return "old";
        if (news == kFiles)
            return "new";
        return "half";
    }

    // The checks after the next start; installs for real when it is still old.
    void check(Tally& t, const std::string& what) {
        if (!debris({module(), ws_.work(), ws_.program()}).empty()) {
            ++t.leftovers;
            // debris is walked again for the message, and only its first path is shown.
            t.problem(what + ": left " + debris({module(), ws_.work(), ws_.program()})[0].string());
        }
        std::vector<std::vector<std::string>> records;
        // An unreadable AggTable.dat is counted, but the state checks still run.
        try {
            records = aggRecords(ws_.program());
        } catch (const std::exception& e) {
            ++t.unreadable;
            t.problem(what + ": AggTable.dat: " + e.what());
        }
        const std::string s = state();
        if (s == "half") {
            ++t.half;
            t.problem(what + ": module half installed");
            return;
        }
        if (s == "new") {
            ++t.endedNew;
            return;
        }
        ++t.endedOld;
        // Still installable: the installation must now put the new version in place.
        ctlRun({"install", "ALFA"});
        // After this real installation the new files must be in place and the module and work
        // folders hold no debris; otherwise the update counts as lost.
        if (state() != "new" || !debris({module(), ws_.work()}).empty()) {
            ++t.lost;
            t.problem(what + ": the update could not be installed afterwards (" + state() + ")");
        }
    }

private:
    Workstation ws_;
    std::unique_ptr<ServerProcess> server_;
    Env env_;
};

std::string pick(std::mt19937_64& random, const std::vector<std::string>& points) {
    // Uniform choice among the points; the list must not be empty.
    return points[std::uniform_int_distribution<std::size_t>(0, points.size() - 1)(random)];
}

// A moment between from and the end of a run that took seconds.
std::chrono::microseconds randomDelay(std::mt19937_64& random, double from, double seconds) {
    // Uniform from `from` to 5% past the measured run, so some delays outlast the run and kill
    // nothing. For example, from 0.4 with seconds 2.0 gives 400000 to 2100000 us.
    return std::chrono::microseconds(static_cast<long>(
        std::uniform_real_distribution<double>(from, seconds * 1.05)(random) * 1e6));
}

void report(const char* operation, const Tally& t) {
    std::printf("%-10s trials %4d  killed %4d  half-installed %d  leftovers %d  unreadable "
                "tables %d  updates lost %d  (ended old %d, new %d)\n",
                operation, t.trials, t.killed, t.half, t.leftovers, t.unreadable, t.lost,
                t.endedOld, t.endedNew);
    for (const auto& p : t.problems)
        std::printf("  %s\n", p.c_str());
    std::fflush(stdout);
}

bool clean(const Tally& t, int kills) {
    // Passes only when no problem was counted and at least `kills` kills happened; the 4N trial
    // cap can leave kills short, which fails the operation.
    return t.half + t.leftovers + t.unreadable + t.lost == 0 && t.killed >= kills;
}

Tally installs(int n, std::mt19937_64& random) {
    ModuleRig rig;
    rig.reset(true);
    // Random moments fall between the end of the check that precedes the
    // installation and the end of the installation.
    const double checkOnly = rig.ctlRun({"check"}).seconds;
    // This uncut install measures the duration; the reset of each trial then makes the module old
    // again.
    const double duration = rig.ctlRun({"install", "ALFA"}).seconds;
    // Named points include a random staged file and a random placed file; 1 + random() % kFiles
    // gives 1 to 120.
    const std::vector<std::string> points{"install.staged:" + std::to_string(1 + random() % kFiles),
                                          "install.planned",
                                          "install.placed:1",
                                          "install.placed:" + std::to_string(1 + random() % kFiles),
                                          "install.placed:" + std::to_string(kFiles),
                                          "install.committed",
                                          "install.cleaned",
                                          "install.unpacked",
                                          "download.received"};
    Tally t;
    // Trials stop at n kills or at 4n trials, whichever comes first.
    for (int i = 0; t.killed < n && i < 4 * n; ++i) {
        rig.reset(true);
        Run r;
        std::string what;
        // With named points, odd trials die at a point and even ones are timed; without them,
        // every trial is timed.
        if (kNamedPoints && i % 2 == 1) {
            what = pick(random, points);
            r = rig.ctlRun({"install", "ALFA"}, {{"PATCHBAY_FAULT_POINT", what}});
        } else {
            const auto delay = randomDelay(random, checkOnly * 0.8, duration);
            what = "after " + std::to_string(delay.count()) + " us";
            r = rig.ctlRun({"install", "ALFA"}, {}, delay);
        }
        ++t.trials;
        t.killed += r.killed;
        // A crash during the recovery itself, now and then.
        if (r.killed && kNamedPoints && i % 5 == 3)
            rig.ctlRun({"check"}, {{"PATCHBAY_FAULT_POINT",
                                    pick(random, {"recover.decided", "recover.step:3"})}});
        rig.ctlRun({"check"}); // the next start
        rig.check(t, "install " + what);
    }
    return t;
}

// Each trial starts with nothing downloaded and kills a check. The next check fetches again, and
// rig.check then installs the old module for real.
Tally downloads(int n, std::mt19937_64& random) {
    ModuleRig rig;
    rig.reset(false);
    const double duration = rig.ctlRun({"check"}).seconds;
    Tally t;
    for (int i = 0; t.killed < n && i < 4 * n; ++i) {
        rig.reset(false);
        Run r;
        std::string what;
        // With named points, every third trial dies after receiving the download or after renaming
        // it.
        if (kNamedPoints && i % 3 == 1) {
            what = pick(random, {"download.received", "download.renamed"});
            r = rig.ctlRun({"check"}, {{"PATCHBAY_FAULT_POINT", what}});
        } else {
            const auto delay = randomDelay(random, 0.0, duration);
            what = "after " + std::to_string(delay.count()) + " us";
            r = rig.ctlRun({"check"}, {}, delay);
        }
        ++t.trials;
        t.killed += r.killed;
        rig.ctlRun({"check"}); // the next start: it downloads again what is missing
        rig.check(t, "download " + what);
    }
    return t;
}

Tally swaps(int n, std::mt19937_64& random) {
    // The old and new programs differ in their first line and in length, so a partly written or
    // mixed file matches neither.
    const std::string oldExe = "#!/bin/sh\necho old >/dev/null\n" + std::string(200000, '#') + "\n";
    const std::string newExe = "#!/bin/sh\necho new >/dev/null\n" + std::string(300000, '#') + "\n";
    TempDir root;
    const fs::path program = root / "program";
    const Env env{{"PATCHBAY_REGISTRY", (root / "registry").string()},
                  {"PATCHBAY_LOCK_DIR", (root / "locks").string()}};
    writeFile(root / "registry" / "Software" / "TIRVA" / "PATCHBAY" / "values.reg",
              "\"ModExeName\"=\"patchbay\"\n");
    fs::create_directories(program);
    fs::copy_file(kPatchbayctl, program / "patchbayctl");
    // Restores the old program as an executable and places the new one beside it as
    // NewPatchBay.exe.
    const auto prepare = [&] {
        writeFile(program / "patchbay", oldExe);
        fs::permissions(program / "patchbay", fs::perms(0755));
        writeFile(program / "NewPatchBay.exe", newExe);
    };
    const std::vector<std::string> updateme{kUpdateme, "NewPatchBay.exe", "PATCHBAY", "PATCHBAY"};
    prepare();
    // One uncut swap measures the duration that the timed kills are drawn within.
    const double duration = run(updateme, program, env).seconds;
    Tally t;
    for (int i = 0; t.killed < n && i < 4 * n; ++i) {
        prepare();
        Run r;
        std::string what;
        if (kNamedPoints && i % 2 == 1) {
            what = pick(random, {"updateme.kept", "updateme.swapped"});
            Env e = env;
            e["PATCHBAY_FAULT_POINT"] = what;
            r = run(updateme, program, e);
        } else {
            const auto delay = randomDelay(random, 0.0, duration);
            what = "after " + std::to_string(delay.count()) + " us";
            r = run(updateme, program, env, delay);
        }
        ++t.trials;
        t.killed += r.killed;
        // At the moment of the kill the program's name holds one whole program.
        const auto whole = [&] {
            std::error_code ec;
            if (!fs::exists(program / "patchbay", ec))
                return std::string("none");
            const std::string text = readFile(program / "patchbay");
            return text == oldExe   ? std::string("old")
                   : text == newExe ? std::string("new")
                                    : std::string("half");
        };
        // Checked right after the kill and before any restart; a missing file counts as half, just
        // as a mixed one does.
        if (whole() != "old" && whole() != "new") {
            ++t.half;
            t.problem("swap " + what + ": the program is " + whole() + " after the kill");
        }
        run({(program / "patchbayctl").string(), "reset", "NONE"}, program, env); // next start
        const std::string s = whole();
        // Only the program folder is searched for debris after the next start.
        if (!debris({program}).empty()) {
            ++t.leftovers;
            t.problem("swap " + what + ": left " + debris({program})[0].string());
        }
        if (s == "new") {
            ++t.endedNew;
        } else if (s == "old") {
            ++t.endedOld;
            run(updateme, program, env); // the self-update hands over once more
            if (whole() != "new") {
                ++t.lost;
                t.problem("swap " + what + ": the new program never took its place");
            }
        } else {
            ++t.half;
            t.problem("swap " + what + ": the program is " + s + " after the next start");
        }
    }
    return t;
}

} // namespace

int main(int argc, char** argv) {
    // Counts are kills per operation. The seed is random unless given, and it is printed so that a
    // run can be repeated with --seed.
    int nInstalls = 20, nDownloads = 20, nSwaps = 10;
    std::uint64_t seed = std::random_device{}();
    // Options are read in pairs, and a value that is not a number becomes 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const long value = std::strtol(argv[i + 1], nullptr, 10);
        if (opt == "--installs")
            nInstalls = static_cast<int>(value);
        else if (opt == "--downloads")
            nDownloads = static_cast<int>(value);
        else if (opt == "--swaps")
            nSwaps = static_cast<int>(value);
        else if (opt == "--seed")
            seed = static_cast<std::uint64_t>(std::strtoull(argv[i + 1], nullptr, 10));
        else {
            std::fprintf(stderr, "usage: pb-faults [--installs N] [--downloads N] [--swaps N] "
                                 "[--seed S]\n");
            return 2;
        }
    }
    std::printf("seed %llu, named points %s\n", static_cast<unsigned long long>(seed),
                kNamedPoints ? "on" : "off (built without PATCHBAY_FAULT_POINTS)");
    std::mt19937_64 random(seed);
    try {
        const Tally a = installs(nInstalls, random);
        report("install", a);
        const Tally b = downloads(nDownloads, random);
        report("download", b);
        const Tally c = swaps(nSwaps, random);
        report("swap", c);
        // Exit 0 only when all three operations are clean, 2 for a usage error, and 1 for a failed
        // check or any thrown error.
        return clean(a, nInstalls) && clean(b, nDownloads) && clean(c, nSwaps) ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pb-faults: %s\n", e.what());
        return 1;
    }
}
