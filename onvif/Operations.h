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
    bool waits = false;  // waits for events: holds the device lock only while it looks
};

// Each service's operations.
std::span<const Row> deviceOperations();
std::span<const Row> mediaOperations();
std::span<const Row> imagingOperations();
std::span<const Row> eventOperations();

// The service capabilities, as GetServiceCapabilities and GetServices write them.
void mediaCapabilities(const MediaPaths& media, TiXmlElement* parent, const std::string& name);
void eventCapabilities(TiXmlElement* parent, const std::string& name);
void imagingCapabilities(ISensorController& controller, TiXmlElement* parent,
                         const std::string& name);

// The style as the channel allows it now.
ImagingMap styleMap(ISensorController& controller);
// The imaging settings as the controller holds them (paths as the field table writes them).
std::vector<Entry> currentSettings(ISensorController& controller);
// The imaging preset in force (its token), or "" for the factory set.
std::string presetInForce(ISensorController& controller);

}  // namespace onvif
