/*
 * Asks GetUpdate2 once for a module and decodes the reply, turning every kind of failure into the
 * code "01". The optional ServiceReach is consulted before the call and afterwards told whether
 * the call answered or how its transport failed.
 */
#include "service/AskForUpdates.h"

#include "service/AnswerReader.h"
#include "service/SoapServiceClient.h"

#include <exception>

namespace pb {

namespace {

// The transport's kind of failure inside a failed call, Other when there is none.
HttpError::Kind transportFailure(const std::exception& e) {
    try {
        // Rethrows only when e wraps a nested exception; an HttpError inside gives its kind,
        // anything else falls through to Other.
        std::rethrow_if_nested(e);
    } catch (const HttpError& inner) {
        return inner.kind();
    } catch (...) {
    }
    return HttpError::Kind::Other;
}

} // namespace

UpdateAnswer askForUpdates(HttpClient& http, const std::string& serviceUrl,
                           const std::string& informazione, const std::string& partiva,
                           const std::string& codimpresa, const std::string& tipoprog,
                           const std::array<std::string, 4>& installed, ServiceReach* reach) {
    std::string result;
    // Without reach the service is always asked.
    if (!reach || !reach->gone()) {
        try {
            SoapServiceClient client(http, serviceUrl);
            result =
                client.GetUpdate2(informazione, partiva, codimpresa, tipoprog,
                                  installed[0] + "." + installed[1], installed[2], installed[3]);
            if (reach)
                reach->answered();
        } catch (const std::exception& e) {
            // Unreachable, time-out, fault: the module counts as without updates.
            result.clear();
            if (reach)
                reach->failed(transportFailure(e));
        } catch (...) {
            // An exception not derived from std::exception leaves reach uncounted.
            result.clear();
        }
    }
    UpdateAnswer answer;
    if (!result.empty())
        readAnswer(result, answer);
    else
        answer.esitorichiesta.codiceesito = "01";
    return answer;
}

} // namespace pb
