// The Device, Media and Imaging services of the simulated camera as SOAP 1.2 over HTTP: a
// request (path, Host header, peer, body) in, a status and a SOAP envelope out. No socket here;
// the server mounts handle() on its three paths.
#pragma once
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "ImagingMap.h"
#include "UsernameToken.h"

class ISensorController;

namespace onvif {

class PullPoints;

inline constexpr const char* kDevicePath = "/onvif/device_service";
inline constexpr const char* kMediaPath = "/onvif/media_service";
inline constexpr const char* kImagingPath = "/onvif/imaging_service";
inline constexpr const char* kEventsPath = "/onvif/event_service";
inline constexpr const char* kMedia2Path = "/onvif/media2_service";
// A pull point's address: this and its number.
inline constexpr const char* kSubscriptionPath = "/onvif/subscription/";

// Whether the services answer on this path.
bool servicePath(const std::string& path);

// What the HTTP layer found of an HTTP digest answer (RFC 7616) in the request.
enum class HttpDigest {
    none,   // no Authorization: Digest header
    ok,     // the user's right answer to a good nonce
    stale,  // a right answer to an old or used nonce
    wrong,  // a wrong user or answer
};

struct Request {
    std::string path;
    std::string host;  // the Host header: the service addresses answered are built from it
    std::string peer;  // the client's address, for the failed-login limit
    std::string body;
    HttpDigest digest = HttpDigest::none;
};

struct Response {
    int status = 200;
    std::string body;
    // 401: the HTTP layer adds its digest challenges (stale: with stale=true).
    bool challenge = false;
    bool stale = false;
    static constexpr const char* kContentType = "application/soap+xml; charset=utf-8";
};

// The failed-login limit of the server: `admits` is asked before a token is checked (false:
// refused unchecked), `record` told whether a checked token was good. Either may be empty.
struct LoginLimit {
    std::function<bool(const std::string& peer)> admits;
    std::function<void(const std::string& peer, bool good)> record;
};

// What the device does when a management client asks; an empty one is not offered (the
// operation answers ter:ActionNotSupported). reboot and factoryReset are called without the
// device lock held: they take it alone.
struct DeviceActions {
    using Time = std::chrono::system_clock::time_point;
    std::function<Time()> now;           // the camera's clock (empty: the system's)
    std::function<bool(Time)> setClock;  // SetSystemDateAndTime, Manual
    std::function<bool()> reboot;        // SystemReboot: the channel goes down and up
    std::function<bool()> factoryReset;  // SetSystemFactoryDefault Soft
};

// What the Device service says of the device: GetDeviceInformation, GetHostname, whether the
// HTTP layer authenticates by digest (its capabilities say so), and what it does on request.
struct DeviceInfo {
    std::string manufacturer = "libsensordll";
    std::string model = "sensorctl simulated camera";
    std::string firmware;
    std::string serial = "0";
    std::string hardware;
    std::string hostname = "sensorctl";
    bool httpDigest = false;
    bool discovery = false;      // WS-Discovery runs: Resolve answered, Bye sent
    std::string user = "admin";  // GetUsers: the one user
    DeviceActions actions;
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
    // The RTSP stream as the server serves it, on the host name the client used; none, or an
    // empty uri: the camera streams nothing (GetStreamUri answers a placeholder and no scope or
    // capability claims a stream).
    std::function<VideoStream(const std::string& host)> stream;
};

// The device's scopes, as GetScopes and WS-Discovery tell them.
std::vector<std::string> deviceScopes(const MediaPaths& media);

// Every operation the services answer: its service's path and its name.
struct OperationName {
    std::string path, name;
    bool operator==(const OperationName&) const = default;
};
std::vector<OperationName> operationNames();

class Services {
  public:
    static constexpr std::size_t kMaxBody = 256 * 1024;

    // `changes`: the lock that orders every change of the device; each operation holds it
    // shared (an import or a factory reset takes it alone).
    Services(ISensorController& controller, UsernameTokenCheck& tokens, LoginLimit limit = {},
             DeviceInfo info = {}, MediaPaths media = {}, std::shared_mutex* changes = nullptr);
    ~Services();
    Services(const Services&) = delete;
    Services& operator=(const Services&) = delete;
    // Any request: never throws, never blocks beyond the controller's own operations.
    Response handle(const Request& request);
    // The answer to a request whose body is over kMaxBody.
    static Response tooLarge();

  private:
    struct Call;
    Response dispatch(Call& call);
    std::optional<Response> login(const Call& call);

    ISensorController& m_controller;
    UsernameTokenCheck& m_tokens;
    LoginLimit m_limit;
    DeviceInfo m_info;
    MediaPaths m_media;
    std::shared_mutex* m_changes;
    std::unique_ptr<PullPoints> m_pullPoints;
};

}  // namespace onvif
