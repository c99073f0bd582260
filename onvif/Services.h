// The Device, Media and Imaging services of the simulated camera as SOAP 1.2 over HTTP: a
// request (path, Host header, peer, body) in, a status and a SOAP envelope out. No socket here;
// the server mounts handle() on its three paths.
#pragma once
#include <functional>
#include <shared_mutex>
#include <string>

#include "ImagingMap.h"
#include "UsernameToken.h"

class ISensorController;

namespace onvif {

inline constexpr const char* kDevicePath = "/onvif/device_service";
inline constexpr const char* kMediaPath = "/onvif/media_service";
inline constexpr const char* kImagingPath = "/onvif/imaging_service";

struct Request {
    std::string path;
    std::string host;  // the Host header: the service addresses answered are built from it
    std::string peer;  // the client's address, for the failed-login limit
    std::string body;
};

struct Response {
    int status = 200;
    std::string body;
    static constexpr const char* kContentType = "application/soap+xml; charset=utf-8";
};

// The failed-login limit of the server: `admits` is asked before a token is checked (false:
// refused unchecked), `record` told whether a checked token was good. Either may be empty.
struct LoginLimit {
    std::function<bool(const std::string& peer)> admits;
    std::function<void(const std::string& peer, bool good)> record;
};

// What GetDeviceInformation and GetHostname answer.
struct DeviceInfo {
    std::string manufacturer = "libsensordll";
    std::string model = "sensorctl simulated camera";
    std::string firmware;
    std::string serial = "0";
    std::string hardware;
    std::string hostname = "sensorctl";
};

// The profile's video stream: what its encoder makes and where it is served.
struct VideoStream {
    std::string uri;                // rtsp://...; empty: none served, GetStreamUri a placeholder
    std::string encoding = "H264";  // the encoding's ONVIF name: JPEG, H264
    int width = 1920;
    int height = 1080;
    int fps = 25;
    int kbps = 4096;  // about what the stream carries
};

// Where the media are: the snapshot's path (with its query) on the address the client used,
// made afresh for each GetSnapshotUri, and the stream on the host name the client used; none:
// placeholder addresses (and the stream's defaults).
struct MediaPaths {
    std::function<std::string()> snapshot;
    std::function<VideoStream(const std::string& host)> stream;
};

class Services {
  public:
    static constexpr std::size_t kMaxBody = 256 * 1024;

    // `changes`: the lock that orders every change of the device; each operation holds it
    // shared (an import or a factory reset takes it alone).
    Services(ISensorController& controller, UsernameTokenCheck& tokens, LoginLimit limit = {},
             DeviceInfo info = {}, MediaPaths media = {}, std::shared_mutex* changes = nullptr);
    // Any request: never throws, never blocks beyond the controller's own operations.
    Response handle(const Request& request);
    // The answer to a request whose body is over kMaxBody.
    static Response tooLarge();

  private:
    struct Call;
    Response dispatch(Call& call);

    ISensorController& m_controller;
    UsernameTokenCheck& m_tokens;
    LoginLimit m_limit;
    DeviceInfo m_info;
    MediaPaths m_media;
    std::shared_mutex* m_changes;
};

}  // namespace onvif
