#pragma once

#include <map>
#include <stdexcept>
#include <string>

namespace pbserver {

constexpr const char* kEndpointPath = "/AGGIORNAMENTO/ServiceUpdate.exe/soap/IServiceUpdate";
constexpr const char* kServiceNamespace = "urn:ServiceUpdateIntf-IServiceUpdate";

// A request that is not a well-formed call: answered with a SOAP Fault.
class BadRequest : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The parameters of a GetUpdate2 call by name (INFORMAZIONE, PARTIVA,
// CODICEIMPRESA, TIPOPROG, VERSIONE, RELEASE, BUILD). Throws BadRequest.
std::map<std::string, std::string> parseGetUpdate2(const std::string& body);

// The SOAP answer whose <return> holds text (escaped as XML text).
std::string responseEnvelope(const std::string& operation, const std::string& text);
// A SOAP Fault; faultcode "SOAP-ENV:Client" or "SOAP-ENV:Server".
std::string faultEnvelope(const std::string& faultcode, const std::string& faultstring);

} // namespace pbserver
