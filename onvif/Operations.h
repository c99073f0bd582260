// What every service's operations share: the context an operation runs in, the row that names
// it, each service's table, and the parts one service's answer borrows from another's.
#pragma once
#include <optional>
#include <span>
#include <string>

#include "ImagingMap.h"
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
    const std::string base;       // "http://" and the address the client used
    const TiXmlElement* request;  // the operation element
    TiXmlElement* answer;         // the response element
};

using Operation = std::optional<soap::Fault> (*)(Context&);

struct Row {
    const char* path;
    const char* ns;
    const char* name;
    bool beforeLogin;  // asked before a client can authenticate
    Operation run;
};

// Each service's operations.
std::span<const Row> deviceOperations();
std::span<const Row> mediaOperations();
std::span<const Row> imagingOperations();

// The service capabilities, as GetServiceCapabilities and GetServices write them.
void mediaCapabilities(const MediaPaths& media, TiXmlElement* parent, const std::string& name);
void imagingCapabilities(ISensorController& controller, TiXmlElement* parent,
                         const std::string& name);

// The style as the channel allows it now.
ImagingMap styleMap(ISensorController& controller);

}  // namespace onvif
