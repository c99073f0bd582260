// The Media service: the one profile on the one video source, and where its media are.
#include <optional>
#include <string>

#include "ISensorController.h"
#include "Operations.h"

namespace onvif {

namespace {

using namespace soap;

// Writes the complete profile under the element name given, so that GetProfiles and GetProfile
// differ in nothing but that name. The source configuration goes before the encoder, as the schema
// orders them.
void profile(const Context& c, const std::string& name) {
    TiXmlElement* p = add(c.answer, name);
    p->SetAttribute("token", kProfileToken);
    p->SetAttribute("fixed", "true");
    add(p, "tt:Name", "Channel");
    sourceConfiguration(p, "tt:VideoSourceConfiguration");
    encoderConfiguration(p, "tt:VideoEncoderConfiguration", streamFormat(c));
}

std::optional<soap::Fault> getProfiles(Context& c) {
    profile(c, "trt:Profiles");
    return std::nullopt;
}

std::optional<soap::Fault> getProfile(Context& c) {
    // The token is mandatory here: an empty one differs from kProfileToken and is refused like a
    // wrong one.
    if (textOf(child(c.request, "ProfileToken")) != kProfileToken) {
        return invalidArg("ter:NoProfile", "no profile with this token");
    }
    profile(c, "trt:Profile");
    return std::nullopt;
}

std::optional<soap::Fault> getVideoSources(Context& c) {
    TiXmlElement* v = add(c.answer, "trt:VideoSources");
    v->SetAttribute("token", kSourceToken);
    // The rate and size of the source are constants. They agree with the bounds in
    // sourceConfiguration and with the StreamFormat defaults, so a change to one belongs in all
    // three.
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
    // Checked before anything is added, so a refusal leaves no half-written MediaUri in the
    // answer.
    if (textOf(child(c.request, "ProfileToken")) != kProfileToken) {
        return invalidArg("ter:NoProfile", "no profile with this token");
    }
    TiXmlElement* m = add(c.answer, "trt:MediaUri");
    add(m, "tt:Uri", uri);
    add(m, "tt:InvalidAfterConnect", "false");
    // A snapshot address that carries a token is reported as lost after a reboot; the stream's
    // address and the placeholders are not.
    add(m, "tt:InvalidAfterReboot", temporary ? "true" : "false");
    add(m, "tt:Timeout", timeout);
    return std::nullopt;
}

// The RTSP stream, or a placeholder when the camera streams nothing.
std::optional<soap::Fault> getStreamUri(Context& c) {
    return mediaUri(c, streamUri(c), false, "PT0S");
}

std::optional<soap::Fault> getSnapshotUri(Context& c) {
    std::string timeout;
    // This has to be a statement of its own. The order in which arguments are evaluated is
    // unspecified, so with the call written inside mediaUri(...) `timeout` could be read before it
    // is filled.
    const std::string uri = snapshotUri(c, timeout);
    // The lifetime also tells a real snapshot from the placeholder: "PT60S" makes the address
    // temporary, "PT0S" does not. The comparison depends on the exact text that snapshotUri
    // writes.
    return mediaUri(c, uri, timeout != "PT0S", timeout.c_str());
}

// The configuration named by ConfigurationToken (or the profile's, by ProfileToken; either may
// be left out): the one encoder.
std::optional<soap::Fault> checkEncoder(const Context& c) {
    const std::string configuration = textOf(child(c.request, "ConfigurationToken"));
    const std::string profileToken = textOf(child(c.request, "ProfileToken"));
    // Each token is tested only when given, and the configuration first: a request with both wrong
    // gets NoConfig, not NoProfile.
    if (!configuration.empty() && configuration != kEncoderToken) {
        return invalidArg("ter:NoConfig", "no encoder configuration with this token");
    }
    if (!profileToken.empty() && profileToken != kProfileToken) {
        return invalidArg("ter:NoProfile", "no profile with this token");
    }
    return std::nullopt;
}

std::optional<soap::Fault> getVideoEncoderConfigurations(Context& c) {
    encoderConfiguration(c.answer, "trt:Configurations", streamFormat(c));
    return std::nullopt;
}

std::optional<soap::Fault> getVideoEncoderConfiguration(Context& c) {
    // Unlike checkEncoder, this demands the token, because the request asks for one configuration
    // by name.
    if (textOf(child(c.request, "ConfigurationToken")) != kEncoderToken) {
        return invalidArg("ter:NoConfig", "no encoder configuration with this token");
    }
    encoderConfiguration(c.answer, "trt:Configuration", streamFormat(c));
    return std::nullopt;
}

std::optional<soap::Fault> getCompatibleVideoEncoderConfigurations(Context& c) {
    // With a single encoder, the list of those that fit the profile is that encoder, once the
    // profile itself is known.
    if (textOf(child(c.request, "ProfileToken")) != kProfileToken) {
        return invalidArg("ter:NoProfile", "no profile with this token");
    }
    encoderConfiguration(c.answer, "trt:Configurations", streamFormat(c));
    return std::nullopt;
}

std::optional<soap::Fault> getVideoEncoderConfigurationOptions(Context& c) {
    if (auto fault = checkEncoder(c)) return fault;
    // Read once, so that the codec element chosen below and the numbers in it describe the same
    // stream.
    const StreamFormat f = streamFormat(c);
    TiXmlElement* options = add(c.answer, "trt:Options");
    intRange(options, "tt:QualityRange", 1, 5);
    // Whatever is not H264 is described as JPEG, so a third encoding would need a branch of its
    // own here.
    TiXmlElement* codec = add(options, f.h264() ? "tt:H264" : "tt:JPEG");
    TiXmlElement* resolution = add(codec, "tt:ResolutionsAvailable");
    add(resolution, "tt:Width", std::to_string(f.width));
    add(resolution, "tt:Height", std::to_string(f.height));
    // A range of one value tells the client there is nothing to choose: with the default of 50,
    // both Min and Max are 50. The child order, with the profile last, is the schema's.
    if (f.h264()) intRange(codec, "tt:GovLengthRange", f.govLength, f.govLength);
    intRange(codec, "tt:FrameRateRange", f.frameRate, f.frameRate);
    intRange(codec, "tt:EncodingIntervalRange", 1, 1);
    if (f.h264()) add(codec, "tt:H264ProfilesSupported", f.profile);
    return std::nullopt;
}

// The encoder is what the camera's stream is: a set that changes nothing is taken, any other
// is refused.
std::optional<soap::Fault> setVideoEncoderConfiguration(Context& c) {
    const TiXmlElement* configuration = child(c.request, "Configuration");
    const StreamFormat f = streamFormat(c);
    const TiXmlElement* resolution = child(configuration, "Resolution");
    // The token is an attribute of Configuration, not a child element. Attribute returns null when
    // it is absent, hence the null test before the string_view is made.
    const char* token = configuration != nullptr ? configuration->Attribute("token") : nullptr;
    if (token == nullptr || std::string_view(token) != kEncoderToken) {
        return invalidArg("ter:NoConfig", "no encoder configuration with this token");
    }
    // The numbers are compared as text with what std::to_string writes: for a width of 1920,
    // "1920" matches and "01920" does not.
    if (textOf(child(configuration, "Encoding")) != f.encoding ||
        textOf(child(resolution, "Width")) != std::to_string(f.width) ||
        textOf(child(resolution, "Height")) != std::to_string(f.height)) {
        return invalidArg("ter:ConfigModify", "the encoder is fixed: " + f.encoding + " at " +
                                                  std::to_string(f.width) + "x" +
                                                  std::to_string(f.height));
    }
    // Nothing is applied to the camera; success is an empty response element.
    return std::nullopt;
}

}  // namespace

bool servesStream(const MediaPaths& media) {
    // The host is irrelevant here, since only whether the address is empty counts, so "" is
    // passed. The callback is tested first because it may be unset.
    return media.stream && !media.stream("").uri.empty();
}

StreamFormat streamFormat(const Context& c) {
    StreamFormat f;
    // Without a callback the defaults stand: an empty uri and 1920x1080 H264 at 25 frames. With
    // one, the encoding, size and rates it returns replace them even if its uri is empty, while
    // govLength and profile keep their defaults.
    if (!c.media.stream) return f;
    // The host name the client used, without its port.
    const std::size_t scheme = c.base.find("://");
    const std::string host = c.base.substr(scheme == std::string::npos ? 0 : scheme + 3);
    const std::size_t colon = host.rfind(':');
    // A last colon followed by "]" lies inside a bracketed IPv6 address and is no port. So
    // "cam:8080" becomes "cam" and "[a::b]:80" becomes "[a::b]", while a bare "[a::b]" is kept
    // whole.
    const bool port = colon != std::string::npos && host.find(']', colon) == std::string::npos;
    const VideoStream served = c.media.stream(port ? host.substr(0, colon) : host);
    f.uri = served.uri;
    f.encoding = served.encoding;
    f.width = served.width;
    f.height = served.height;
    f.frameRate = served.fps;
    f.bitrate = served.kbps;
    return f;
}

std::string streamUri(const Context& c) {
    const std::string uri = streamFormat(c).uri;
    return uri.empty() ? "rtsp" + c.base.substr(4) + "/no-stream" : uri;
}

// The snapshot with a token good for a minute (the server's SnapshotTokens), or a placeholder.
std::string snapshotUri(const Context& c, std::string& timeout) {
    // An unset callback and an empty path are treated alike, as no snapshot. The callback runs on
    // each call, so ask once per answer.
    const std::string path = c.media.snapshot ? c.media.snapshot() : "";
    timeout = path.empty() ? "PT0S" : "PT60S";
    // Base and path are joined without a separator, so the path must bring its own leading slash.
    return c.base + (path.empty() ? "/no-snapshot" : path);
}

// Writes the bounds as given, without ordering them; the caller passes the lowest first. Equal
// bounds state a fixed value.
void intRange(TiXmlElement* parent, const std::string& name, int lowest, int highest) {
    TiXmlElement* r = add(parent, name);
    add(r, "tt:Min", std::to_string(lowest));
    add(r, "tt:Max", std::to_string(highest));
}

void sourceConfiguration(TiXmlElement* parent, const std::string& name) {
    TiXmlElement* v = add(parent, name);
    v->SetAttribute("token", kSourceConfigToken);
    add(v, "tt:Name", kSourceConfigToken);
    add(v, "tt:UseCount", "1");
    add(v, "tt:SourceToken", kSourceToken);
    TiXmlElement* bounds = add(v, "tt:Bounds");
    // The bounds cover the complete 1920x1080 source that GetVideoSources reports.
    bounds->SetAttribute("x", 0);
    bounds->SetAttribute("y", 0);
    bounds->SetAttribute("width", 1920);
    bounds->SetAttribute("height", 1080);
}

// Stops after the resolution and returns the element, so that each service can append the rest in
// its own order and form.
TiXmlElement* encoderEntity(TiXmlElement* parent, const std::string& name, const StreamFormat& f) {
    TiXmlElement* e = add(parent, name);
    e->SetAttribute("token", kEncoderToken);
    add(e, "tt:Name", kEncoderToken);
    add(e, "tt:UseCount", "1");
    add(e, "tt:Encoding", f.encoding);
    TiXmlElement* resolution = add(e, "tt:Resolution");
    add(resolution, "tt:Width", std::to_string(f.width));
    add(resolution, "tt:Height", std::to_string(f.height));
    return e;
}

// The profile's encoder as Media (ver10) writes it.
void encoderConfiguration(TiXmlElement* parent, const std::string& name, const StreamFormat& f) {
    TiXmlElement* e = encoderEntity(parent, name, f);
    add(e, "tt:Quality", "5");
    TiXmlElement* rate = add(e, "tt:RateControl");
    add(rate, "tt:FrameRateLimit", std::to_string(f.frameRate));
    add(rate, "tt:EncodingInterval", "1");
    add(rate, "tt:BitrateLimit", std::to_string(f.bitrate));
    // The H264 block exists only for that encoding, as its two values mean nothing for JPEG.
    if (f.h264()) {
        TiXmlElement* h264 = add(e, "tt:H264");
        add(h264, "tt:GovLength", std::to_string(f.govLength));
        add(h264, "tt:H264Profile", f.profile);
    }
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

void mediaCapabilities(const MediaPaths& media, TiXmlElement* parent, const std::string& name) {
    TiXmlElement* caps = add(parent, name);
    caps->SetAttribute("SnapshotUri", "true");
    add(caps, "trt:ProfileCapabilities")->SetAttribute("MaximumNumberOfProfiles", "1");
    TiXmlElement* streaming = add(caps, "trt:StreamingCapabilities");
    streaming->SetAttribute("RTPMulticast", "false");
    streaming->SetAttribute("RTP_TCP", "false");
    streaming->SetAttribute("RTP_RTSP_TCP", servesStream(media) ? "true" : "false");
    // The inverse of the line above: this attribute states the absence of RTSP, so the two must be
    // opposite.
    streaming->SetAttribute("NoRTSPStreaming", servesStream(media) ? "false" : "true");
}

std::span<const Row> mediaOperations() {
    // Static, because the caller receives a span over it and not a copy.
    static constexpr Row kRows[] = {
        {kMediaPath, kMediaNs, "GetProfiles", false, getProfiles},
        {kMediaPath, kMediaNs, "GetProfile", false, getProfile},
        {kMediaPath, kMediaNs, "GetVideoSources", false, getVideoSources},
        {kMediaPath, kMediaNs, "GetVideoSourceConfigurations", false, getVideoSourceConfigurations},
        {kMediaPath, kMediaNs, "GetVideoEncoderConfigurations", false,
         getVideoEncoderConfigurations},
        {kMediaPath, kMediaNs, "GetVideoEncoderConfiguration", false, getVideoEncoderConfiguration},
        {kMediaPath, kMediaNs, "GetCompatibleVideoEncoderConfigurations", false,
         getCompatibleVideoEncoderConfigurations},
        {kMediaPath, kMediaNs, "GetVideoEncoderConfigurationOptions", false,
         getVideoEncoderConfigurationOptions},
        {kMediaPath, kMediaNs, "SetVideoEncoderConfiguration", false, setVideoEncoderConfiguration},
        {kMediaPath, kMediaNs, "GetStreamUri", false, getStreamUri},
        {kMediaPath, kMediaNs, "GetSnapshotUri", false, getSnapshotUri},
    };
    return kRows;
}

}  // namespace onvif
