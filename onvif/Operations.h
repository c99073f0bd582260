// What every service's operations share: the context an operation runs in, the row that names
// it, each service's table, and the parts one service's answer borrows from another's.
#pragma once
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "ImagingMap.h"
#include "PullPoints.h"
#include "Soap.h"

class ISensorController;

namespace onvif {

// The one video source, its configuration and profile.
inline constexpr const char* kSourceToken = "VideoSource1";
inline constexpr const char* kSourceConfigToken = "VideoSourceConfig1";
inline constexpr const char* kEncoderToken = "VideoEncoder1";
inline constexpr const char* kProfileToken = "Profile1";

// What the profile's encoder makes of the source: the stream the server serves
// (MediaPaths::stream), else what a camera that streams nothing describes.
struct StreamFormat {
    std::string uri;                // "" when no stream is served
    std::string encoding = "H264";  // the encoding's ONVIF name: JPEG, H264
    int width = 1920, height = 1080;
    int frameRate = 25;
    int bitrate = 4096;            // kbit/s
    int govLength = 50;            // H264 only
    const char* profile = "Main";  // H264 only
    bool h264() const { return encoding == "H264"; }
};
// Whether the server serves a stream at all: scopes and capabilities claim one only then.
bool servesStream(const MediaPaths& media);

struct Context {
    ISensorController& controller;
    const DeviceInfo& info;
    const MediaPaths& media;
    PullPoints& pullPoints;
    std::shared_mutex* changes;   // for an operation that waits, which takes it itself
    const std::string base;       // "http://" and the address the client used
    const std::string& path;      // the path asked
    const TiXmlElement* header;   // the SOAP header, or null
    const TiXmlElement* request;  // the operation element
    TiXmlElement* answer;         // the response element
};

using Operation = std::optional<soap::Fault> (*)(Context&);

struct Row {
    const char* path;  // ending in "/": every path below it
    const char* ns;
    const char* name;
    bool beforeLogin;  // asked before a client can authenticate
    Operation run;
    // Takes the device lock itself: it waits for events (and holds the lock only while it
    // looks), or it re-makes the channel (which takes the lock alone).
    bool ownLock = false;
};

// Each service's operations.
std::span<const Row> deviceOperations();
std::span<const Row> mediaOperations();
std::span<const Row> imagingOperations();
std::span<const Row> eventOperations();
std::span<const Row> media2Operations();

// The service capabilities, as GetServiceCapabilities and GetServices write them.
void mediaCapabilities(const MediaPaths& media, TiXmlElement* parent, const std::string& name);
void eventCapabilities(TiXmlElement* parent, const std::string& name);
void media2Capabilities(const MediaPaths& media, TiXmlElement* parent, const std::string& name);

// Parts of the Media answers that Media2 shares.
void sourceConfiguration(TiXmlElement* parent, const std::string& name);
void encoderConfiguration(TiXmlElement* parent, const std::string& name, const StreamFormat& f);
// The encoder's element with its token, name, use count, encoding and resolution: the part
// Media's and Media2's forms share.
TiXmlElement* encoderEntity(TiXmlElement* parent, const std::string& name, const StreamFormat& f);
void intRange(TiXmlElement* parent, const std::string& name, int lowest, int highest);
// The RTSP stream's address (a placeholder when the camera streams nothing) and the snapshot's
// with how long it is good for ("" when there is none).
std::string streamUri(const Context& c);
// The stream as the server serves it to this client (its address on the host the client used).
StreamFormat streamFormat(const Context& c);
std::string snapshotUri(const Context& c, std::string& timeout);
void imagingCapabilities(ISensorController& controller, TiXmlElement* parent,
                         const std::string& name);

// The style as the channel allows it now.
ImagingMap styleMap(ISensorController& controller);
// The imaging settings as the controller holds them (paths as the field table writes them).
std::vector<Entry> currentSettings(ISensorController& controller);
// The imaging preset in force (its token), or "" for the factory set.
std::string presetInForce(ISensorController& controller);

}  // namespace onvif
