#pragma once

#include "ChildProcess.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pb::test {

// patchbay-server started as a real process on 127.0.0.1 and a free port, for
// the catalogue folder given; stopped (and waited for) when this ends.
// extraArgs go after the catalogue and port (--cert FILE --key FILE: https).
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& catalog,
                           const std::vector<std::string>& extraArgs = {});

    int port() const { return port_; }
    std::string url() const; // http://127.0.0.1:PORT, or https://

private:
    std::unique_ptr<ChildProcess> process_;
    int port_ = 0;
    std::string scheme_ = "http";
};

} // namespace pb::test
