#include "Picture.h"

#ifdef SENSORCTL_PICTURE
#include <algorithm>
#include <memory>

#include "../Snapshot.h"
#include "../Text.h"
#include "Auth.h"
#include "Rtsp.h"

namespace sensorctl::serve {

std::string SnapshotTokens::issue() {
    const auto now = std::chrono::steady_clock::now();
    std::string token = randomToken(16);
    std::lock_guard<std::mutex> lock(m_mutex);
    std::erase_if(m_expiry, [now](const auto& entry) { return entry.second <= now; });
    m_expiry[token] = now + kLifetime;
    return token;
}

bool SnapshotTokens::valid(const std::string& token) {
    if (token.empty()) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto found = m_expiry.find(token);
    return found != m_expiry.end() && found->second > std::chrono::steady_clock::now();
}

bool StreamSlots::take() {
    if (m_used.fetch_add(1) < kMaxPictureStreams) return true;
    m_used.fetch_sub(1);
    return false;
}

FrameSource::FrameSource(Session& session, picture::Size size, int fps, StreamSlots& slots)
    : m_session(session),
      m_size(size),
      m_interval(std::chrono::microseconds(1000000 / fps)),
      m_due(std::chrono::steady_clock::now()),
      m_slots(slots),
      m_camera(pictureScene(session)) {}

std::string FrameSource::nextPart() {
    if (m_slots.stopped()) return {};
    // A client that fell behind gets the frame of now, not a backlog.
    m_due = std::max(m_due + m_interval, std::chrono::steady_clock::now());
    const picture::Moment now = picture::now(0);
    const picture::Image& image =
        m_camera.next(pictureSettings(m_session), now.hour, now.minute, m_size);
    const std::vector<std::uint8_t> jpeg = picture::encodeJpeg(image);
    std::string part =
        "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
        "\r\n\r\n";
    part.append(jpeg.begin(), jpeg.end());
    part += "\r\n";
    return part;
}

std::function<std::vector<std::uint8_t>()> rtspFrames(Session& session) {
    auto camera = std::make_shared<picture::Camera>(pictureScene(session));
    return [&session, camera] {
        const picture::Moment now = picture::now(0);
        return picture::encodeJpeg(camera->next(pictureSettings(session), now.hour, now.minute,
                                                {kRtspWidth, kRtspHeight}));
    };
}

bool pictureQuery(const std::string& size, const std::string& fps, picture::Size& outSize,
                  int& outFps, std::string& why) {
    outSize = picture::kDefaultSize;
    outFps = kDefaultFps;
    if (!size.empty() && (!picture::parseSize(size, outSize) || !picture::sizeAllowed(outSize))) {
        why = "size must be WxH from 16x16 to 3840x2160, e.g. 1280x720";
        return false;
    }
    if (!fps.empty() && (!parseInt(fps, outFps) || outFps < kMinFps || outFps > kMaxFps)) {
        why = "fps must be a whole number from 1 to 30";
        return false;
    }
    return true;
}

bool pictureWith(const std::string& text, PictureOverrides& out, std::string& why) {
    why = "with must be KEY:VALUE pairs separated by commas, at most " + std::to_string(kMaxWith);
    out.clear();
    if (text.empty()) return true;
    const std::vector<picture::EffectRow> rows = picture::effectRows();
    std::size_t from = 0;
    std::size_t pairs = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        const std::string pair = text.substr(from, comma - from);
        const std::size_t colon = pair.find(':');
        int key = 0;
        int value = 0;
        if (colon == std::string::npos || !parseInt(pair.substr(0, colon), key) ||
            !parseInt(pair.substr(colon + 1), value) || ++pairs > kMaxWith) {
            return false;
        }
        const auto row = std::find_if(rows.begin(), rows.end(), [key](const picture::EffectRow& r) {
            return static_cast<int>(r.key) == key;
        });
        if (row != rows.end()) out.emplace_back(row->command, value);
        from = comma + 1;
    }
    return true;
}

}  // namespace sensorctl::serve
#endif
