/*
 * Runs a command as a child process and collects its output. Standard output goes either to a pipe
 * or to a pseudo-terminal, standard error goes to a pipe, and standard input reads /dev/null. The
 * child gets either the whole environment or a short kept list, plus the extra variables from the
 * options. The parent then polls both read ends, appending to out and err until each reaches end
 * of file or the time limit passes. On timeout the child is killed, reaped and reported by an
 * exception. Otherwise its exit status is returned.
 */
#include "RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

// This is the process environment, copied when options.wholeEnvironment is set.
extern char** environ;

namespace pb::test {

namespace {

// Owns one file descriptor and closes it on destruction or reset, with -1 meaning none. It cannot
// be copied, so each descriptor is closed exactly once, including when an exception unwinds
// runProgram.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// O_CLOEXEC keeps these ends out of the child. There, only the dup2 copies on descriptors 1 and 2
// stay open, because dup2 does not carry the flag over.
void makePipe(Fd& readEnd, Fd& writeEnd) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    readEnd.fd = fds[0];
    writeEnd.fd = fds[1];
}

} // namespace

ProgramResult runProgram(const std::vector<std::string>& command, const RunOptions& options) {
    const bool terminal = options.terminal;
    Fd outRead, outWrite, errRead, errWrite;
    // With a terminal, the child writes to the slave side and the parent reads the master side.
    // The program then sees a terminal on its standard output.
    if (terminal) {
        int master = -1, slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        outRead.fd = master;
        outWrite.fd = slave;
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
    } else {
        makePipe(outRead, outWrite);
    }
    // Standard error always uses a pipe, even in terminal mode.
    makePipe(errRead, errWrite);

    // posix_spawn needs mutable char pointers, so the arguments are copied and argv is ended with
    // a null pointer.
    std::vector<std::string> argStore = command;
    std::vector<char*> argv;
    for (auto& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // envStore owns the "NAME=value" strings that envp points into, so it must outlive the spawn
    // call.
    std::vector<std::string> envStore;
    if (options.wholeEnvironment) {
        for (char** e = environ; *e; ++e)
            envStore.emplace_back(*e);
    } else {
        for (const char* keep :
             {"PATH", "HOME", "WINEPREFIX", "WINEARCH", "WINEDEBUG", "WINEDLLOVERRIDES"})
            if (const char* v = std::getenv(keep))
                envStore.push_back(std::string(keep) + "=" + v);
    }
    // Extra variables are appended after the inherited ones. An earlier entry with the same name
    // is not removed.
    for (const auto& [k, v] : options.env)
        envStore.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's output descriptors become the write ends, and its standard input is opened on
    // /dev/null, so a program that reads input sees end of file at once.
    posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    // posix_spawnp looks argv[0] up in PATH when it has no slash.
    const int rc =
        ::posix_spawnp(&pid, argStore[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // On failure the Fd destructors close every descriptor opened so far.
    if (rc != 0)
        throw std::runtime_error("cannot start " + argStore[0]);
    // The parent must drop its copies of the write ends. Otherwise the reads below would never see
    // end of file after the child exits, and every run would last until the deadline.
    outWrite.reset();
    errWrite.reset();

    ProgramResult result;
    const auto deadline = std::chrono::steady_clock::now() + options.limit;
    bool timedOut = false;
    // fds[i] and sinks[i] pair each read end with its output string: 0 is stdout and 1 is stderr.
    Fd* fds[2] = {&outRead, &errRead};
    std::string* sinks[2] = {&result.out, &result.err};
    // The loop keeps going until both outputs have ended or the deadline passes.
    while (outRead.fd >= 0 || errRead.fd >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        // The time left is recomputed on every round, so one deadline covers the whole run,
        // however many polls it takes.
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd p[2];
        int n = 0;
        int which[2];
        // Only read ends that are still open are polled. which[k] maps poll slot k back to its
        // index in fds and sinks.
        for (int i = 0; i < 2; ++i)
            if (fds[i]->fd >= 0) {
                p[n] = {fds[i]->fd, POLLIN, 0};
                which[n++] = i;
            }
        // If poll times out or fails (for example when interrupted), the loop goes round again,
        // and the deadline check then decides.
        if (::poll(p, static_cast<nfds_t>(n), static_cast<int>(left)) <= 0)
            continue;
        for (int k = 0; k < n; ++k) {
            // Hang-up and error are read as well, so the read returns 0 or -1 and closes that end.
            // Otherwise a closed end would keep waking poll.
            if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buf[4096];
            // Each ready end gets at most one 4096-byte read per round, so neither output can
            // starve the other.
            const auto got = ::read(p[k].fd, buf, sizeof buf);
            if (got > 0)
                sinks[which[k]]->append(buf, static_cast<std::size_t>(got));
            else
                fds[which[k]]->reset(); // end of output (EIO on a closed terminal)
        }
    }
    // The child is killed only on timeout. It is always reaped, so no zombie is left behind.
    if (timedOut)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (timedOut)
        throw std::runtime_error(argStore[0] + " did not end within the limit");
    // A child ended by a signal, including the SIGKILL above, reports -1.
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

} // namespace pb::test
