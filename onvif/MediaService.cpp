// The Media service: the one profile on the one video source, and where its media are.
#include <optional>
#include <string>

#include "ISensorController.h"
#include "Operations.h"

namespace onvif {

namespace {

using namespace soap;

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

void profile(TiXmlElement* parent, const std::string& name) {
    TiXmlElement* p = add(parent, name);
    p->SetAttribute("token", kProfileToken);
    p->SetAttribute("fixed", "true");
    add(p, "tt:Name", "Channel");
    sourceConfiguration(p, "tt:VideoSourceConfiguration");
    // Clients pick a profile by its encoder; the simulated camera encodes nothing, so this one
    // only describes the source's size.
    TiXmlElement* e = add(p, "tt:VideoEncoderConfiguration");
    e->SetAttribute("token", kEncoderToken);
    add(e, "tt:Name", kEncoderToken);
    add(e, "tt:UseCount", "1");
    add(e, "tt:Encoding", "H264");
    TiXmlElement* resolution = add(e, "tt:Resolution");
    add(resolution, "tt:Width", "1920");
    add(resolution, "tt:Height", "1080");
    add(e, "tt:Quality", "5");
    TiXmlElement* rate = add(e, "tt:RateControl");
    add(rate, "tt:FrameRateLimit", "25");
    add(rate, "tt:EncodingInterval", "1");
    add(rate, "tt:BitrateLimit", "4096");
    TiXmlElement* h264 = add(e, "tt:H264");
    add(h264, "tt:GovLength", "50");
    add(h264, "tt:H264Profile", "Main");
    // No multicast: an unset group, and the session lives as long as the RTSP keep-alive says.
    TiXmlElement* multicast = add(e, "tt:Multicast");
    TiXmlElement* address = add(multicast, "tt:Address");
    add(address, "tt:Type", "IPv4");
    add(address, "tt:IPv4Address", "0.0.0.0");
    add(multicast, "tt:Port", "0");
    add(multicast, "tt:TTL", "1");
    add(multicast, "tt:AutoStart", "false");
    add(e, "tt:SessionTimeout", "PT60S");
}

std::optional<soap::Fault> getProfiles(Context& c) {
    profile(c.answer, "trt:Profiles");
    return std::nullopt;
}

std::optional<soap::Fault> getProfile(Context& c) {
    if (textOf(child(c.request, "ProfileToken")) != kProfileToken) {
        return invalidArg("ter:NoProfile", "no profile with this token");
    }
    profile(c.answer, "trt:Profile");
    return std::nullopt;
}

std::optional<soap::Fault> getVideoSources(Context& c) {
    TiXmlElement* v = add(c.answer, "trt:VideoSources");
    v->SetAttribute("token", kSourceToken);
    add(v, "tt:Framerate", "25");
    TiXmlElement* resolution = add(v, "tt:Resolution");
    add(resolution, "tt:Width", "1920");
    add(resolution, "tt:Height", "1080");
    return std::nullopt;
}

std::optional<soap::Fault> getVideoSourceConfigurations(Context& c) {
    sourceConfiguration(c.answer, "trt:Configurations");
    return std::nullopt;
}

// A media address on the address asked; `timeout` how long it is good for (PT0S: for ever).
std::optional<soap::Fault> mediaUri(Context& c, const std::string& uri, bool temporary,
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

// The RTSP stream, or a placeholder when the camera streams nothing.
std::optional<soap::Fault> getStreamUri(Context& c) {
    const std::string uri = c.media.stream ? c.media.stream() : "";
    return mediaUri(c, uri.empty() ? "rtsp" + c.base.substr(4) + "/no-stream" : uri, false, "PT0S");
}

// The snapshot with a token good for a minute (the server's SnapshotTokens), or a placeholder.
std::optional<soap::Fault> getSnapshotUri(Context& c) {
    const std::string path = c.media.snapshot ? c.media.snapshot() : "";
    if (path.empty()) return mediaUri(c, c.base + "/no-snapshot", false, "PT0S");
    return mediaUri(c, c.base + path, true, "PT60S");
}

}  // namespace

void mediaCapabilities(const MediaPaths& media, TiXmlElement* parent, const std::string& name) {
    TiXmlElement* caps = add(parent, name);
    caps->SetAttribute("SnapshotUri", "true");
    add(caps, "trt:ProfileCapabilities")->SetAttribute("MaximumNumberOfProfiles", "1");
    TiXmlElement* streaming = add(caps, "trt:StreamingCapabilities");
    streaming->SetAttribute("RTPMulticast", "false");
    streaming->SetAttribute("RTP_TCP", "false");
    streaming->SetAttribute("RTP_RTSP_TCP", media.stream ? "true" : "false");
    streaming->SetAttribute("NoRTSPStreaming", media.stream ? "false" : "true");
}

std::span<const Row> mediaOperations() {
    static constexpr Row kRows[] = {
        {kMediaPath, kMediaNs, "GetProfiles", false, getProfiles},
        {kMediaPath, kMediaNs, "GetProfile", false, getProfile},
        {kMediaPath, kMediaNs, "GetVideoSources", false, getVideoSources},
        {kMediaPath, kMediaNs, "GetVideoSourceConfigurations", false, getVideoSourceConfigurations},
        {kMediaPath, kMediaNs, "GetStreamUri", false, getStreamUri},
        {kMediaPath, kMediaNs, "GetSnapshotUri", false, getSnapshotUri},
    };
    return kRows;
}

}  // namespace onvif
