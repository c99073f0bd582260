// The SOAP 1.2 layer of the services: the namespaces, reading a request's elements, writing an
// answer's envelope, and the faults the standard names.
#pragma once
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Services.h"
#include "UsernameToken.h"
#include "technic/QxXmlDocument.h"

namespace onvif::soap {

inline constexpr const char* kEnvNs = "http://www.w3.org/2003/05/soap-envelope";
inline constexpr const char* kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
inline constexpr const char* kMediaNs = "http://www.onvif.org/ver10/media/wsdl";
inline constexpr const char* kImagingNs = "http://www.onvif.org/ver20/imaging/wsdl";
inline constexpr const char* kMedia2Ns = "http://www.onvif.org/ver20/media/wsdl";
inline constexpr const char* kEventsNs = "http://www.onvif.org/ver10/events/wsdl";
inline constexpr const char* kNotificationNs = "http://docs.oasis-open.org/wsn/b-2";
inline constexpr const char* kTopicSetNs = "http://docs.oasis-open.org/wsn/t-1";
inline constexpr const char* kAddressNs = "http://www.w3.org/2005/08/addressing";
// The topics of this camera's events, below which VideoSource/DayNight and the others stand.
inline constexpr const char* kTopicsNs = "urn:libsensordll:topics";
inline constexpr const char* kSchemaNs = "http://www.onvif.org/ver10/schema";
inline constexpr const char* kErrorNs = "http://www.onvif.org/ver10/error";
inline constexpr const char* kSecurityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
inline constexpr const char* kUtilityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// --- faults ---

struct Fault {
    std::string code;  // env:Sender, env:Receiver, env:VersionMismatch or env:MustUnderstand
    std::vector<std::string> subcodes;
    std::string reason;
    // env:MustUnderstand: the header block not understood, its namespace and local name.
    std::string blockNs{}, blockName{};
};

// --- reading the request ---

// A cheap upper bound before the parser builds anything: every element opens with '<' and a
// name, every attribute has its '='.
bool withinCounts(const std::string& body);
std::string_view localName(const char* name);
// The namespace a prefix ("" for the default) stands for at an element, from the xmlns
// attributes of it and its ancestors.
std::string prefixNamespace(const TiXmlElement* element, std::string_view prefix);
// The namespace of an element's name.
std::string namespaceOf(const TiXmlElement* element);
// The first child element of that local name, or null.
TiXmlElement* child(const TiXmlElement* parent, std::string_view name);
// The element's text without surrounding white space; "" for null.
std::string textOf(const TiXmlElement* element);
// The WS-Security UsernameToken of a SOAP header (present false when there is none).
UsernameToken tokenOf(const TiXmlElement* header);

// The parts of a SOAP 1.2 request, or the fault that says why it is none: one root element, the
// Envelope, with no document type declaration or processing instruction; an optional Header
// whose blocks that must be understood are; a Body with exactly one operation.
struct Parts {
    const TiXmlElement* header = nullptr;
    const TiXmlElement* operation = nullptr;
};
std::optional<Fault> checkEnvelope(const TiXmlDocument& doc, Parts& parts);

// --- writing the answer ---

// A new child element with the text (none when empty).
TiXmlElement* add(TiXmlElement* parent, const std::string& name, const std::string& text = "");

// A namespace an envelope declares on its root.
struct Namespace {
    const char* prefix;
    const char* uri;
};

class Envelope {
  public:
    // With the services' namespaces declared.
    Envelope();
    // With `env` and only these declared.
    explicit Envelope(std::span<const Namespace> namespaces);
    TiXmlElement* body() { return m_body; }
    // The Header, made before the Body when first asked.
    TiXmlElement* header();
    // Without indentation: the answer is for programs.
    std::string text() const;

  private:
    QxXmlDocument m_doc;
    TiXmlElement* m_header = nullptr;
    TiXmlElement* m_body;
};

Fault invalidArg(const std::string& subcode, const std::string& reason);
Fault sender(const std::string& subcode, const std::string& reason);
Fault receiver(const std::string& subcode, const std::string& reason);
Response faultResponse(const Fault& fault);

}  // namespace onvif::soap
