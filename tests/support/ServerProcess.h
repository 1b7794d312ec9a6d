#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pb::test {

// patchbay-server started as a real process on 127.0.0.1 and a free port, for
// the catalogue folder given; stopped (and waited for) when this ends.
// extraArgs go after the catalogue and port (--cert FILE --key FILE: https).
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& catalog,
                           const std::vector<std::string>& extraArgs = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    std::string url() const; // http://127.0.0.1:PORT, or https://

private:
    pid_t pid_ = -1;
    int port_ = 0;
    std::string scheme_ = "http";
};

} // namespace pb::test
