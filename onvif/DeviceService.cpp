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

std::string utcNow(std::tm& parts) {
    const std::time_t now = std::time(nullptr);
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::optional<soap::Fault> getSystemDateAndTime(Context& c) {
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
    add(caps, "tds:System")->SetAttribute("DiscoveryResolve", "false");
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
          Service{kImagingNs, kImagingPath, 2, 0}, Service{kEventsNs, kEventsPath, 2, 0}}) {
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
    std::vector<const char*> scopes = {"onvif://www.onvif.org/type/video_encoder",
                                       "onvif://www.onvif.org/name/sensorctl",
                                       "onvif://www.onvif.org/location/loopback"};
    // The Streaming profile needs a stream.
    if (c.media.stream) scopes.push_back("onvif://www.onvif.org/Profile/Streaming");
    for (const char* scope : scopes) {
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

std::span<const Row> deviceOperations() {
    static constexpr Row kRows[] = {
        {kDevicePath, kDeviceNs, "GetSystemDateAndTime", true, getSystemDateAndTime},
        {kDevicePath, kDeviceNs, "GetCapabilities", true, getCapabilities},
        {kDevicePath, kDeviceNs, "GetServices", true, getServices},
        {kDevicePath, kDeviceNs, "GetServiceCapabilities", true, getDeviceServiceCapabilities},
        {kDevicePath, kDeviceNs, "GetDeviceInformation", false, getDeviceInformation},
        {kDevicePath, kDeviceNs, "GetScopes", false, getScopes},
        {kDevicePath, kDeviceNs, "GetHostname", true, getHostname},
        {kDevicePath, kDeviceNs, "GetNetworkInterfaces", false, getNetworkInterfaces},
    };
    return kRows;
}

}  // namespace onvif
