#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>

namespace pb::test {

// patchbay-server started as a real process on 127.0.0.1 and a free port, for
// the catalogue folder given; stopped (and waited for) when this ends.
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& catalog);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int port() const { return port_; }
    std::string url() const; // http://127.0.0.1:PORT

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

} // namespace pb::test
