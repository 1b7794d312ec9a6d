/*
 * Implements the update-service calls as SOAP 1.1 over HTTP POST. Each public method turns its
 * arguments into Params in a fixed order and hands them to call. call sets the SOAPAction and
 * content-type headers, posts requestBody to url_, and passes status and body to resultOf.
 * resultOf parses the answer and returns the text of <operation>Response/return, or throws
 * ServiceError. Strings go as xsd:string, integers as xsd:int, and the one double through
 * xsdDouble. requestBody and resultOf are static, so the wire format can be exercised without any
 * HTTP.
 */
#include "service/SoapServiceClient.h"

#include "service/SoapEnvelope.h"
#include "service/XmlText.h"
#include "transport/Download.h"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

namespace pb {

namespace {

using soap::childNamed;
using soap::isElement;

// Produces xsd:double lexical forms. NaN, INF and -INF are written by name. Other values use
// to_chars's shortest round-trip form: 5.1 gives "5.1" and 1e300 gives "1e+300". 64 characters
// hold any such form.
std::string xsdDouble(double value) {
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "INF" : "-INF";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

using Param = SoapServiceClient::Param;

// Param for a string argument; an empty value later becomes a self-closing element.
Param text(const char* name, const std::string& value) {
    return {name, "xsd:string", value};
}
// Param for an int argument in plain decimal: -7 gives "-7".
Param integer(const char* name, std::int32_t value) {
    return {name, "xsd:int", std::to_string(value)};
}

} // namespace

// The endpoint is fixed once here by joining kEndpointPath to serviceUrl; every call posts to it
// and url() reports it.
SoapServiceClient::SoapServiceClient(HttpClient& http, const std::string& serviceUrl)
    : http_(http), url_(joinUrl(serviceUrl, kEndpointPath)) {}

std::string SoapServiceClient::requestBody(const std::string& operation,
                                           const std::vector<Param>& params) {
    std::string body;
    soap::appendEnvelopeStart(body, true);
    // Appended piece by piece: no temporary strings per parameter.
    body.append("<NS1:").append(operation).append(" xmlns:NS1=\"").append(kNamespace);
    body.append("\">");
    for (const auto& p : params) {
        body.append("<").append(p.name).append(" xsi:type=\"").append(p.type).append("\"");
        // An empty value becomes a self-closing element with its xsi:type and no text node. Only
        // values are escaped; parameter names and types are written as given.
        if (p.value.empty())
            body.append("/>");
        else
            body.append(">")
                .append(soap::escapeText(p.value))
                .append("</")
                .append(p.name)
                .append(">");
    }
    body.append("</NS1:").append(operation).append(">");
    soap::appendEnvelopeEnd(body);
    return body;
}

// The order of the checks decides which error is reported. A body that is no SOAP envelope fails
// with the HTTP status when that is 400 or more. A Fault is reported with its code and string
// whatever the status, as SOAP 1.1 servers answer faults with status 500. Only after that does a
// bare status of 400 or more fail.
std::string SoapServiceClient::resultOf(const std::string& operation, long status,
                                        const std::string& answer) {
    const auto httpError = [&] { return ServiceError("HTTP status " + std::to_string(status)); };
    pugi::xml_document doc;
    // parse_ws_pcdata keeps whitespace-only text nodes, which pugixml drops by default, so they
    // reach xml::textContent.
    const bool parsed =
        doc.load_buffer(answer.data(), answer.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    const pugi::xml_node envelope = doc.document_element();
    // The root must be Envelope in the SOAP envelope namespace and must hold a Body in that
    // namespace. Anything else, a parse failure included, leaves body null.
    const pugi::xml_node body = parsed && isElement(envelope, "Envelope", soap::kEnvelopeNs)
                                    ? childNamed(envelope, "Body", soap::kEnvelopeNs)
                                    : pugi::xml_node();
    if (!body) {
        if (status >= 400)
            throw httpError();
        throw ServiceError("the answer is no SOAP envelope");
    }
    // faultcode and faultstring are looked up by local name in any namespace, as SOAP 1.1 writes
    // them unqualified.
    if (const auto fault = childNamed(body, "Fault", soap::kEnvelopeNs)) {
        throw ServiceError(
            "SOAP Fault: " + xml::textContent(childNamed(fault, "faultcode", nullptr)) + ": " +
            xml::textContent(childNamed(fault, "faultstring", nullptr)));
    }
    if (status >= 400)
        throw httpError();
    // Matched by local name in any namespace. For GetUpdate the Body needs a GetUpdateResponse
    // child that holds a return element, otherwise this throws.
    const auto response = childNamed(body, operation + "Response", nullptr);
    const auto result = response ? childNamed(response, "return", nullptr) : pugi::xml_node();
    if (!result)
        throw ServiceError("the answer holds no " + operation + "Response/return");
    return xml::textContent(result);
}

// A transport failure becomes a ServiceError with the HttpError nested inside it. A response of
// any status goes to resultOf, which decides the outcome.
std::string SoapServiceClient::call(const std::string& operation,
                                    const std::vector<Param>& params) {
    const HttpClient::Headers headers{
        {"SOAPAction", "\"" + std::string(kNamespace) + "#" + operation + "\""},
        {"Content-Type", "text/xml; charset=\"utf-8\""},
    };
    HttpResponse response;
    try {
        response = http_.post(url_, headers, requestBody(operation, params));
    } catch (const HttpError& e) {
        // The transport's failure rides along, for callers that tell its kinds apart.
        std::throw_with_nested(ServiceError(e.what()));
    }
    return resultOf(operation, response.status, response.body);
}

// Five strings, sent as elements in the order listed here.
std::string SoapServiceClient::GetUpdate(const std::string& PARTIVA,
                                         const std::string& CODICEIMPRESA,
                                         const std::string& TIPOPROG, const std::string& VERSIONE,
                                         const std::string& BUILD) {
    return call("GetUpdate",
                {text("PARTIVA", PARTIVA), text("CODICEIMPRESA", CODICEIMPRESA),
                 text("TIPOPROG", TIPOPROG), text("VERSIONE", VERSIONE), text("BUILD", BUILD)});
}

// Same five strings as GetUpdate, under operation GetAvvisi.
std::string SoapServiceClient::GetAvvisi(const std::string& PARTIVA,
                                         const std::string& CODICEIMPRESA,
                                         const std::string& TIPOPROG, const std::string& VERSIONE,
                                         const std::string& BUILD) {
    return call("GetAvvisi",
                {text("PARTIVA", PARTIVA), text("CODICEIMPRESA", CODICEIMPRESA),
                 text("TIPOPROG", TIPOPROG), text("VERSIONE", VERSIONE), text("BUILD", BUILD)});
}

// Three strings; the answer's <return> text is handed back as is.
std::string SoapServiceClient::GetFtpServer(const std::string& PARTIVA,
                                            const std::string& CODICEIMPRESA,
                                            const std::string& TIPOPROG) {
    return call("GetFtpServer", {text("PARTIVA", PARTIVA), text("CODICEIMPRESA", CODICEIMPRESA),
                                 text("TIPOPROG", TIPOPROG)});
}

// Five strings, with the two version texts passed through unparsed.
std::string SoapServiceClient::SetUpdate(const std::string& PARTIVA,
                                         const std::string& CODICEIMPRESA, const std::string& VERAX,
                                         const std::string& VERUV, const std::string& DESCRIZIONE) {
    return call("SetUpdate",
                {text("PARTIVA", PARTIVA), text("CODICEIMPRESA", CODICEIMPRESA),
                 text("VERAX", VERAX), text("VERUV", VERUV), text("DESCRIZIONE", DESCRIZIONE)});
}

// The only call with typed numbers: VER as xsd:double through xsdDouble, DIMENSIONE and BUILD as
// xsd:int.
std::string SoapServiceClient::SetAggtable(const std::string& DESCRIZIONE,
                                           const std::string& VERSIONE, const std::string& NOMEFILE,
                                           const std::string& SOFTWARE, double VER,
                                           std::int32_t DIMENSIONE, std::int32_t BUILD) {
    return call("SetAggtable", {text("DESCRIZIONE", DESCRIZIONE),
                                text("VERSIONE", VERSIONE),
                                text("NOMEFILE", NOMEFILE),
                                text("SOFTWARE", SOFTWARE),
                                {"VER", "xsd:double", xsdDouble(VER)},
                                integer("DIMENSIONE", DIMENSIONE),
                                integer("BUILD", BUILD)});
}

// Eight parameters, with the error code last as xsd:int.
std::string SoapServiceClient::SetMessage(const std::string& PARTIVA,
                                          const std::string& CODICEIMPRESA,
                                          const std::string& NUMLICENZA,
                                          const std::string& TIPOPROG, const std::string& VERSIONE,
                                          const std::string& BUILD, const std::string& MESSAGGIO,
                                          std::int32_t CODERRORE) {
    return call("SetMessage", {text("PARTIVA", PARTIVA), text("CODICEIMPRESA", CODICEIMPRESA),
                               text("NUMLICENZA", NUMLICENZA), text("TIPOPROG", TIPOPROG),
                               text("VERSIONE", VERSIONE), text("BUILD", BUILD),
                               text("MESSAGGIO", MESSAGGIO), integer("CODERRORE", CODERRORE)});
}

// Four strings and the error code as xsd:int.
std::string SoapServiceClient::GetMessage(const std::string& PARTIVA,
                                          const std::string& CODICEIMPRESA,
                                          const std::string& NUMLICENZA,
                                          const std::string& TIPOPROG, std::int32_t CODERRORE) {
    return call("GetMessage", {text("PARTIVA", PARTIVA), text("CODICEIMPRESA", CODICEIMPRESA),
                               text("NUMLICENZA", NUMLICENZA), text("TIPOPROG", TIPOPROG),
                               integer("CODERRORE", CODERRORE)});
}

// Seven strings with INFORMAZIONE first; the <return> text comes back undecoded.
std::string SoapServiceClient::GetUpdate2(const std::string& INFORMAZIONE,
                                          const std::string& PARTIVA,
                                          const std::string& CODICEIMPRESA,
                                          const std::string& TIPOPROG, const std::string& VERSIONE,
                                          const std::string& RELEASE, const std::string& BUILD) {
    return call("GetUpdate2",
                {text("INFORMAZIONE", INFORMAZIONE), text("PARTIVA", PARTIVA),
                 text("CODICEIMPRESA", CODICEIMPRESA), text("TIPOPROG", TIPOPROG),
                 text("VERSIONE", VERSIONE), text("RELEASE", RELEASE), text("BUILD", BUILD)});
}

} // namespace pb
