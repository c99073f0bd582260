// The simulated picture over HTTP, apart from the transport: the tokens that let a video
// management system fetch the snapshot, the limit of streams at once, and the frame source of
// one MJPEG stream (the server only carries its parts to the connection).
#pragma once
#ifdef SENSORCTL_PICTURE
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "../Session.h"
#include "../Snapshot.h"
#include "Api.h"
#include "sim/picture/Picture.h"

namespace sensorctl::serve {

// Streams at once: each renders and encodes its own frames on the server's workers (about
// 2 ms a 1280x720 frame, so 8 at 30 frames/s take half a core), which leaves most of the
// workers' time to the console and the API.
constexpr int kMaxPictureStreams = 8;
constexpr int kMinFps = 1;
constexpr int kMaxFps = 30;
constexpr int kDefaultFps = 15;

// Snapshot URIs for ONVIF clients: a random token, good for kLifetime from its issue. The
// client got it through an authenticated GetSnapshotUri; any HTTP client (a VMS, ffmpeg) can
// then fetch the URI without the password in it or on the wire.
class SnapshotTokens {
  public:
    static constexpr std::chrono::seconds kLifetime{60};
    std::string issue();
    bool valid(const std::string& token);

  private:
    std::mutex m_mutex;
    std::map<std::string, std::chrono::steady_clock::time_point> m_expiry;
};

// Counts the streams; after stop() every stream ends at its next part.
class StreamSlots {
  public:
    bool take();
    void give() { m_used.fetch_sub(1); }
    void stop() { m_stopped.store(true); }
    bool stopped() const { return m_stopped.load(); }

  private:
    std::atomic<int> m_used{0};
    std::atomic<bool> m_stopped{false};
};

// One MJPEG stream: holds a slot from a successful take() until it is destroyed.
class FrameSource : public PartSource {
  public:
    static constexpr const char* kContentType = "multipart/x-mixed-replace; boundary=frame";
    FrameSource(Session& session, picture::Size size, int fps, StreamSlots& slots);
    ~FrameSource() override { m_slots.give(); }
    FrameSource(const FrameSource&) = delete;
    FrameSource& operator=(const FrameSource&) = delete;
    FrameSource(FrameSource&&) = delete;
    FrameSource& operator=(FrameSource&&) = delete;
    // When the next frame is due.
    std::chrono::steady_clock::time_point due() const override { return m_due; }
    // The frame of now as a part: boundary, headers, JPEG. Empty once the server stops.
    std::string nextPart() override;

  private:
    Session& m_session;
    picture::Size m_size;
    std::chrono::steady_clock::duration m_interval;
    std::chrono::steady_clock::time_point m_due;
    StreamSlots& m_slots;
    picture::Camera m_camera;
};

// The frames of the RTSP stream: the session's picture at the stream's size, as JPEG; for one
// caller at a time (it keeps the frame count and the frozen frame).
std::function<std::vector<std::uint8_t>()> rtspFrames(Session& session);

// The frame size of ?size=WxH (default 1280x720) and the rate of ?fps=N (default 15); false
// with the reason when either is outside its range.
bool pictureQuery(const std::string& size, const std::string& fps, picture::Size& outSize,
                  int& outFps, std::string& why);

// The values of ?with=KEY:VALUE,... (at most kMaxWith pairs) as the ISP commands they reach: a
// picture of "what if", such as the saved set beside the live one. A key outside the picture's
// effect table changes nothing in the picture and is passed over.
constexpr std::size_t kMaxWith = 128;
bool pictureWith(const std::string& text, PictureOverrides& out, std::string& why);

}  // namespace sensorctl::serve
#endif
