/*
 * Asks the same GetUpdate2 question as askForUpdates, without counting reachability. Any throw, of
 * any type, from building the client or from the call becomes "01". LeggiRisposta runs outside the
 * try, so its errors reach the caller.
 */
#include "service/ChiediAggiornamenti.h"

#include "service/LeggiRisposta.h"
#include "service/SoapServiceClient.h"

namespace pb {

trispostaserviceupdate ChiediAggiornamenti(HttpClient& http, const std::string& serviceUrl,
                                           const std::string& informazione,
                                           const std::string& partiva,
                                           const std::string& codimpresa,
                                           const std::string& tipoprog,
                                           const std::array<std::string, 4>& installed) {
    std::string result;
    try {
        SoapServiceClient client(http, serviceUrl);
        // {"1","2","3","45"} goes as VERSIONE "1.2", RELEASE "3", BUILD "45".
        result = client.GetUpdate2(informazione, partiva, codimpresa, tipoprog,
                                   installed[0] + "." + installed[1], installed[2], installed[3]);
    } catch (...) {
        // Unreachable, time-out, fault: the module counts as without updates.
        result.clear();
    }
    trispostaserviceupdate answer;
    if (!result.empty())
        LeggiRisposta(result, answer);
    else
        answer.esitorichiesta.codiceesito = "01";
    return answer;
}

} // namespace pb
