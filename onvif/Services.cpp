#include "Services.h"

#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <ctime>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>
#include <vector>

#include "ISensorController.h"
#include "technic/QxXmlDocument.h"
#include "xml/XmlNesting.h"

namespace onvif {

namespace {

constexpr const char* kEnvNs = "http://www.w3.org/2003/05/soap-envelope";
constexpr const char* kDeviceNs = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char* kMediaNs = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char* kImagingNs = "http://www.onvif.org/ver20/imaging/wsdl";
constexpr const char* kSchemaNs = "http://www.onvif.org/ver10/schema";
constexpr const char* kErrorNs = "http://www.onvif.org/ver10/error";
constexpr const char* kSecurityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* kUtilityNs =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";

// The one video source, its configuration and profile.
constexpr const char* kSourceToken = "VideoSource1";
constexpr const char* kSourceConfigToken = "VideoSourceConfig1";
constexpr const char* kEncoderToken = "VideoEncoder1";
constexpr const char* kProfileToken = "Profile1";
// A request of no more than 64 levels is any request of these services.
constexpr int kMaxDepth = 64;

// Markup (elements and attributes) of any request of these services stays well below this.
constexpr std::size_t kMaxMarkup = 1024;

// --- reading the request ---

// A cheap upper bound before the parser builds anything: every element opens with '<' and a
// name, every attribute has its '='.
bool withinCounts(const std::string& body) {
    std::size_t opens = 0;
    std::size_t equals = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const unsigned char next = i + 1 < body.size() ? body[i + 1] : 0;
        opens += body[i] == '<' && (std::isalpha(next) != 0 || next == '_' || next == ':') ? 1 : 0;
        equals += body[i] == '=' ? 1 : 0;
    }
    return opens <= kMaxMarkup && equals <= kMaxMarkup;
}

std::string_view localName(const char* name) {
    const std::string_view full = name != nullptr ? name : "";
    const size_t colon = full.find(':');
    return colon == std::string_view::npos ? full : full.substr(colon + 1);
}

// The namespace of an element's name, from the xmlns attributes of it and its ancestors.
std::string namespaceOf(const TiXmlElement* element) {
    const std::string_view name = element->Value();
    const size_t colon = name.find(':');
    const std::string attribute =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    for (const TiXmlNode* node = element; node != nullptr; node = node->Parent()) {
        const TiXmlElement* e = node->ToElement();
        if (e == nullptr) break;
        if (const char* ns = e->Attribute(attribute.c_str())) return ns;
    }
    return "";
}

TiXmlElement* child(const TiXmlElement* parent, std::string_view name) {
    if (parent == nullptr) return nullptr;
    for (const TiXmlElement* c = parent->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement()) {
        if (localName(c->Value()) == name) return const_cast<TiXmlElement*>(c);
    }
    return nullptr;
}

std::string textOf(const TiXmlElement* element) {
    const char* text = element != nullptr ? element->GetText() : nullptr;
    std::string value = text != nullptr ? text : "";
    const size_t first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    return value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
}

UsernameToken tokenOf(const TiXmlElement* header) {
    UsernameToken token;
    const TiXmlElement* security = child(header, "Security");
    const TiXmlElement* username = child(security, "UsernameToken");
    if (security == nullptr || namespaceOf(security) != kSecurityNs || username == nullptr) {
        return token;
    }
    token.present = true;
    token.user = textOf(child(username, "Username"));
    const TiXmlElement* password = child(username, "Password");
    if (password != nullptr && password->Attribute("Type") != nullptr) {
        token.passwordType = password->Attribute("Type");
    }
    token.password = textOf(password);
    token.nonce = textOf(child(username, "Nonce"));
    const TiXmlElement* created = child(username, "Created");
    if (created != nullptr && namespaceOf(created) == kUtilityNs) token.created = textOf(created);
    return token;
}

// --- writing the answer ---

TiXmlElement* add(TiXmlElement* parent, const std::string& name, const std::string& text = "") {
    auto* element = new TiXmlElement(name);
    if (!text.empty()) element->LinkEndChild(new TiXmlText(text));
    parent->LinkEndChild(element);
    return element;
}

// The element at a path of schema names below `root` (made where missing), and a new leaf with
// the text. "[X]" picks the list element whose BoundaryType is X.
void place(TiXmlElement* root, const std::string& path, const std::string& text) {
    TiXmlElement* at = root;
    size_t from = 0;
    for (;;) {
        const size_t slash = path.find('/', from);
        const std::string segment = path.substr(from, slash - from);
        if (slash == std::string::npos) {
            add(at, "tt:" + segment, text);
            return;
        }
        const size_t open = segment.find('[');
        const std::string name = segment.substr(0, open);
        const std::string kind =
            open == std::string::npos ? "" : segment.substr(open + 1, segment.size() - open - 2);
        TiXmlElement* next = nullptr;
        for (TiXmlElement* c = at->FirstChildElement(); c != nullptr; c = c->NextSiblingElement()) {
            if (c->ValueStr() == "tt:" + name &&
                (kind.empty() || textOf(child(c, "BoundaryType")) == kind)) {
                next = c;
            }
        }
        if (next == nullptr) {
            next = add(at, "tt:" + name);
            if (!kind.empty()) add(next, "tt:BoundaryType", kind);
        }
        at = next;
        from = slash + 1;
    }
}

struct Fault {
    std::string code;  // env:Sender, env:Receiver or env:VersionMismatch
    std::vector<std::string> subcodes;
    std::string reason;
};

Fault invalidArg(const std::string& subcode, const std::string& reason) {
    return {"env:Sender", {"ter:InvalidArgVal", subcode}, reason};
}

Fault sender(const std::string& subcode, const std::string& reason) {
    return {"env:Sender", {subcode}, reason};
}

Fault receiver(const std::string& subcode, const std::string& reason) {
    return {"env:Receiver", {subcode}, reason};
}

class Envelope {
  public:
    Envelope() {
        m_doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
        auto* envelope = new TiXmlElement("env:Envelope");
        envelope->SetAttribute("xmlns:env", kEnvNs);
        envelope->SetAttribute("xmlns:tds", kDeviceNs);
        envelope->SetAttribute("xmlns:trt", kMediaNs);
        envelope->SetAttribute("xmlns:timg", kImagingNs);
        envelope->SetAttribute("xmlns:tt", kSchemaNs);
        envelope->SetAttribute("xmlns:ter", kErrorNs);
        m_doc.LinkEndChild(envelope);
        m_body = add(envelope, "env:Body");
    }
    TiXmlElement* body() { return m_body; }
    // Without indentation: the answer is for programs.
    std::string text() const {
        TiXmlPrinter printer;
        printer.SetStreamPrinting();
        m_doc.Accept(&printer);
        return printer.Str();
    }

  private:
    QxXmlDocument m_doc;
    TiXmlElement* m_body;
};

Response faultResponse(const Fault& fault) {
    Envelope envelope;
    TiXmlElement* f = add(envelope.body(), "env:Fault");
    TiXmlElement* code = add(f, "env:Code");
    add(code, "env:Value", fault.code);
    TiXmlElement* at = code;
    for (const std::string& subcode : fault.subcodes) {
        at = add(at, "env:Subcode");
        add(at, "env:Value", subcode);
    }
    TiXmlElement* reason = add(add(f, "env:Reason"), "env:Text", fault.reason);
    reason->SetAttribute("xml:lang", "en");
    // The SOAP binding of HTTP: a sender's fault is 400, a receiver's 500.
    return {fault.code == "env:Receiver" ? 500 : 400, envelope.text()};
}

std::string utcNow(std::tm& parts) {
    const std::time_t now = std::time(nullptr);
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A Host header is used in the answered addresses only when it is a host name or address with
// an optional port; anything else could write into the documents.
std::string baseUrl(const std::string& host) {
    const bool plain = !host.empty() && host.size() <= 255 &&
                       host.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                           std::string::npos;
    return "http://" + (plain ? host : std::string("127.0.0.1"));
}

// --- the operations ---

struct Context {
    ISensorController& controller;
    const DeviceInfo& info;
    const MediaPaths& media;
    const std::string base;
    const TiXmlElement* request;  // the operation element
    TiXmlElement* answer;         // the response element
};

using Operation = std::optional<Fault> (*)(Context&);

std::optional<Fault> checkSource(const Context& c) {
    if (textOf(child(c.request, "VideoSourceToken")) != kSourceToken) {
        return invalidArg("ter:NoSource", "no video source with this token");
    }
    return std::nullopt;
}

// The style as the channel allows it now.
ImagingMap styleMap(ISensorController& controller) {
    return ImagingMap(controller.getUIStyleFile());
}

std::optional<Fault> getSystemDateAndTime(Context& c) {
    std::tm parts{};
    utcNow(parts);
    TiXmlElement* s = add(c.answer, "tds:SystemDateAndTime");
    add(s, "tt:DateTimeType", "Manual");
    add(s, "tt:DaylightSavings", "false");
    add(add(s, "tt:TimeZone"), "tt:TZ", "UTC0");
    TiXmlElement* utc = add(s, "tt:UTCDateTime");
    TiXmlElement* time = add(utc, "tt:Time");
    add(time, "tt:Hour", std::to_string(parts.tm_hour));
    add(time, "tt:Minute", std::to_string(parts.tm_min));
    add(time, "tt:Second", std::to_string(parts.tm_sec));
    TiXmlElement* date = add(utc, "tt:Date");
    add(date, "tt:Year", std::to_string(parts.tm_year + 1900));
    add(date, "tt:Month", std::to_string(parts.tm_mon + 1));
    add(date, "tt:Day", std::to_string(parts.tm_mday));
    return std::nullopt;
}

std::optional<Fault> getCapabilities(Context& c) {
    TiXmlElement* caps = add(c.answer, "tds:Capabilities");
    TiXmlElement* device = add(caps, "tt:Device");
    add(device, "tt:XAddr", c.base + kDevicePath);
    TiXmlElement* security = add(device, "tt:Security");
    for (const char* name : {"TLS1.1", "TLS1.2", "OnboardKeyGeneration", "AccessPolicyConfig",
                             "X.509Token", "SAMLToken", "KerberosToken", "RELToken"}) {
        add(security, std::string("tt:") + name, "false");
    }
    add(add(caps, "tt:Imaging"), "tt:XAddr", c.base + kImagingPath);
    TiXmlElement* media = add(caps, "tt:Media");
    add(media, "tt:XAddr", c.base + kMediaPath);
    TiXmlElement* streaming = add(media, "tt:StreamingCapabilities");
    add(streaming, "tt:RTPMulticast", "false");
    add(streaming, "tt:RTP_TCP", "false");
    add(streaming, "tt:RTP_RTSP_TCP", "false");
    return std::nullopt;
}

void imagingCapabilities(ISensorController& controller, TiXmlElement* parent,
                         const std::string& name) {
    const ImagingMap map = styleMap(controller);
    bool stabilization = false;
    for (const Field& f : fields()) {
        if (f.key == KEY_ANTI_SHAKE_SWITCH && map.present(f)) stabilization = true;
    }
    TiXmlElement* caps = add(parent, name);
    caps->SetAttribute("ImageStabilization", stabilization ? "true" : "false");
    caps->SetAttribute("Presets", "true");
}

void deviceCapabilities(TiXmlElement* parent, const std::string& name) {
    TiXmlElement* caps = add(parent, name);
    add(caps, "tds:Network")->SetAttribute("IPFilter", "false");
    TiXmlElement* security = add(caps, "tds:Security");
    security->SetAttribute("UsernameToken", "true");
    security->SetAttribute("HttpDigest", "false");
    add(caps, "tds:System")->SetAttribute("DiscoveryResolve", "false");
}

void mediaCapabilities(TiXmlElement* parent, const std::string& name) {
    TiXmlElement* caps = add(parent, name);
    caps->SetAttribute("SnapshotUri", "true");
    add(caps, "trt:ProfileCapabilities")->SetAttribute("MaximumNumberOfProfiles", "1");
}

std::optional<Fault> getServices(Context& c) {
    const bool capabilities = textOf(child(c.request, "IncludeCapability")) == "true";
    struct Service {
        const char* ns;
        const char* path;
        int major, minor;
    };
    for (const Service& s :
         {Service{kDeviceNs, kDevicePath, 2, 0}, Service{kMediaNs, kMediaPath, 2, 0},
          Service{kImagingNs, kImagingPath, 2, 0}}) {
        TiXmlElement* service = add(c.answer, "tds:Service");
        add(service, "tds:Namespace", s.ns);
        add(service, "tds:XAddr", c.base + s.path);
        if (capabilities) {
            TiXmlElement* holder = add(service, "tds:Capabilities");
            const std::string_view ns = s.ns;
            if (ns == kDeviceNs) deviceCapabilities(holder, "tds:Capabilities");
            if (ns == kMediaNs) mediaCapabilities(holder, "trt:Capabilities");
            if (ns == kImagingNs) imagingCapabilities(c.controller, holder, "timg:Capabilities");
        }
        TiXmlElement* version = add(service, "tds:Version");
        add(version, "tt:Major", std::to_string(s.major));
        add(version, "tt:Minor", std::to_string(s.minor));
    }
    return std::nullopt;
}

std::optional<Fault> getDeviceServiceCapabilities(Context& c) {
    deviceCapabilities(c.answer, "tds:Capabilities");
    return std::nullopt;
}

std::optional<Fault> getDeviceInformation(Context& c) {
    std::string firmware = c.info.firmware;
    if (firmware.empty()) c.controller.getCameraVerInf(firmware);
    add(c.answer, "tds:Manufacturer", c.info.manufacturer);
    add(c.answer, "tds:Model", c.info.model);
    add(c.answer, "tds:FirmwareVersion", firmware.empty() ? "0" : firmware);
    add(c.answer, "tds:SerialNumber", c.info.serial);
    add(c.answer, "tds:HardwareId", c.info.hardware.empty() ? "0" : c.info.hardware);
    return std::nullopt;
}

std::optional<Fault> getScopes(Context& c) {
    for (const char* scope :
         {"onvif://www.onvif.org/type/video_encoder", "onvif://www.onvif.org/Profile/Streaming",
          "onvif://www.onvif.org/name/sensorctl", "onvif://www.onvif.org/location/loopback"}) {
        TiXmlElement* s = add(c.answer, "tds:Scopes");
        add(s, "tt:ScopeDef", "Fixed");
        add(s, "tt:ScopeItem", scope);
    }
    return std::nullopt;
}

std::optional<Fault> getHostname(Context& c) {
    TiXmlElement* h = add(c.answer, "tds:HostnameInformation");
    add(h, "tt:FromDHCP", "false");
    add(h, "tt:Name", c.info.hostname);
    return std::nullopt;
}

std::optional<Fault> getNetworkInterfaces(Context& c) {
    TiXmlElement* n = add(c.answer, "tds:NetworkInterfaces");
    n->SetAttribute("token", "lo");
    add(n, "tt:Enabled", "true");
    TiXmlElement* info = add(n, "tt:Info");
    add(info, "tt:Name", "lo");
    add(info, "tt:HwAddress", "00:00:00:00:00:00");
    add(info, "tt:MTU", "65536");
    TiXmlElement* ipv4 = add(n, "tt:IPv4");
    add(ipv4, "tt:Enabled", "true");
    TiXmlElement* config = add(ipv4, "tt:Config");
    TiXmlElement* manual = add(config, "tt:Manual");
    add(manual, "tt:Address", "127.0.0.1");
    add(manual, "tt:PrefixLength", "8");
    add(config, "tt:DHCP", "false");
    return std::nullopt;
}

void sourceConfiguration(TiXmlElement* parent, const std::string& name) {
    TiXmlElement* v = add(parent, name);
    v->SetAttribute("token", kSourceConfigToken);
    add(v, "tt:Name", kSourceConfigToken);
    add(v, "tt:UseCount", "1");
    add(v, "tt:SourceToken", kSourceToken);
    TiXmlElement* bounds = add(v, "tt:Bounds");
    bounds->SetAttribute("x", 0);
    bounds->SetAttribute("y", 0);
    bounds->SetAttribute("width", 1920);
    bounds->SetAttribute("height", 1080);
}

// The stream as the server serves it, its URI on the host name the client used.
VideoStream videoStream(const Context& c) {
    if (!c.media.stream) return {};
    const std::string host = c.base.substr(std::string_view("http://").size());
    const std::size_t colon = host.rfind(':');
    const bool port = colon != std::string::npos && host.find(']', colon) == std::string::npos;
    return c.media.stream(port ? host.substr(0, colon) : host);
}

void profile(const Context& c, const std::string& name) {
    TiXmlElement* p = add(c.answer, name);
    p->SetAttribute("token", kProfileToken);
    p->SetAttribute("fixed", "true");
    add(p, "tt:Name", "Channel");
    sourceConfiguration(p, "tt:VideoSourceConfiguration");
    // What the stream of GetStreamUri carries.
    const VideoStream stream = videoStream(c);
    TiXmlElement* e = add(p, "tt:VideoEncoderConfiguration");
    e->SetAttribute("token", kEncoderToken);
    add(e, "tt:Name", kEncoderToken);
    add(e, "tt:UseCount", "1");
    add(e, "tt:Encoding", stream.encoding);
    TiXmlElement* resolution = add(e, "tt:Resolution");
    add(resolution, "tt:Width", std::to_string(stream.width));
    add(resolution, "tt:Height", std::to_string(stream.height));
    add(e, "tt:Quality", "5");
    TiXmlElement* rate = add(e, "tt:RateControl");
    add(rate, "tt:FrameRateLimit", std::to_string(stream.fps));
    add(rate, "tt:EncodingInterval", "1");
    add(rate, "tt:BitrateLimit", std::to_string(stream.kbps));
}

std::optional<Fault> getProfiles(Context& c) {
    profile(c, "trt:Profiles");
    return std::nullopt;
}

std::optional<Fault> getProfile(Context& c) {
    if (textOf(child(c.request, "ProfileToken")) != kProfileToken) {
        return invalidArg("ter:NoProfile", "no profile with this token");
    }
    profile(c, "trt:Profile");
    return std::nullopt;
}

std::optional<Fault> getVideoSources(Context& c) {
    TiXmlElement* v = add(c.answer, "trt:VideoSources");
    v->SetAttribute("token", kSourceToken);
    add(v, "tt:Framerate", "25");
    TiXmlElement* resolution = add(v, "tt:Resolution");
    add(resolution, "tt:Width", "1920");
    add(resolution, "tt:Height", "1080");
    return std::nullopt;
}

std::optional<Fault> getVideoSourceConfigurations(Context& c) {
    sourceConfiguration(c.answer, "trt:Configurations");
    return std::nullopt;
}

// A media address on the address asked; `timeout` how long it is good for (PT0S: for ever).
std::optional<Fault> mediaUri(Context& c, const std::string& uri, bool temporary,
                              const char* timeout) {
    if (textOf(child(c.request, "ProfileToken")) != kProfileToken) {
        return invalidArg("ter:NoProfile", "no profile with this token");
    }
    TiXmlElement* m = add(c.answer, "trt:MediaUri");
    add(m, "tt:Uri", uri);
    add(m, "tt:InvalidAfterConnect", "false");
    add(m, "tt:InvalidAfterReboot", temporary ? "true" : "false");
    add(m, "tt:Timeout", timeout);
    return std::nullopt;
}

// The RTSP stream, or a placeholder when the server serves none.
std::optional<Fault> getStreamUri(Context& c) {
    const std::string uri = videoStream(c).uri;
    return mediaUri(c, uri.empty() ? "rtsp" + c.base.substr(4) + "/no-stream" : uri, false, "PT0S");
}

// The snapshot with a token good for a minute (the server's SnapshotTokens), or a placeholder.
std::optional<Fault> getSnapshotUri(Context& c) {
    const std::string path = c.media.snapshot ? c.media.snapshot() : "";
    if (path.empty()) return mediaUri(c, c.base + "/no-snapshot", false, "PT0S");
    return mediaUri(c, c.base + path, true, "PT60S");
}

std::optional<Fault> getImagingServiceCapabilities(Context& c) {
    imagingCapabilities(c.controller, c.answer, "timg:Capabilities");
    return std::nullopt;
}

std::optional<Fault> getImagingSettings(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    const ImagingMap map = styleMap(c.controller);
    TiXmlElement* settings = add(c.answer, "timg:ImagingSettings");
    for (const Field& field : fields()) {
        int value = 0;
        std::string text;
        if (map.present(field) && c.controller.getParameter(static_cast<int>(field.key), value) &&
            map.toText(field, value, text)) {
            place(settings, field.setting, text);
        }
    }
    return std::nullopt;
}

// The path of a leaf of the request's settings, as the table writes it.
std::string leafPath(const TiXmlElement* leaf, const TiXmlElement* root) {
    std::string path;
    for (const TiXmlNode* node = leaf; node != nullptr && node != root; node = node->Parent()) {
        const TiXmlElement* e = node->ToElement();
        if (e == nullptr) break;
        std::string segment(localName(e->Value()));
        if (e != leaf && child(e, "BoundaryType") != nullptr) {
            segment += "[" + textOf(child(e, "BoundaryType")) + "]";
        }
        path = path.empty() ? segment : segment + "/" + path;
    }
    return path;
}

void leaves(const TiXmlElement* element, std::vector<const TiXmlElement*>& out) {
    bool any = false;
    for (const TiXmlElement* c = element->FirstChildElement(); c != nullptr;
         c = c->NextSiblingElement()) {
        any = true;
        leaves(c, out);
    }
    if (!any) out.push_back(element);
}

int schemeCount(ISensorController& controller);

// Whether one of the user schemes (the presets) is in force, not the factory set.
bool userSchemeInForce(ISensorController& controller) {
    int scheme = -1;
    controller.getParamScheme(scheme);
    return scheme >= 0 && scheme < schemeCount(controller);
}

std::optional<Fault> setImagingSettings(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    const TiXmlElement* settings = child(c.request, "ImagingSettings");
    if (settings == nullptr) return invalidArg("ter:SettingsInvalid", "no ImagingSettings");
    const ImagingMap map = styleMap(c.controller);

    // Every field is checked against the options before anything is applied.
    std::vector<KeyVal> pairs;
    std::vector<const TiXmlElement*> given;
    leaves(settings, given);
    for (const TiXmlElement* leaf : given) {
        if (leaf == settings) continue;
        const std::string path = leafPath(leaf, settings);
        if (localName(leaf->Value()) == "BoundaryType" && path.find('[') != std::string::npos) {
            continue;  // names its list element
        }
        const Field* field = nullptr;
        for (const Field& f : fields()) {
            if (path == f.setting) field = &f;
        }
        s32 value = 0;
        std::string why;
        if (field == nullptr) {
            return invalidArg("ter:SettingsInvalid", path + " is not offered by this camera");
        }
        if (!map.toValue(*field, textOf(leaf), value, why)) {
            return invalidArg("ter:SettingsInvalid", why);
        }
        // Two fields on one key (the shared switch delay) must agree.
        for (const KeyVal& pair : pairs) {
            if (pair.key == field->key && pair.value != value) {
                return invalidArg(
                    "ter:SettingsInvalid",
                    path + " contradicts another field of key " + std::to_string(field->key));
            }
        }
        pairs.push_back({field->key, value});
        if (field->alsoKey != 0) pairs.push_back({field->alsoKey, value});
    }
    if (pairs.empty()) return std::nullopt;
    // Settings that are to persist need a user scheme in force: with the factory set in force the
    // controller's save writes nothing.
    const std::string persist = textOf(child(c.request, "ForcePersistence"));
    const bool persistent = persist.empty() || persist == "true" || persist == "1";
    if (persistent && !userSchemeInForce(c.controller)) {
        return receiver("ter:Action",
                        "nothing saved: the factory set is in force; nothing changed");
    }

    // A handler that fails part-way: what was applied is put back.
    std::vector<KeyVal> previous;
    for (const KeyVal& pair : pairs) {
        int value = 0;
        if (c.controller.getParameter(static_cast<int>(pair.key), value)) {
            previous.push_back({pair.key, value});
        }
    }
    std::vector<KeyVal> applied = pairs;
    const int result =
        c.controller.setParameters(applied.data(), static_cast<u32>(applied.size()), true);
    if (result != 0) {
        c.controller.setParameters(previous.data(), static_cast<u32>(previous.size()), true);
        return receiver("ter:Action",
                        "the camera refused key " + std::to_string(-result) + "; nothing changed");
    }
    if (persistent && c.controller.flush() != 0) {
        return receiver("ter:Action", "the settings are applied but could not be saved");
    }
    return std::nullopt;
}

std::optional<Fault> getOptions(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    TiXmlElement* options = add(c.answer, "timg:ImagingOptions");
    for (const Entry& entry : styleMap(c.controller).options()) {
        place(options, entry.path, entry.text);
    }
    return std::nullopt;
}

// The focus motor's range: the style's focus position item.
bool focusRange(ISensorController& controller, s32& lowest, s32& highest) {
    const ImagingMap map = styleMap(controller);
    const Limits* limits = map.limits(KEY_MF_POSITION);
    if (limits == nullptr || !limits->ranged) return false;
    lowest = limits->lowest;
    highest = limits->highest;
    return true;
}

void range(TiXmlElement* parent, const std::string& name, double lowest, double highest) {
    TiXmlElement* r = add(parent, name);
    add(r, "tt:Min", numberText(lowest));
    add(r, "tt:Max", numberText(highest));
}

std::optional<Fault> getMoveOptions(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    TiXmlElement* options = add(c.answer, "timg:MoveOptions");
    s32 lowest = 0, highest = 0;
    if (focusRange(c.controller, lowest, highest)) {
        range(add(options, "tt:Absolute"), "tt:Position", lowest, highest);
        range(add(options, "tt:Relative"), "tt:Distance", -(static_cast<double>(highest) - lowest),
              static_cast<double>(highest) - lowest);
    }
    range(add(options, "tt:Continuous"), "tt:Speed", -1, 1);
    return std::nullopt;
}

std::optional<Fault> lensFault() {
    return receiver("ter:Action", "the lens refused the move");
}

std::optional<Fault> move(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    const TiXmlElement* focus = child(c.request, "Focus");
    const TiXmlElement* absolute = child(focus, "Absolute");
    const TiXmlElement* relative = child(focus, "Relative");
    const TiXmlElement* continuous = child(focus, "Continuous");
    double amount = 0;
    s32 lowest = 0, highest = 0;
    const bool ranged = focusRange(c.controller, lowest, highest);
    if (absolute != nullptr || relative != nullptr) {
        const bool isAbsolute = absolute != nullptr;
        if (!ranged) return invalidArg("ter:SettingsInvalid", "the lens has no focus positions");
        const TiXmlElement* value =
            isAbsolute ? child(absolute, "Position") : child(relative, "Distance");
        if (!parseNumber(textOf(value), amount)) {
            return invalidArg("ter:SettingsInvalid", "the move names no position or distance");
        }
        double target = amount;
        if (!isAbsolute) {
            int position = 0;
            if (c.controller.getFocusValue(position) != 1) return lensFault();
            target = position + amount;
        }
        if (target < lowest || target > highest) {
            return invalidArg("ter:SettingsInvalid", "focus position " + numberText(target) +
                                                         " is outside " + std::to_string(lowest) +
                                                         " to " + std::to_string(highest));
        }
        if (c.controller.setFocusValue(static_cast<int>(std::lround(target))) != 1) {
            return lensFault();
        }
        return std::nullopt;
    }
    if (continuous != nullptr) {
        if (!parseNumber(textOf(child(continuous, "Speed")), amount) || amount < -1 || amount > 1) {
            return invalidArg("ter:SettingsInvalid", "the speed is not within -1 to 1");
        }
        // The lens moves in steps: a positive speed steps far, a negative one near.
        if (amount > 0 && c.controller.focusFar() != 1) return lensFault();
        if (amount < 0 && c.controller.focusNear() != 1) return lensFault();
        return std::nullopt;
    }
    return invalidArg("ter:SettingsInvalid", "the move names no focus movement");
}

// A stepping lens stops where it is: its position becomes its target.
std::optional<Fault> stop(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    int position = 0;
    if (c.controller.getFocusValue(position) != 1 || c.controller.setFocusValue(position) != 1) {
        return lensFault();
    }
    return std::nullopt;
}

std::optional<Fault> getStatus(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    TiXmlElement* focus = add(add(c.answer, "timg:Status"), "tt:FocusStatus20");
    int position = 0;
    const bool read = c.controller.getFocusValue(position) == 1;
    add(focus, "tt:Position", std::to_string(read ? position : 0));
    add(focus, "tt:MoveStatus", read ? "IDLE" : "UNKNOWN");
    return std::nullopt;
}

// The imaging presets are the user schemes; each is named with its daily window.
std::string presetToken(int scheme) {
    return "Scheme" + std::to_string(scheme);
}

void preset(ISensorController& controller, TiXmlElement* parent, const std::string& name,
            int scheme) {
    u32 window[4] = {};
    {
        QxMutexManager lock(controller.m_objMutex, __FILE__, __LINE__);
        for (u32 i = 0; i < 4; ++i) {
            controller.getKeyValFromCache(static_cast<u32>(scheme), 8001 + i, window[i]);
        }
    }
    char text[64];
    std::snprintf(text, sizeof text, "Scheme %d %02u:%02u-%02u:%02u", scheme, window[0] % 100,
                  window[1] % 100, window[2] % 100, window[3] % 100);
    TiXmlElement* p = add(parent, name);
    p->SetAttribute("token", presetToken(scheme));
    p->SetAttribute("type", "Custom");
    add(p, "tt:Name", text);
}

int schemeCount(ISensorController& controller) {
    QxMutexManager lock(controller.m_objMutex, __FILE__, __LINE__);
    return controller.getSensorStatus() == 1 ? static_cast<int>(controller.m_stSysConf.nSchemeSum)
                                             : 0;
}

std::optional<Fault> getPresets(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    const int count = schemeCount(c.controller);
    for (int scheme = 0; scheme < count; ++scheme) {
        preset(c.controller, c.answer, "timg:Preset", scheme);
    }
    return std::nullopt;
}

std::optional<Fault> getCurrentPreset(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    int scheme = -1;
    c.controller.getParamScheme(scheme);
    if (scheme >= 0 && scheme < schemeCount(c.controller)) {
        preset(c.controller, c.answer, "timg:Preset", scheme);
    }
    return std::nullopt;
}

std::optional<Fault> setCurrentPreset(Context& c) {
    if (auto fault = checkSource(c)) return fault;
    const std::string token = textOf(child(c.request, "PresetToken"));
    const int count = schemeCount(c.controller);
    for (int scheme = 0; scheme < count; ++scheme) {
        if (token == presetToken(scheme)) {
            if (!c.controller.setParamScheme(scheme)) {
                return receiver("ter:Action", "the scheme could not be switched");
            }
            return std::nullopt;
        }
    }
    return invalidArg("ter:NoImagingPreset", "no imaging preset with this token");
}

struct Row {
    const char* path;
    const char* ns;
    const char* name;
    bool beforeLogin;  // asked before a client can authenticate
    Operation run;
};

// Every operation of the three services.
constexpr Row kOperations[] = {
    {kDevicePath, kDeviceNs, "GetSystemDateAndTime", true, getSystemDateAndTime},
    {kDevicePath, kDeviceNs, "GetCapabilities", true, getCapabilities},
    {kDevicePath, kDeviceNs, "GetServices", true, getServices},
    {kDevicePath, kDeviceNs, "GetServiceCapabilities", true, getDeviceServiceCapabilities},
    {kDevicePath, kDeviceNs, "GetDeviceInformation", false, getDeviceInformation},
    {kDevicePath, kDeviceNs, "GetScopes", false, getScopes},
    {kDevicePath, kDeviceNs, "GetHostname", true, getHostname},
    {kDevicePath, kDeviceNs, "GetNetworkInterfaces", false, getNetworkInterfaces},
    {kMediaPath, kMediaNs, "GetProfiles", false, getProfiles},
    {kMediaPath, kMediaNs, "GetProfile", false, getProfile},
    {kMediaPath, kMediaNs, "GetVideoSources", false, getVideoSources},
    {kMediaPath, kMediaNs, "GetVideoSourceConfigurations", false, getVideoSourceConfigurations},
    {kMediaPath, kMediaNs, "GetStreamUri", false, getStreamUri},
    {kMediaPath, kMediaNs, "GetSnapshotUri", false, getSnapshotUri},
    {kImagingPath, kImagingNs, "GetServiceCapabilities", false, getImagingServiceCapabilities},
    {kImagingPath, kImagingNs, "GetImagingSettings", false, getImagingSettings},
    {kImagingPath, kImagingNs, "SetImagingSettings", false, setImagingSettings},
    {kImagingPath, kImagingNs, "GetOptions", false, getOptions},
    {kImagingPath, kImagingNs, "GetMoveOptions", false, getMoveOptions},
    {kImagingPath, kImagingNs, "Move", false, move},
    {kImagingPath, kImagingNs, "Stop", false, stop},
    {kImagingPath, kImagingNs, "GetStatus", false, getStatus},
    {kImagingPath, kImagingNs, "GetPresets", false, getPresets},
    {kImagingPath, kImagingNs, "GetCurrentPreset", false, getCurrentPreset},
    {kImagingPath, kImagingNs, "SetCurrentPreset", false, setCurrentPreset},
};

std::string prefixOf(const std::string& ns) {
    if (ns == kDeviceNs) return "tds:";
    if (ns == kMediaNs) return "trt:";
    return "timg:";
}

}  // namespace

struct Services::Call {
    const Request& request;
    const TiXmlElement* header;
    const TiXmlElement* operation;
};

Services::Services(ISensorController& controller, UsernameTokenCheck& tokens, LoginLimit limit,
                   DeviceInfo info, MediaPaths media, std::shared_mutex* changes)
    : m_controller(controller),
      m_tokens(tokens),
      m_limit(std::move(limit)),
      m_info(std::move(info)),
      m_media(std::move(media)),
      m_changes(changes) {}

Response Services::handle(const Request& request) {
    try {
        if (request.body.size() > kMaxBody) return tooLarge();
        if (xmlNestingDepth(request.body.c_str(), TIXML_ENCODING_UTF8) > kMaxDepth ||
            request.body.find('\0') != std::string::npos) {
            return faultResponse(sender("ter:WellFormed", "the request is no XML document"));
        }
        if (!withinCounts(request.body)) {
            return faultResponse(
                sender("ter:InvalidArgVal", "the request has too many elements or attributes"));
        }
        QxXmlDocument doc;
        if (!doc.LoadMem(request.body.c_str(), TIXML_ENCODING_UTF8)) {
            return faultResponse(sender("ter:WellFormed", "the request is no XML document"));
        }
        const TiXmlElement* envelope = doc.RootElement();
        if (envelope == nullptr || localName(envelope->Value()) != "Envelope") {
            return faultResponse(sender("ter:WellFormed", "the request is no SOAP envelope"));
        }
        if (namespaceOf(envelope) != kEnvNs) {
            return faultResponse(
                {"env:VersionMismatch", {}, "only SOAP 1.2 envelopes are understood"});
        }
        const TiXmlElement* body = child(envelope, "Body");
        const TiXmlElement* operation = body != nullptr ? body->FirstChildElement() : nullptr;
        if (operation == nullptr) {
            return faultResponse(sender("ter:NoTag", "the envelope holds no operation"));
        }
        Call call{request, child(envelope, "Header"), operation};
        return dispatch(call);
    } catch (const std::exception& e) {
        return faultResponse({"env:Receiver", {}, std::string("internal error: ") + e.what()});
    }
}

Response Services::tooLarge() {
    return faultResponse(sender("ter:InvalidArgVal", "the request is too large"));
}

Response Services::dispatch(Call& call) {
    const Row* row = nullptr;
    const std::string ns = namespaceOf(call.operation);
    for (const Row& r : kOperations) {
        if (call.request.path == r.path && ns == r.ns &&
            localName(call.operation->Value()) == r.name) {
            row = &r;
        }
    }

    // The token is checked before anything else is said about the request. An operation that
    // needs no login ignores a token: a client may sign it before it has read the camera's
    // clock.
    if (row == nullptr || !row->beforeLogin) {
        const UsernameToken token = tokenOf(call.header);
        if (m_limit.admits && !m_limit.admits(call.request.peer)) {
            return faultResponse(sender("ter:NotAuthorized", "too many failed logins; wait"));
        }
        const TokenResult result = m_tokens.check(token);
        // Only a wrong user or digest is a guess; a stale time, a replay or a full replay cache
        // came from a client that knows the password.
        if (m_limit.record && (result == TokenResult::ok || result == TokenResult::refused)) {
            m_limit.record(call.request.peer, result == TokenResult::ok);
        }
        if (result == TokenResult::busy) {
            Response busy = faultResponse(
                receiver("ter:Action", "too many authenticated requests just now; retry shortly"));
            busy.status = 503;
            return busy;
        }
        if (result != TokenResult::ok) {
            return faultResponse(sender("ter:NotAuthorized", "Sender not authorized"));
        }
    }
    if (row == nullptr) {
        return faultResponse(
            receiver("ter:ActionNotSupported", std::string(localName(call.operation->Value())) +
                                                   " is not an operation of this service"));
    }

    // Every operation under the server's device lock, shared: an import or a factory reset
    // (which re-make the channel) does not run beside it.
    std::shared_lock<std::shared_mutex> device;
    if (m_changes != nullptr) device = std::shared_lock<std::shared_mutex>(*m_changes);
    Envelope envelope;
    TiXmlElement* answer = add(envelope.body(), prefixOf(row->ns) + row->name + "Response");
    Context context{m_controller,   m_info, m_media, baseUrl(call.request.host),
                    call.operation, answer};
    if (const std::optional<Fault> fault = row->run(context)) return faultResponse(*fault);
    return {200, envelope.text()};
}

}  // namespace onvif
