// pb-bench-idle READY_FILE QUIET_MS IDLE_SECONDS LOG -- PROGRAM [ARG...]
//
// Starts PROGRAM (its output to LOG) and measures, from outside:
// - ready: the time until READY_FILE exists (the last step of its start-up);
// - idle: the time until it is ready and then uses less than 1% of one CPU
//   over QUIET_MS, measured at the start of that quiet span;
// - over the IDLE_SECONDS that follow: the CPU time of all its threads, ended
//   ones included (schedstat, and the whole process's clock ticks as a check),
//   their context switches (wake-ups), and the resident memory at the end.
// Then it ends the program (SIGTERM, SIGKILL after 5 s). Figures go to
// standard output as key=value.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long long statusValue(const std::string& text, const char* field) {
    const std::string key = std::string(field) + ":";
    const auto at = text.find(key);
    return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + key.size());
}

std::vector<std::string> tasks(pid_t pid) {
    std::vector<std::string> out;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.')
                out.push_back(dir + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

// Cumulative figures of every thread seen so far. A thread that has ended
// keeps the last figures read, so the sums never go back when one ends.
class Tracker {
public:
    void update(pid_t pid) {
        for (const std::string& task : tasks(pid)) {
            Counts& c = last_[task];
            std::ifstream sched(task + "/schedstat");
            long long runNs = 0;
            if (sched >> runNs)
                c.cpuNs = runNs;
            const std::string status = readText(task + "/status");
            const long long v = statusValue(status, "voluntary_ctxt_switches");
            const long long n = statusValue(status, "nonvoluntary_ctxt_switches");
            if (v >= 0 && n >= 0)
                c.switches = v + n;
        }
    }
    long long cpuNs() const {
        long long sum = 0;
        for (const auto& [task, c] : last_)
            sum += c.cpuNs;
        return sum;
    }
    long long switches() const {
        long long sum = 0;
        for (const auto& [task, c] : last_)
            sum += c.switches;
        return sum;
    }

private:
    struct Counts {
        long long cpuNs = 0;
        long long switches = 0;
    };
    std::map<std::string, Counts> last_;
};

// utime + stime of the whole process in clock ticks, ended threads included.
long long processTicks(pid_t pid) {
    // Fields 14 and 15 of stat, after the command name in parentheses.
    const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    long long ticks = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i)
        if (i == 14 || i == 15)
            ticks += std::atoll(field.c_str());
    return ticks;
}

bool exists(const char* path) {
    struct stat st;
    return ::stat(path, &st) == 0;
}

double since(Clock::time_point t0, Clock::time_point t) {
    return std::chrono::duration<double>(t - t0).count();
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 7 || std::strcmp(argv[5], "--") != 0) {
        std::fprintf(
            stderr,
            "usage: pb-bench-idle READY_FILE QUIET_MS IDLE_SECONDS LOG -- PROGRAM [ARG...]\n");
        return 2;
    }
    const char* ready = argv[1];
    const auto quiet = std::chrono::milliseconds(std::atol(argv[2]));
    const auto idleFor = std::chrono::seconds(std::atol(argv[3]));
    const char* log = argv[4];
    // Less than 1% of one CPU over the quiet span.
    const long long quietBudgetNs = std::chrono::nanoseconds(quiet).count() / 100;

    const auto t0 = Clock::now();
    const pid_t pid = ::fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        const int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::dup2(fd, STDOUT_FILENO);
            ::dup2(fd, STDERR_FILENO);
        }
        ::execv(argv[6], argv + 6);
        std::_Exit(127);
    }

    const auto deadline = t0 + std::chrono::seconds(30);
    Clock::time_point readyAt{}, quietFrom{};
    Tracker tracker;
    long long quietStartNs = 0;
    bool isReady = false;
    for (;;) {
        const auto now = Clock::now();
        if (now > deadline || ::waitpid(pid, nullptr, WNOHANG) == pid) {
            std::fprintf(stderr, "pb-bench-idle: the program %s\n",
                         now > deadline ? "did not become idle within 30 s" : "ended");
            if (now > deadline)
                stop(pid);
            return 1;
        }
        tracker.update(pid);
        if (!isReady) {
            if (exists(ready)) {
                isReady = true;
                readyAt = quietFrom = now;
                quietStartNs = tracker.cpuNs();
            }
        } else if (tracker.cpuNs() - quietStartNs > quietBudgetNs) {
            quietFrom = now;
            quietStartNs = tracker.cpuNs();
        } else if (now - quietFrom >= quiet) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(isReady ? 10 : 1));
    }

    const long long cpuBefore = tracker.cpuNs();
    const long long switchesBefore = tracker.switches();
    const long long ticksBefore = processTicks(pid);
    // Read often enough that a thread ending in the span loses little.
    const auto idleEnd = Clock::now() + idleFor;
    while (Clock::now() < idleEnd) {
        std::this_thread::sleep_for(
            std::min<Clock::duration>(std::chrono::milliseconds(200), idleEnd - Clock::now()));
        tracker.update(pid);
    }
    const long long ticks = processTicks(pid) - ticksBefore;
    const std::string status = readText("/proc/" + std::to_string(pid) + "/status");
    const std::string rollup = readText("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const long long threads = static_cast<long long>(tasks(pid).size());
    stop(pid);

    std::printf("ready_s=%.4f idle_s=%.4f idle_window_s=%lld idle_cpu_s=%.6f "
                "idle_cpu_ticks_s=%.2f idle_switches=%lld rss_kb=%lld pss_kb=%lld threads=%lld\n",
                since(t0, readyAt), since(t0, quietFrom), static_cast<long long>(idleFor.count()),
                static_cast<double>(tracker.cpuNs() - cpuBefore) / 1e9,
                static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK)),
                tracker.switches() - switchesBefore, statusValue(status, "VmRSS"),
                statusValue(rollup, "Pss"), threads);
    return 0;
}
