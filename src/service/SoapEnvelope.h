#pragma once

#include <pugixml.hpp>

#include <string>

namespace pb::soap {

// The SOAP 1.1 shapes that the client and the reference server both write and read.
inline constexpr const char* kEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kEncodingNs = "http://schemas.xmlsoap.org/soap/encoding/";

// Element text: &, < and > as entities, control characters other than tab and
// line feed as character references (a raw CR would be folded into the LF
// that follows it by the receiving parser).
std::string escapeText(const std::string& text);

// The declaration, the Envelope start with its namespaces and the Body start;
// the Body carries the SOAP encoding style when encoded is true.
void appendEnvelopeStart(std::string& out, bool encoded);
void appendEnvelopeEnd(std::string& out);

// An answer of operation (in namespace ns) whose <return> holds text.
std::string responseEnvelope(const std::string& operation, const char* ns, const std::string& text);
// A SOAP Fault.
std::string faultEnvelope(const std::string& faultcode, const std::string& faultstring);

// Reading: an element's name without its prefix, the namespace its prefix
// stands for where it is used, and element lookups by local name and
// namespace (any namespace when ns is null).
std::string localName(const char* name);
std::string namespaceOf(const pugi::xml_node& element);
bool isElement(const pugi::xml_node& node, const std::string& local, const char* ns);
pugi::xml_node childNamed(const pugi::xml_node& parent, const std::string& local, const char* ns);
pugi::xml_node firstElement(const pugi::xml_node& parent);

} // namespace pb::soap
