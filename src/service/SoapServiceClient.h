#pragma once

#include "service/IServiceUpdate.h"
#include "transport/HttpClient.h"

#include <string>
#include <vector>

namespace pb {

// IServiceUpdate over HTTP: serviceUrl (scheme, host, port) + the endpoint path.
// Bounded in time by the HttpClient's settings. Uses http for one call at a time.
class SoapServiceClient : public IServiceUpdate {
public:
    SoapServiceClient(HttpClient& http, const std::string& serviceUrl);

    const std::string& url() const { return url_; }

    std::string GetUpdate(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                          const std::string& TIPOPROG, const std::string& VERSIONE,
                          const std::string& BUILD) override;
    std::string GetAvvisi(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                          const std::string& TIPOPROG, const std::string& VERSIONE,
                          const std::string& BUILD) override;
    std::string GetFtpServer(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                             const std::string& TIPOPROG) override;
    std::string SetUpdate(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                          const std::string& VERAX, const std::string& VERUV,
                          const std::string& DESCRIZIONE) override;
    std::string SetAggtable(const std::string& DESCRIZIONE, const std::string& VERSIONE,
                            const std::string& NOMEFILE, const std::string& SOFTWARE, double VER,
                            std::int32_t DIMENSIONE, std::int32_t BUILD) override;
    std::string SetMessage(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                           const std::string& NUMLICENZA, const std::string& TIPOPROG,
                           const std::string& VERSIONE, const std::string& BUILD,
                           const std::string& MESSAGGIO, std::int32_t CODERRORE) override;
    std::string GetMessage(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                           const std::string& NUMLICENZA, const std::string& TIPOPROG,
                           std::int32_t CODERRORE) override;
    std::string GetUpdate2(const std::string& INFORMAZIONE, const std::string& PARTIVA,
                           const std::string& CODICEIMPRESA, const std::string& TIPOPROG,
                           const std::string& VERSIONE, const std::string& RELEASE,
                           const std::string& BUILD) override;

    // One parameter of a call: its element name, xsi:type and lexical value.
    struct Param {
        std::string name;
        std::string type; // "xsd:string", "xsd:double", "xsd:int"
        std::string value;
    };
    // The SOAP envelope of a call, as it goes on the wire.
    static std::string requestBody(const std::string& operation, const std::vector<Param>& params);
    // The text of <return> in an answer to operation; throws ServiceError.
    static std::string resultOf(const std::string& operation, long status,
                                const std::string& answer);

private:
    std::string call(const std::string& operation, const std::vector<Param>& params);

    HttpClient& http_;
    std::string url_;
};

} // namespace pb
