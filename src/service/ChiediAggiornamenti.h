#pragma once

#include "service/UpdateRecords.h"

#include <array>
#include <string>

namespace pb {

class HttpClient;

// One GetUpdate2 question about a module, decoded. The installed version's four
// parts go as VERSIONE (1.2), RELEASE and BUILD. A call that fails, or returns
// the empty text, is the answer "01". Decoder errors reach the caller.
trispostaserviceupdate ChiediAggiornamenti(HttpClient& http, const std::string& serviceUrl,
                                           const std::string& informazione,
                                           const std::string& partiva,
                                           const std::string& codimpresa,
                                           const std::string& tipoprog,
                                           const std::array<std::string, 4>& installed);

} // namespace pb
