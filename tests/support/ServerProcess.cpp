#include "ServerProcess.h"

#include "TestPaths.h"

#include <stdexcept>

namespace pb::test {

ServerProcess::ServerProcess(const std::filesystem::path& catalog,
                             const std::vector<std::string>& extraArgs) {
    // Port 0 is passed so that the server binds a free port and reports it, letting parallel tests
    // avoid fixed ports.
    std::vector<std::string> args{kServer, "--catalog", catalog.string(), "--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{args, {}, {}});
    // Its first line names where it listens.
    const auto line = process_->readLine(std::chrono::seconds(20));
    // An empty result means no line arrived within the 20 seconds.
    if (!line)
        throw std::runtime_error("patchbay-server did not report its port in time");
    process_->closeOutput();
    const auto colon = line->rfind(':');
    if (line->rfind("listening on https://", 0) == 0)
        scheme_ = "https";
    else if (line->rfind("listening on http://", 0) != 0 || colon == std::string::npos)
        throw std::runtime_error("unexpected first line of patchbay-server: " + *line);
    // std::stoi reads the leading digits after the colon and throws if there are none.
    port_ = std::stoi(line->substr(colon + 1));
}

std::string ServerProcess::url() const {
    // The host is always the loopback address, whatever host the server printed.
    return scheme_ + "://127.0.0.1:" + std::to_string(port_);
}

} // namespace pb::test
