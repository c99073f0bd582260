// The Media2 service (ver20): the same one profile, source and encoder as Media, in the
// configuration-set form that newer clients ask for.
#include <optional>
#include <string>

#include "Operations.h"

namespace onvif {

namespace {

using namespace soap;

// A profile token, when the request names one, is the profile's.
std::optional<Fault> checkProfile(const Context& c, bool required) {
    const std::string token = textOf(child(c.request, "ProfileToken"));
    // With `required` false an empty token passes, yet a wrong one is still refused. With it true
    // the empty string also differs from kProfileToken, so leaving the token out gives the same
    // NoProfile fault.
    if ((required || !token.empty()) && token != kProfileToken) {
        return invalidArg("ter:NoProfile", "no profile with this token");
    }
    return std::nullopt;
}

// Continues the element that encoderEntity starts, so both services report the same token,
// encoding and size. The H264 values become attributes of the encoder here, where
// encoderConfiguration writes them as children of tt:H264; a JPEG stream gets neither.
void encoder2(TiXmlElement* parent, const std::string& name, const StreamFormat& f) {
    TiXmlElement* e = encoderEntity(parent, name, f);
    if (f.h264()) {
        e->SetAttribute("GovLength", f.govLength);
        e->SetAttribute("Profile", f.profile);
    }
    // RateControl comes before Quality, the reverse of encoderConfiguration. The two schema types
    // order their children differently, which is why the shared part stops at the resolution.
    TiXmlElement* rate = add(e, "tt:RateControl");
    rate->SetAttribute("ConstantBitRate", "false");
    add(rate, "tt:FrameRateLimit", std::to_string(f.frameRate));
    add(rate, "tt:BitrateLimit", std::to_string(f.bitrate));
    add(e, "tt:Quality", "5");
}

std::optional<Fault> getServiceCapabilities(Context& c) {
    media2Capabilities(c.media, c.answer, "tr2:Capabilities");
    return std::nullopt;
}

std::optional<Fault> getProfiles(Context& c) {
    // This request calls its element Token, not ProfileToken, so checkProfile cannot do the test.
    const std::string token = textOf(child(c.request, "Token"));
    if (!token.empty() && token != kProfileToken) {
        return invalidArg("ter:NoProfile", "no profile with this token");
    }
    // Configurations are listed when a Type asks for them (All, or their kinds).
    bool source = false, encoder = false;
    // Type may be repeated, so the children are walked and the flags add up: VideoSource followed
    // by VideoEncoder sets both, and an unknown kind sets neither.
    for (const TiXmlElement* type = c.request->FirstChildElement(); type != nullptr;
         type = type->NextSiblingElement()) {
        if (localName(type->Value()) != "Type") continue;
        const std::string kind = textOf(type);
        source = source || kind == "All" || kind == "VideoSource";
        encoder = encoder || kind == "All" || kind == "VideoEncoder";
    }
    TiXmlElement* p = add(c.answer, "tr2:Profiles");
    p->SetAttribute("token", kProfileToken);
    p->SetAttribute("fixed", "true");
    add(p, "tr2:Name", "Channel");
    // Without a matching Type the profile carries just its token and name, and no empty
    // Configurations element is written.
    if (source || encoder) {
        TiXmlElement* set = add(p, "tr2:Configurations");
        if (source) sourceConfiguration(set, "tr2:VideoSource");
        if (encoder) encoder2(set, "tr2:VideoEncoder", streamFormat(c));
    }
    return std::nullopt;
}

std::optional<Fault> getVideoSourceConfigurations(Context& c) {
    if (auto fault = checkProfile(c, false)) return fault;
    sourceConfiguration(c.answer, "tr2:Configurations");
    return std::nullopt;
}

std::optional<Fault> getVideoEncoderConfigurations(Context& c) {
    if (auto fault = checkProfile(c, false)) return fault;
    encoder2(c.answer, "tr2:Configurations", streamFormat(c));
    return std::nullopt;
}

std::optional<Fault> getVideoEncoderConfigurationOptions(Context& c) {
    if (auto fault = checkProfile(c, false)) return fault;
    // One reading serves the whole answer, so the size, rate and profile belong to the same
    // stream. The stream is fixed, so each list or range holds its one value: with the
    // StreamFormat defaults, GovLengthRange is "50" and BitrateRange runs from 4096 to 4096.
    const StreamFormat f = streamFormat(c);
    TiXmlElement* o = add(c.answer, "tr2:Options");
    if (f.h264()) o->SetAttribute("GovLengthRange", std::to_string(f.govLength));
    o->SetAttribute("FrameRatesSupported", std::to_string(f.frameRate));
    if (f.h264()) o->SetAttribute("ProfilesSupported", f.profile);
    add(o, "tt:Encoding", f.encoding);
    TiXmlElement* quality = add(o, "tt:QualityRange");
    add(quality, "tt:Min", "1");
    // encoder2 reports a quality of 5, so this maximum must not drop below it.
    add(quality, "tt:Max", "5");
    TiXmlElement* resolution = add(o, "tt:ResolutionsAvailable");
    add(resolution, "tt:Width", std::to_string(f.width));
    add(resolution, "tt:Height", std::to_string(f.height));
    intRange(o, "tt:BitrateRange", f.bitrate, f.bitrate);
    return std::nullopt;
}

std::optional<Fault> getStreamUri(Context& c) {
    if (auto fault = checkProfile(c, true)) return fault;
    const std::string protocol = textOf(child(c.request, "Protocol"));
    // The match is exact, including case: "RTSP" passes, while "rtsp", "RtspMulticast" or an empty
    // Protocol is refused.
    if (protocol != "RTSP" && protocol != "RtspUnicast" && protocol != "RTP-Unicast") {
        return invalidArg("ter:InvalidStreamSetup", "only RTSP (unicast) streams are offered");
    }
    add(c.answer, "tr2:Uri", streamUri(c));
    return std::nullopt;
}

std::optional<Fault> getSnapshotUri(Context& c) {
    if (auto fault = checkProfile(c, true)) return fault;
    // snapshotUri insists on somewhere to put the lifetime; this answer has only a Uri, so the
    // value is dropped.
    std::string timeout;
    add(c.answer, "tr2:Uri", snapshotUri(c, timeout));
    return std::nullopt;
}

}  // namespace

void media2Capabilities(const MediaPaths& media, TiXmlElement* parent, const std::string& name) {
    TiXmlElement* caps = add(parent, name);
    caps->SetAttribute("SnapshotUri", "true");
    TiXmlElement* profiles = add(caps, "tr2:ProfileCapabilities");
    profiles->SetAttribute("MaximumNumberOfProfiles", "1");
    // These names are the kinds getProfiles looks for in Type; a new kind has to be added in both
    // places.
    profiles->SetAttribute("ConfigurationsSupported", "VideoSource VideoEncoder");
    TiXmlElement* streaming = add(caps, "tr2:StreamingCapabilities");
    streaming->SetAttribute("RTSPStreaming", servesStream(media) ? "true" : "false");
    streaming->SetAttribute("RTPMulticast", "false");
    streaming->SetAttribute("RTP_RTSP_TCP", servesStream(media) ? "true" : "false");
}

std::span<const Row> media2Operations() {
    // The returned span points at this array, so it must be static. Each row leaves out ownLock,
    // which stays false.
    static constexpr Row kRows[] = {
        {kMedia2Path, kMedia2Ns, "GetServiceCapabilities", false, getServiceCapabilities},
        {kMedia2Path, kMedia2Ns, "GetProfiles", false, getProfiles},
        {kMedia2Path, kMedia2Ns, "GetVideoSourceConfigurations", false,
         getVideoSourceConfigurations},
        {kMedia2Path, kMedia2Ns, "GetVideoEncoderConfigurations", false,
         getVideoEncoderConfigurations},
        {kMedia2Path, kMedia2Ns, "GetVideoEncoderConfigurationOptions", false,
         getVideoEncoderConfigurationOptions},
        {kMedia2Path, kMedia2Ns, "GetStreamUri", false, getStreamUri},
        {kMedia2Path, kMedia2Ns, "GetSnapshotUri", false, getSnapshotUri},
    };
    return kRows;
}

}  // namespace onvif
