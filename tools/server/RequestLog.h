#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

namespace pbserver {

// requests.log in the catalogue folder: one record per GetUpdate2 call, the
// vendor's view of which centre runs what. Safe to call from several threads.
class RequestLog {
public:
    explicit RequestLog(std::filesystem::path file) : file_(std::move(file)) {}

    // A header line (time, address, module, version, company, outcome), then
    // the INFORMAZIONE report, each of its lines indented so that no request
    // can forge a record of its own.
    void append(const std::string& remoteAddress, const std::map<std::string, std::string>& params,
                const std::string& outcome);

private:
    std::filesystem::path file_;
    std::mutex mutex_;
};

} // namespace pbserver
