#include "Soap.h"

#include "service/XmlText.h"

#include <pugixml.hpp>

#include <cstring>
#include <sstream>

namespace pbserver {

namespace {

constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr const char* kParams[] = {"INFORMAZIONE", "PARTIVA", "CODICEIMPRESA", "TIPOPROG",
                                   "VERSIONE",     "RELEASE", "BUILD"};

std::string localName(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

std::string namespaceOf(const pugi::xml_node& element) {
    const std::string name = element.name();
    const auto colon = name.find(':');
    const std::string attribute =
        colon == std::string::npos ? "xmlns" : "xmlns:" + name.substr(0, colon);
    for (pugi::xml_node n = element; n; n = n.parent())
        if (const auto a = n.attribute(attribute.c_str()))
            return a.value();
    return {};
}

pugi::xml_node firstElement(const pugi::xml_node& parent) {
    for (const auto& child : parent.children())
        if (child.type() == pugi::node_element)
            return child;
    return {};
}

pugi::xml_node envelope(pugi::xml_document& doc, const char* bodyStyle) {
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    auto env = doc.append_child("SOAP-ENV:Envelope");
    env.append_attribute("xmlns:SOAP-ENV") = kEnvelopeNs;
    env.append_attribute("xmlns:xsd") = "http://www.w3.org/2001/XMLSchema";
    env.append_attribute("xmlns:xsi") = "http://www.w3.org/2001/XMLSchema-instance";
    env.append_attribute("xmlns:SOAP-ENC") = kEncodingNs;
    auto body = env.append_child("SOAP-ENV:Body");
    if (bodyStyle)
        body.append_attribute("SOAP-ENV:encodingStyle") = bodyStyle;
    return body;
}

std::string toText(const pugi::xml_document& doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw);
    return out.str();
}

} // namespace

std::map<std::string, std::string> parseGetUpdate2(const std::string& body) {
    pugi::xml_document doc;
    const auto parsed =
        doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed)
        throw BadRequest(std::string("request is not XML: ") + parsed.description());
    const auto env = doc.document_element();
    if (localName(env.name()) != "Envelope" || namespaceOf(env) != kEnvelopeNs)
        throw BadRequest("request is not a SOAP 1.1 envelope");
    pugi::xml_node soapBody;
    for (const auto& child : env.children())
        if (child.type() == pugi::node_element && localName(child.name()) == "Body" &&
            namespaceOf(child) == kEnvelopeNs)
            soapBody = child;
    if (!soapBody)
        throw BadRequest("request has no SOAP Body");
    const auto call = firstElement(soapBody);
    if (!call)
        throw BadRequest("request names no operation");
    if (localName(call.name()) != "GetUpdate2" || namespaceOf(call) != kServiceNamespace)
        throw BadRequest("operation not supported: " + localName(call.name()) + " in \"" +
                         namespaceOf(call) + "\"");
    std::map<std::string, std::string> params;
    for (const char* name : kParams) {
        const auto element = call.child(name);
        if (!element)
            throw BadRequest(std::string("GetUpdate2 without parameter ") + name);
        params[name] = pb::xml::textContent(element);
    }
    return params;
}

std::string responseEnvelope(const std::string& operation, const std::string& text) {
    pugi::xml_document doc;
    auto body = envelope(doc, kEncodingNs);
    auto response = body.append_child(("NS1:" + operation + "Response").c_str());
    response.append_attribute("xmlns:NS1") = kServiceNamespace;
    auto result = response.append_child("return");
    result.append_attribute("xsi:type") = "xsd:string";
    if (!text.empty())
        result.text() = text.c_str();
    return toText(doc);
}

std::string faultEnvelope(const std::string& faultcode, const std::string& faultstring) {
    pugi::xml_document doc;
    auto fault = envelope(doc, nullptr).append_child("SOAP-ENV:Fault");
    fault.append_child("faultcode").text() = faultcode.c_str();
    fault.append_child("faultstring").text() = faultstring.c_str();
    return toText(doc);
}

} // namespace pbserver
