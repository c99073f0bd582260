#include "DiscoveryMessages.h"

#include <openssl/rand.h>

#include <cstdio>
#include <ctime>
#include <sstream>

#include "Soap.h"

namespace onvif {

namespace {

using namespace soap;

constexpr const char* kDiscoveryNs = "http://schemas.xmlsoap.org/ws/2005/04/discovery";
constexpr const char* kAddressing2004 = "http://schemas.xmlsoap.org/ws/2004/08/addressing";
constexpr const char* kMulticastTo = "urn:schemas-xmlsoap-org:ws:2005:04:discovery";
constexpr const char* kAnonymous =
    "http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous";
constexpr const char* kTypes = "dn:NetworkVideoTransmitter tds:Device";

std::string escaped(const std::string& text) {
    std::string out;
    TiXmlBase::EncodeString(text, &out);
    return out;
}

// The words of a list ("a b  c").
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// RFC 3986 prefix matching, the default rule of a Probe's Scopes: the probe's scope is ours or
// ours continues it at a "/".
bool scopeMatches(const std::string& probe, const std::string& ours) {
    if (probe == ours) return true;
    std::string prefix = probe;
    if (!prefix.ends_with('/')) prefix += '/';
    return ours.starts_with(prefix);
}

}  // namespace

std::string randomEndpoint() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) return "urn:uuid:00000000-0000-4000-8000-000000000000";
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
    char text[64];
    std::snprintf(text, sizeof text,
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    return text;
}

DiscoveryMessages::DiscoveryMessages(std::string endpoint, std::string xaddrs,
                                     std::vector<std::string> scopes)
    : m_endpoint(std::move(endpoint)),
      m_xaddrs(std::move(xaddrs)),
      m_scopes(std::move(scopes)),
      m_instance(static_cast<unsigned>(std::time(nullptr))) {}

std::string DiscoveryMessages::envelope(const std::string& action, const std::string& relatesTo,
                                        const std::string& body) {
    std::string header = "<a:MessageID>" + randomEndpoint() + "</a:MessageID>";
    if (!relatesTo.empty()) header += "<a:RelatesTo>" + escaped(relatesTo) + "</a:RelatesTo>";
    header += std::string("<a:To>") + (relatesTo.empty() ? kMulticastTo : kAnonymous) +
              "</a:To><a:Action>" + kDiscoveryNs + "/" + action + "</a:Action>" +
              "<d:AppSequence InstanceId=\"" + std::to_string(m_instance) + "\" MessageNumber=\"" +
              std::to_string(++m_messageNumber) + "\"/>";
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope xmlns:s=\"") +
           kEnvNs + "\" xmlns:a=\"" + kAddressing2004 + "\" xmlns:d=\"" + kDiscoveryNs +
           "\" xmlns:dn=\"http://www.onvif.org/ver10/network/wsdl\" xmlns:tds=\"" + kDeviceNs +
           "\"><s:Header>" + header + "</s:Header><s:Body>" + body + "</s:Body></s:Envelope>";
}

std::string DiscoveryMessages::match(const char* element, bool withScopes) const {
    std::string scopes;
    for (const std::string& s : m_scopes) scopes += (scopes.empty() ? "" : " ") + escaped(s);
    std::string text = std::string("<d:") + element + "><a:EndpointReference><a:Address>" +
                       m_endpoint + "</a:Address></a:EndpointReference><d:Types>" + kTypes +
                       "</d:Types>";
    if (withScopes) text += "<d:Scopes>" + scopes + "</d:Scopes>";
    text += "<d:XAddrs>" + escaped(m_xaddrs) +
            "</d:XAddrs><d:MetadataVersion>1</d:MetadataVersion>" + "</d:" + element + ">";
    return text;
}

std::string DiscoveryMessages::hello() {
    return envelope("Hello", "", match("Hello", true));
}

std::string DiscoveryMessages::bye() {
    return envelope("Bye", "",
                    "<d:Bye><a:EndpointReference><a:Address>" + m_endpoint +
                        "</a:Address></a:EndpointReference></d:Bye>");
}

// A Probe's types: each must be one of ours (by local name; the prefixes are the prober's).
bool DiscoveryMessages::matchesTypes(const std::string& types) const {
    for (const std::string& type : words(types)) {
        const std::string name(localName(type.c_str()));
        if (name != "NetworkVideoTransmitter" && name != "Device") return false;
    }
    return true;
}

bool DiscoveryMessages::matchesScopes(const std::string& scopes) const {
    for (const std::string& probe : words(scopes)) {
        bool any = false;
        for (const std::string& ours : m_scopes) any = any || scopeMatches(probe, ours);
        if (!any) return false;
    }
    return true;
}

std::optional<std::string> DiscoveryMessages::answer(const std::string& datagram) {
    if (datagram.size() > kMaxDatagram || !withinCounts(datagram)) return std::nullopt;
    QxXmlDocument doc;
    if (!doc.LoadMem(datagram.c_str(), TIXML_ENCODING_UTF8)) return std::nullopt;
    Parts parts;
    if (checkEnvelope(doc, parts) || parts.header == nullptr) return std::nullopt;
    const std::string id = textOf(child(parts.header, "MessageID"));
    const TiXmlElement* op = parts.operation;
    if (id.empty() || namespaceOf(op) != kDiscoveryNs) return std::nullopt;
    const std::string_view name = localName(op->Value());
    if (name == "Probe") {
        const TiXmlElement* scopes = child(op, "Scopes");
        const char* rule = scopes != nullptr ? scopes->Attribute("MatchBy") : nullptr;
        if (rule != nullptr &&
            std::string_view(rule) != "http://schemas.xmlsoap.org/ws/2005/04/discovery/rfc3986") {
            return std::nullopt;  // a rule this device does not apply matches nothing
        }
        if (!matchesTypes(textOf(child(op, "Types"))) || !matchesScopes(textOf(scopes))) {
            return std::nullopt;
        }
        return envelope("ProbeMatches", id,
                        "<d:ProbeMatches>" + match("ProbeMatch", true) + "</d:ProbeMatches>");
    }
    if (name == "Resolve") {
        if (textOf(child(child(op, "EndpointReference"), "Address")) != m_endpoint) {
            return std::nullopt;
        }
        return envelope("ResolveMatches", id,
                        "<d:ResolveMatches>" + match("ResolveMatch", true) + "</d:ResolveMatches>");
    }
    return std::nullopt;
}

}  // namespace onvif
