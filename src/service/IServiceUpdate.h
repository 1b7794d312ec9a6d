#pragma once

#include "platform/Error.h"

#include <cstdint>
#include <string>

namespace pb {

// A call of the update service that produced no result: no connection, an HTTP
// error status, an answer that is no SOAP envelope, a SOAP Fault.
class ServiceError : public Error {
public:
    using Error::Error;
};

// The vendor's update service (SOAP 1.1, RPC/encoded). Every operation returns
// one text, an XML document in text form, or throws ServiceError. The program
// calls only GetUpdate2; the others belong to the same contract.
class IServiceUpdate {
public:
    static constexpr const char* kInterfaceId = "{D1E4BE2B-7A5E-F7D5-21A5-D83476AA563B}";
    static constexpr const char* kNamespace = "urn:ServiceUpdateIntf-IServiceUpdate";
    static constexpr const char* kEndpointPath =
        "/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate";

    virtual ~IServiceUpdate() = default;

    virtual std::string GetUpdate(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                                  const std::string& TIPOPROG, const std::string& VERSIONE,
                                  const std::string& BUILD) = 0;
    virtual std::string GetAvvisi(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                                  const std::string& TIPOPROG, const std::string& VERSIONE,
                                  const std::string& BUILD) = 0;
    virtual std::string GetFtpServer(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                                     const std::string& TIPOPROG) = 0;
    virtual std::string SetUpdate(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                                  const std::string& VERAX, const std::string& VERUV,
                                  const std::string& DESCRIZIONE) = 0;
    virtual std::string SetAggtable(const std::string& DESCRIZIONE, const std::string& VERSIONE,
                                    const std::string& NOMEFILE, const std::string& SOFTWARE,
                                    double VER, std::int32_t DIMENSIONE, std::int32_t BUILD) = 0;
    virtual std::string SetMessage(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                                   const std::string& NUMLICENZA, const std::string& TIPOPROG,
                                   const std::string& VERSIONE, const std::string& BUILD,
                                   const std::string& MESSAGGIO, std::int32_t CODERRORE) = 0;
    virtual std::string GetMessage(const std::string& PARTIVA, const std::string& CODICEIMPRESA,
                                   const std::string& NUMLICENZA, const std::string& TIPOPROG,
                                   std::int32_t CODERRORE) = 0;
    virtual std::string GetUpdate2(const std::string& INFORMAZIONE, const std::string& PARTIVA,
                                   const std::string& CODICEIMPRESA, const std::string& TIPOPROG,
                                   const std::string& VERSIONE, const std::string& RELEASE,
                                   const std::string& BUILD) = 0;
};

} // namespace pb
