#pragma once

#include "service/UpdateRecords.h"
#include "transport/HttpClient.h"

#include <array>
#include <string>

namespace pb {

// What one update check has learnt of the service. Once it has shown it is not
// there (a call could not connect, or two calls in a row got no answer within
// the receive time-out) the rest of the check does not ask it again: each
// further module is treated as if its own call had failed that way.
class ServiceReach {
public:
    bool gone() const { return gone_; }
    // A call that got an answer, whatever it said.
    void answered() { silentInARow_ = 0; }
    // A call that failed, with the transport's kind of failure.
    void failed(HttpError::Kind kind) {
        silentInARow_ = kind == HttpError::Kind::ReceiveTimeout ? silentInARow_ + 1 : 0;
        if (kind == HttpError::Kind::Unreachable || silentInARow_ >= 2)
            gone_ = true;
    }

private:
    bool gone_ = false;
    int silentInARow_ = 0;
};

// One GetUpdate2 question about a module, decoded. The installed version's four
// parts go as VERSIONE (1.2), RELEASE and BUILD. A call that fails, or returns
// the empty text, is the answer "01". Decoder errors reach the caller. With
// reach, a service it counts as gone is not asked (the answer is "01" as for a
// failed call), and the call's outcome is counted in it.
UpdateAnswer askForUpdates(HttpClient& http, const std::string& serviceUrl,
                           const std::string& informazione, const std::string& partiva,
                           const std::string& codimpresa, const std::string& tipoprog,
                           const std::array<std::string, 4>& installed,
                           ServiceReach* reach = nullptr);

} // namespace pb
