// WS-Discovery (2005/04, as ONVIF uses it) messages of the device: Hello and Bye, and the
// answers to a Probe (ProbeMatches) and a Resolve (ResolveMatches). No socket here: the server
// multicasts and receives the datagrams.
#pragma once
#include <optional>
#include <string>
#include <vector>

class TiXmlElement;

namespace onvif::soap {
class Envelope;
}

namespace onvif {

class DiscoveryMessages {
  public:
    // The most of a datagram that is read: a Probe or Resolve is far smaller.
    static constexpr std::size_t kMaxDatagram = 16 * 1024;

    // `endpoint`: the device's stable address ("urn:uuid:..."); `xaddrs`: its Device service
    // addresses; `scopes`: its scopes (as GetScopes answers them).
    DiscoveryMessages(std::string endpoint, std::string xaddrs, std::vector<std::string> scopes);

    std::string hello();
    std::string bye();
    // The answer to a Probe that the device matches or a Resolve of its address; none for any
    // other datagram.
    std::optional<std::string> answer(const std::string& datagram);

  private:
    void header(soap::Envelope& message, const char* action, const std::string& relatesTo);
    void describe(TiXmlElement* parent, const char* element) const;
    std::string matches(const char* matches, const char* match, const std::string& id);
    bool matchesTypes(const TiXmlElement* types) const;
    bool matchesScopes(const std::string& scopes) const;

    std::string m_endpoint, m_xaddrs;
    std::vector<std::string> m_scopes;
    unsigned m_messageNumber = 0;
    unsigned m_instance;
};

// A new random "urn:uuid:..." address.
std::string randomEndpoint();
// The "urn:uuid:..." address named by `url` (an RFC 4122 version 5 UUID in the URL namespace):
// the same for the same URL, so a device keeps its address across restarts.
std::string stableEndpoint(const std::string& url);

}  // namespace onvif
