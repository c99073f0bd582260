// The simulated camera's RTSP stream: GStreamer's RTSP server on a main loop of its own, one
// shared pipeline for every client (appsrc, then RTP/JPEG), fed by a thread of its own with
// the picture's frames while at least one client plays. Without the picture built, a server
// that serves nothing.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Services.h"

namespace sensorctl::serve {

// The stream: the JPEG frames the picture already encodes, carried as RTP/JPEG (RFC 2435), so
// there is no second encoder; ffmpeg, VLC and the video management systems play it.
constexpr int kRtspWidth = 1280;
constexpr int kRtspHeight = 720;
constexpr int kRtspFps = 25;  // the video source's rate
constexpr const char* kRtspPath = "/stream";
// Sessions at once: the clients share one pipeline, so each costs only its copy of the packets
// (about 3 MB/s at 1280x720); past them the server answers 503.
constexpr int kMaxRtspSessions = 8;
constexpr int kDefaultRtspPort = 8554;

// The stream's next frame as JPEG (empty: none); called from the feeder's thread only.
using JpegFrames = std::function<std::vector<std::uint8_t>()>;

// No header of the platform here: GLib has a type of the same name as its thread class.
class RtspServer {
  public:
    // `user` and `password`: the one user, checked by RTSP digest authentication (the password
    // never crosses the wire, which basic authentication over plain RTSP would send), under
    // the server's failed-login brake `limit`.
    RtspServer(const std::string& user, const std::string& password, onvif::LoginLimit limit);
    ~RtspServer();
    RtspServer(const RtspServer&) = delete;
    RtspServer& operator=(const RtspServer&) = delete;

    // Serves on host:port (port 0: a free one) with these frames; false with why.
    bool start(JpegFrames frames, const std::string& host, int port, std::string& why);
    // Whether it serves, and on which port.
    bool serving() const;
    int port() const;
    // The stream for ONVIF: its URI on `host` (the host name the client used), encoding,
    // size and rate; no URI when it serves nothing.
    onvif::VideoStream describe(const std::string& host) const;
    // Ends the clients, the feeding and the main loop; before the session closes.
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace sensorctl::serve
