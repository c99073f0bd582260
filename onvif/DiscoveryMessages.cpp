#include "DiscoveryMessages.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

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
constexpr const char* kNetworkNs = "http://www.onvif.org/ver10/network/wsdl";
// The device's types: as its messages write them (the envelope binds the prefixes), and as a
// probe's qualified names are matched, by namespace and local name.
constexpr const char* kTypes = "dn:NetworkVideoTransmitter tds:Device";
struct Type {
    const char* ns;
    const char* name;
};
constexpr Type kTypeNames[] = {{kNetworkNs, "NetworkVideoTransmitter"}, {kDeviceNs, "Device"}};
constexpr Namespace kNamespaces[] = {
    {"a", kAddressing2004}, {"d", kDiscoveryNs}, {"dn", kNetworkNs}, {"tds", kDeviceNs}};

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

// "urn:uuid:..." of 16 bytes, marked as UUID `version` of the RFC 4122 variant.
std::string uuidUrn(unsigned char* b, unsigned version) {
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | (version << 4));
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    char text[64];
    std::snprintf(text, sizeof text,
                  "urn:uuid:%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12],
                  b[13], b[14], b[15]);
    return text;
}

}  // namespace

std::string randomEndpoint() {
    unsigned char b[16];
    if (RAND_bytes(b, sizeof b) != 1) return "urn:uuid:00000000-0000-4000-8000-000000000000";
    return uuidUrn(b, 4);
}

std::string stableEndpoint(const std::string& url) {
    // The URL namespace of RFC 4122, 6ba7b811-9dad-11d1-80b4-00c04fd430c8, then the name.
    static constexpr unsigned char kUrlNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad,
                                                        0x11, 0xd1, 0x80, 0xb4, 0x00, 0xc0,
                                                        0x4f, 0xd4, 0x30, 0xc8};
    std::string name(reinterpret_cast<const char*>(kUrlNamespace), sizeof kUrlNamespace);
    name += url;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest);
    return uuidUrn(digest, 5);
}

DiscoveryMessages::DiscoveryMessages(std::string endpoint, std::string xaddrs,
                                     std::vector<std::string> scopes)
    : m_endpoint(std::move(endpoint)),
      m_xaddrs(std::move(xaddrs)),
      m_scopes(std::move(scopes)),
      m_instance(static_cast<unsigned>(std::time(nullptr))) {}

// The message's header: its own id, the id it answers, where it goes, its action and its place
// in the device's sequence.
void DiscoveryMessages::header(Envelope& message, const char* action,
                               const std::string& relatesTo) {
    TiXmlElement* h = message.header();
    add(h, "a:MessageID", randomEndpoint());
    if (!relatesTo.empty()) add(h, "a:RelatesTo", relatesTo);
    add(h, "a:To", relatesTo.empty() ? kMulticastTo : kAnonymous);
    add(h, "a:Action", std::string(kDiscoveryNs) + "/" + action);
    TiXmlElement* sequence = add(h, "d:AppSequence");
    sequence->SetAttribute("InstanceId", std::to_string(m_instance));
    sequence->SetAttribute("MessageNumber", std::to_string(++m_messageNumber));
}

// What a Hello, ProbeMatch and ResolveMatch tell of the device.
void DiscoveryMessages::describe(TiXmlElement* parent, const char* element) const {
    TiXmlElement* d = add(parent, std::string("d:") + element);
    add(add(d, "a:EndpointReference"), "a:Address", m_endpoint);
    add(d, "d:Types", kTypes);
    std::string scopes;
    for (const std::string& scope : m_scopes) scopes += (scopes.empty() ? "" : " ") + scope;
    add(d, "d:Scopes", scopes);
    add(d, "d:XAddrs", m_xaddrs);
    add(d, "d:MetadataVersion", "1");
}

std::string DiscoveryMessages::hello() {
    Envelope message(kNamespaces);
    header(message, "Hello", "");
    describe(message.body(), "Hello");
    return message.text();
}

std::string DiscoveryMessages::bye() {
    Envelope message(kNamespaces);
    header(message, "Bye", "");
    add(add(add(message.body(), "d:Bye"), "a:EndpointReference"), "a:Address", m_endpoint);
    return message.text();
}

// The answer `matches` ("ProbeMatches" or "ResolveMatches") to the message `id`.
std::string DiscoveryMessages::matches(const char* matches, const char* match,
                                       const std::string& id) {
    Envelope message(kNamespaces);
    header(message, matches, id);
    describe(add(message.body(), std::string("d:") + matches), match);
    return message.text();
}

// A Probe's types: each must be one of ours, its prefix read where the prober declared it.
bool DiscoveryMessages::matchesTypes(const TiXmlElement* types) const {
    for (const std::string& type : words(textOf(types))) {
        const std::size_t colon = type.find(':');
        const std::string ns = prefixNamespace(
            types, colon == std::string::npos ? "" : std::string_view(type).substr(0, colon));
        const std::string_view name = localName(type.c_str());
        bool known = false;
        for (const Type& t : kTypeNames) known = known || (ns == t.ns && name == t.name);
        if (!known) return false;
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
        if (!matchesTypes(child(op, "Types")) || !matchesScopes(textOf(scopes))) {
            return std::nullopt;
        }
        return matches("ProbeMatches", "ProbeMatch", id);
    }
    if (name == "Resolve") {
        if (textOf(child(child(op, "EndpointReference"), "Address")) != m_endpoint) {
            return std::nullopt;
        }
        return matches("ResolveMatches", "ResolveMatch", id);
    }
    return std::nullopt;
}

}  // namespace onvif
