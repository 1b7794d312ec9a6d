/*
 * Reads a GetUpdate2 SOAP 1.1 request into its seven named parameters and wraps answers in this
 * service's namespace through the shared SOAP helpers. The first structural problem found throws
 * BadRequest.
 */
#include "Soap.h"

#include "service/SoapEnvelope.h"
#include "service/XmlText.h"

#include <pugixml.hpp>

namespace pbserver {

namespace soap = pb::soap;
using soap::childNamed;
using soap::firstElement;
using soap::isElement;
using soap::localName;
using soap::namespaceOf;

namespace {

constexpr const char* kParams[] = {"INFORMAZIONE", "PARTIVA", "CODICEIMPRESA", "TIPOPROG",
                                   "VERSIONE",     "RELEASE", "BUILD"};

} // namespace

std::map<std::string, std::string> parseGetUpdate2(const std::string& body) {
    pugi::xml_document doc;
    // parse_ws_pcdata keeps whitespace-only text, so a parameter of spaces reads as spaces rather
    // than empty.
    const auto parsed =
        doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed)
        throw BadRequest(std::string("request is not XML: ") + parsed.description());
    const auto env = doc.document_element();
    if (!isElement(env, "Envelope", soap::kEnvelopeNs))
        throw BadRequest("request is not a SOAP 1.1 envelope");
    const auto soapBody = childNamed(env, "Body", soap::kEnvelopeNs);
    if (!soapBody)
        throw BadRequest("request has no SOAP Body");
    // Only the first element in Body is taken as the call.
    const auto call = firstElement(soapBody);
    if (!call)
        throw BadRequest("request names no operation");
    if (localName(call.name()) != "GetUpdate2" || namespaceOf(call) != kServiceNamespace)
        throw BadRequest("operation not supported: " + localName(call.name()) + " in \"" +
                         namespaceOf(call) + "\"");
    std::map<std::string, std::string> params;
    // All seven must be present. An empty element gives an empty string, a repeated one its first
    // instance, and extra children are ignored.
    for (const char* name : kParams) {
        const auto element = call.child(name);
        if (!element)
            throw BadRequest(std::string("GetUpdate2 without parameter ") + name);
        params[name] = pb::xml::textContent(element);
    }
    return params;
}

std::string responseEnvelope(const std::string& operation, const std::string& text) {
    return soap::responseEnvelope(operation, kServiceNamespace, text);
}

std::string faultEnvelope(const std::string& faultcode, const std::string& faultstring) {
    return soap::faultEnvelope(faultcode, faultstring);
}

} // namespace pbserver
