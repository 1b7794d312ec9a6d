#include "Tools.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace pb::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ToolResult runTool(const fs::path& folder, const std::vector<std::string>& args) {
    const fs::path out = folder / "tool.out", err = folder / "tool.err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ToolResult result;
    if (rc != 0) {
        ADD_FAILURE() << "cannot start " << args[0];
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            ADD_FAILURE() << args[0] << " did not end in time";
            return result;
        }
        std::this_thread::sleep_for(10ms);
    }
    result.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = readFile(out);
    result.err = readFile(err);
    return result;
}

TestAuthority::TestAuthority(const fs::path& folder, const std::string& name) : dir(folder) {
    fs::create_directories(dir);
    const auto openssl = [&](std::vector<std::string> args) {
        args.insert(args.begin(), "openssl");
        const ToolResult r = runTool(dir, args);
        ASSERT_EQ(r.exit, 0) << r.err;
    };
    const std::vector<std::string> ec{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                      "-nodes"};
    auto req = std::vector<std::string>{"req", "-x509"};
    req.insert(req.end(), ec.begin(), ec.end());
    req.insert(req.end(),
               {"-keyout", (dir / "ca.key").string(), "-out", ca().string(), "-days", "2", "-subj",
                "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                "keyUsage=critical,keyCertSign,cRLSign"});
    openssl(req);
    auto csr = std::vector<std::string>{"req", "-new"};
    csr.insert(csr.end(), ec.begin(), ec.end());
    csr.insert(csr.end(), {"-keyout", key().string(), "-out", (dir / "server.csr").string(),
                           "-subj", "/CN=127.0.0.1"});
    openssl(csr);
    writeFile(dir / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                               "extendedKeyUsage=serverAuth\n");
    openssl({"x509", "-req", "-in", (dir / "server.csr").string(), "-CA", ca().string(), "-CAkey",
             (dir / "ca.key").string(), "-CAcreateserial", "-out", cert().string(), "-days", "2",
             "-extfile", (dir / "ext.cnf").string()});
}

} // namespace pb::test
