// The Device service: what a client asks first (the clock, the services, the capabilities) and
// the device's identity and network.
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "Operations.h"

namespace onvif {

namespace {

using namespace soap;

std::optional<soap::Fault> notOffered(const Context& c) {
    return receiver("ter:ActionNotSupported",
                    std::string(localName(c.request->Value())) + " is not offered here");
}

// The camera's clock: the simulated one when the device has one.
std::tm cameraTime(const Context& c) {
    const auto now = c.info.actions.now ? c.info.actions.now() : std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    gmtime_r(&t, &parts);
    return parts;
}

// A whole number of the request's UTC date and time within [lowest, highest].
bool field(const TiXmlElement* parent, const char* name, int lowest, int highest, int& value) {
    const std::string text = textOf(child(parent, name));
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoi(text);
    return value >= lowest && value <= highest;
}

std::optional<soap::Fault> setSystemDateAndTime(Context& c) {
    if (!c.info.actions.setClock) return notOffered(c);
    if (textOf(child(c.request, "DateTimeType")) != "Manual") {
        return invalidArg("ter:NtpServerUndefined",
                          "no NTP server is set: give Manual with UTCDateTime");
    }
    const TiXmlElement* utc = child(c.request, "UTCDateTime");
    const TiXmlElement* time = child(utc, "Time");
    const TiXmlElement* date = child(utc, "Date");
    std::tm parts{};
    int year = 0, month = 0;
    if (!field(date, "Year", 1970, 2100, year) || !field(date, "Month", 1, 12, month) ||
        !field(date, "Day", 1, 31, parts.tm_mday) || !field(time, "Hour", 0, 23, parts.tm_hour) ||
        !field(time, "Minute", 0, 59, parts.tm_min) ||
        !field(time, "Second", 0, 60, parts.tm_sec)) {
        return invalidArg("ter:InvalidDateTime", "the UTCDateTime is no date and time");
    }
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    if (!c.info.actions.setClock(std::chrono::system_clock::from_time_t(timegm(&parts)))) {
        return receiver("ter:Action", "the clock could not be set");
    }
    return std::nullopt;
}

std::optional<soap::Fault> systemReboot(Context& c) {
    if (!c.info.actions.reboot) return notOffered(c);
    if (!c.info.actions.reboot())
        return receiver("ter:Action", "the channel did not come up again");
    add(c.answer, "tds:Message", "the channel went down and came up again");
    return std::nullopt;
}

std::optional<soap::Fault> setSystemFactoryDefault(Context& c) {
    if (!c.info.actions.factoryReset) return notOffered(c);
    // Hard would also reset the network, which this device does not own.
    if (textOf(child(c.request, "FactoryDefault")) != "Soft") {
        return invalidArg("ter:InvalidArgVal", "only the Soft factory default is offered");
    }
    if (!c.info.actions.factoryReset()) return receiver("ter:Action", "the factory reset failed");
    return std::nullopt;
}

std::optional<soap::Fault> getWsdlUrl(Context& c) {
    // Where the device service's WSDL is published; the others stand beside it.
    add(c.answer, "tds:WsdlUrl", "http://www.onvif.org/ver10/device/wsdl/devicemgmt.wsdl");
    return std::nullopt;
}

std::optional<soap::Fault> getNtp(Context& c) {
    add(add(c.answer, "tds:NTPInformation"), "tt:FromDHCP", "false");
    return std::nullopt;
}

std::optional<soap::Fault> getDns(Context& c) {
    add(add(c.answer, "tds:DNSInformation"), "tt:FromDHCP", "false");
    return std::nullopt;
}

// The port of the address the client used (80 when it names none).
std::string portOf(const std::string& base) {
    const size_t colon = base.rfind(':');
    const std::string port =
        colon != std::string::npos && base.find(']', colon) == std::string::npos
            ? base.substr(colon + 1)
            : "";
    return port.empty() || port.find_first_not_of("0123456789") != std::string::npos ? "80" : port;
}

std::optional<soap::Fault> getNetworkProtocols(Context& c) {
    TiXmlElement* http = add(c.answer, "tds:NetworkProtocols");
    add(http, "tt:Name", "HTTP");
    add(http, "tt:Enabled", "true");
    add(http, "tt:Port", portOf(c.base.substr(7)));
    return std::nullopt;
}

std::optional<soap::Fault> getUsers(Context& c) {
    TiXmlElement* user = add(c.answer, "tds:User");
    add(user, "tt:Username", c.info.user);
    add(user, "tt:UserLevel", "Administrator");
    return std::nullopt;
}

std::optional<soap::Fault> getSystemDateAndTime(Context& c) {
    const std::tm parts = cameraTime(c);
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

std::optional<soap::Fault> getCapabilities(Context& c) {
    TiXmlElement* caps = add(c.answer, "tds:Capabilities");
    TiXmlElement* device = add(caps, "tt:Device");
    add(device, "tt:XAddr", c.base + kDevicePath);
    TiXmlElement* security = add(device, "tt:Security");
    for (const char* name : {"TLS1.1", "TLS1.2", "OnboardKeyGeneration", "AccessPolicyConfig",
                             "X.509Token", "SAMLToken", "KerberosToken", "RELToken"}) {
        add(security, std::string("tt:") + name, "false");
    }
    TiXmlElement* events = add(caps, "tt:Events");
    add(events, "tt:XAddr", c.base + kEventsPath);
    add(events, "tt:WSSubscriptionPolicySupport", "false");
    add(events, "tt:WSPullPointSupport", "true");
    add(events, "tt:WSPausableSubscriptionManagerInterfaceSupport", "false");
    add(add(caps, "tt:Imaging"), "tt:XAddr", c.base + kImagingPath);
    TiXmlElement* media = add(caps, "tt:Media");
    add(media, "tt:XAddr", c.base + kMediaPath);
    TiXmlElement* streaming = add(media, "tt:StreamingCapabilities");
    add(streaming, "tt:RTPMulticast", "false");
    add(streaming, "tt:RTP_TCP", "false");
    add(streaming, "tt:RTP_RTSP_TCP", "false");
    return std::nullopt;
}

void deviceCapabilities(const DeviceInfo& info, TiXmlElement* parent, const std::string& name) {
    TiXmlElement* caps = add(parent, name);
    add(caps, "tds:Network")->SetAttribute("IPFilter", "false");
    TiXmlElement* security = add(caps, "tds:Security");
    security->SetAttribute("UsernameToken", "true");
    security->SetAttribute("HttpDigest", info.httpDigest ? "true" : "false");
    TiXmlElement* system = add(caps, "tds:System");
    system->SetAttribute("DiscoveryResolve", info.discovery ? "true" : "false");
    system->SetAttribute("DiscoveryBye", info.discovery ? "true" : "false");
}

std::optional<soap::Fault> getServices(Context& c) {
    const bool capabilities = textOf(child(c.request, "IncludeCapability")) == "true";
    struct Service {
        const char* ns;
        const char* path;
        int major, minor;
    };
    for (const Service& s :
         {Service{kDeviceNs, kDevicePath, 2, 0}, Service{kMediaNs, kMediaPath, 2, 0},
          Service{kImagingNs, kImagingPath, 2, 0}, Service{kEventsNs, kEventsPath, 2, 0},
          Service{kMedia2Ns, kMedia2Path, 2, 0}}) {
        TiXmlElement* service = add(c.answer, "tds:Service");
        add(service, "tds:Namespace", s.ns);
        add(service, "tds:XAddr", c.base + s.path);
        if (capabilities) {
            TiXmlElement* holder = add(service, "tds:Capabilities");
            const std::string_view ns = s.ns;
            if (ns == kDeviceNs) deviceCapabilities(c.info, holder, "tds:Capabilities");
            if (ns == kMediaNs) mediaCapabilities(c.media, holder, "trt:Capabilities");
            if (ns == kImagingNs) imagingCapabilities(c.controller, holder, "timg:Capabilities");
            if (ns == kEventsNs) eventCapabilities(holder, "tev:Capabilities");
            if (ns == kMedia2Ns) media2Capabilities(c.media, holder, "tr2:Capabilities");
        }
        TiXmlElement* version = add(service, "tds:Version");
        add(version, "tt:Major", std::to_string(s.major));
        add(version, "tt:Minor", std::to_string(s.minor));
    }
    return std::nullopt;
}

std::optional<soap::Fault> getDeviceServiceCapabilities(Context& c) {
    deviceCapabilities(c.info, c.answer, "tds:Capabilities");
    return std::nullopt;
}

std::optional<soap::Fault> getDeviceInformation(Context& c) {
    std::string firmware = c.info.firmware;
    if (firmware.empty()) c.controller.getCameraVerInf(firmware);
    add(c.answer, "tds:Manufacturer", c.info.manufacturer);
    add(c.answer, "tds:Model", c.info.model);
    add(c.answer, "tds:FirmwareVersion", firmware.empty() ? "0" : firmware);
    add(c.answer, "tds:SerialNumber", c.info.serial);
    add(c.answer, "tds:HardwareId", c.info.hardware.empty() ? "0" : c.info.hardware);
    return std::nullopt;
}

std::optional<soap::Fault> getScopes(Context& c) {
    for (const std::string& scope : deviceScopes(c.media)) {
        TiXmlElement* s = add(c.answer, "tds:Scopes");
        add(s, "tt:ScopeDef", "Fixed");
        add(s, "tt:ScopeItem", scope);
    }
    return std::nullopt;
}

std::optional<soap::Fault> getHostname(Context& c) {
    TiXmlElement* h = add(c.answer, "tds:HostnameInformation");
    add(h, "tt:FromDHCP", "false");
    add(h, "tt:Name", c.info.hostname);
    return std::nullopt;
}

std::optional<soap::Fault> getNetworkInterfaces(Context& c) {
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

}  // namespace

std::vector<std::string> deviceScopes(const MediaPaths& media) {
    std::vector<std::string> scopes = {"onvif://www.onvif.org/type/video_encoder",
                                       "onvif://www.onvif.org/name/sensorctl",
                                       "onvif://www.onvif.org/location/loopback"};
    // The Streaming profile needs a stream.
    if (servesStream(media)) scopes.emplace_back("onvif://www.onvif.org/Profile/Streaming");
    return scopes;
}

std::span<const Row> deviceOperations() {
    static constexpr Row kRows[] = {
        {kDevicePath, kDeviceNs, "GetSystemDateAndTime", true, getSystemDateAndTime},
        {kDevicePath, kDeviceNs, "GetCapabilities", true, getCapabilities},
        {kDevicePath, kDeviceNs, "GetServices", true, getServices},
        {kDevicePath, kDeviceNs, "GetServiceCapabilities", true, getDeviceServiceCapabilities},
        {kDevicePath, kDeviceNs, "GetDeviceInformation", false, getDeviceInformation},
        {kDevicePath, kDeviceNs, "GetScopes", false, getScopes},
        {kDevicePath, kDeviceNs, "SetSystemDateAndTime", false, setSystemDateAndTime},
        {kDevicePath, kDeviceNs, "SystemReboot", false, systemReboot, true},
        {kDevicePath, kDeviceNs, "SetSystemFactoryDefault", false, setSystemFactoryDefault, true},
        {kDevicePath, kDeviceNs, "GetWsdlUrl", false, getWsdlUrl},
        {kDevicePath, kDeviceNs, "GetNTP", false, getNtp},
        {kDevicePath, kDeviceNs, "GetDNS", false, getDns},
        {kDevicePath, kDeviceNs, "GetNetworkProtocols", false, getNetworkProtocols},
        {kDevicePath, kDeviceNs, "GetUsers", false, getUsers},
        {kDevicePath, kDeviceNs, "GetHostname", true, getHostname},
        {kDevicePath, kDeviceNs, "GetNetworkInterfaces", false, getNetworkInterfaces},
    };
    return kRows;
}

}  // namespace onvif
