#pragma once

#include "service/IServiceUpdate.h"

#include <map>
#include <stdexcept>
#include <string>

namespace pbserver {

// Where the service answers and its namespace: the client's, the same interface.
constexpr const char* kEndpointPath = pb::IServiceUpdate::kEndpointPath;
constexpr const char* kServiceNamespace = pb::IServiceUpdate::kNamespace;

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
