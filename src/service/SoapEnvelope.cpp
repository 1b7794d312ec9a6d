/*
 * Writes and reads SOAP 1.1 envelopes, as text on one side and pugixml nodes on the other.
 * appendEnvelopeStart and appendEnvelopeEnd bracket any body. responseEnvelope fills the body with
 * a <return> string and faultEnvelope with a Fault, both passing text through escapeText. The
 * reading helpers resolve a prefix by walking up to the nearest xmlns declaration. Lookups
 * therefore match on local name and namespace URI, not on the prefix as written.
 */
#include "service/SoapEnvelope.h"

#include <cstring>

namespace pb::soap {

std::string escapeText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // Example: a CR (13) becomes "&#13;", while tab and LF stay raw. Bytes of 0x80 and
            // above count as unsigned and pass unchanged, so UTF-8 sequences survive.
            if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n')
                out.append("&#").append(std::to_string(static_cast<int>(c))).append(";");
            else
                out += c;
        }
    }
    return out;
}

// Faults leave encodingStyle off the Body. Responses and request bodies pass true and carry it.
void appendEnvelopeStart(std::string& out, bool encoded) {
    out.append("<?xml version=\"1.0\" encoding=\"utf-8\"?>"
               "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"")
        .append(kEnvelopeNs)
        .append("\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\""
                " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
                " xmlns:SOAP-ENC=\"")
        .append(kEncodingNs)
        .append("\"><SOAP-ENV:Body");
    if (encoded)
        out.append(" SOAP-ENV:encodingStyle=\"").append(kEncodingNs).append("\"");
    out.append(">");
}

void appendEnvelopeEnd(std::string& out) {
    out.append("</SOAP-ENV:Body></SOAP-ENV:Envelope>");
}

// For operation "GetUpdate" the Body holds a GetUpdateResponse element in namespace ns, with a
// string-typed return inside. operation and ns are inserted without escaping.
std::string responseEnvelope(const std::string& operation, const char* ns,
                             const std::string& text) {
    std::string out;
    appendEnvelopeStart(out, true);
    out.append("<NS1:").append(operation).append("Response xmlns:NS1=\"").append(ns).append("\">");
    out.append("<return xsi:type=\"xsd:string\">").append(escapeText(text)).append("</return>");
    out.append("</NS1:").append(operation).append("Response>");
    appendEnvelopeEnd(out);
    return out;
}

std::string faultEnvelope(const std::string& faultcode, const std::string& faultstring) {
    std::string out;
    appendEnvelopeStart(out, false);
    out.append("<SOAP-ENV:Fault><faultcode>")
        .append(escapeText(faultcode))
        .append("</faultcode><faultstring>")
        .append(escapeText(faultstring))
        .append("</faultstring></SOAP-ENV:Fault>");
    appendEnvelopeEnd(out);
    return out;
}

// Returns the text after the first colon, or the whole name when there is none: "SOAP-ENV:Body"
// gives "Body".
std::string localName(const char* name) {
    const char* colon = std::strchr(name, ':');
    return colon ? colon + 1 : name;
}

// An unprefixed name looks for the default xmlns, and a prefixed one looks for xmlns:prefix. The
// search starts on the element itself, then goes through each ancestor. The result is empty when
// no declaration is found, so it then matches no non-empty ns given to isElement.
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

bool isElement(const pugi::xml_node& node, const std::string& local, const char* ns) {
    return node.type() == pugi::node_element && localName(node.name()) == local &&
           (!ns || namespaceOf(node) == ns);
}

// Returns only the first match among direct children; deeper descendants are not searched. A null
// node means no match.
pugi::xml_node childNamed(const pugi::xml_node& parent, const std::string& local, const char* ns) {
    for (const auto& child : parent.children())
        if (isElement(child, local, ns))
            return child;
    return {};
}

// Skips text, comments and other non-element children, and returns a null node when no child is an
// element.
pugi::xml_node firstElement(const pugi::xml_node& parent) {
    for (const auto& child : parent.children())
        if (child.type() == pugi::node_element)
            return child;
    return {};
}

} // namespace pb::soap
