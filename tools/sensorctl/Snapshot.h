// The simulated camera's picture as sensorctl sees it: the settings it follows on the session's
// channel and its scene. Without the picture built (SENSOR_PICTURE off) only the snapshot
// command is here, and it says so.
#pragma once
#include "Commands.h"

#ifdef SENSORCTL_PICTURE
#include <utility>
#include <vector>

#include "sim/picture/Picture.h"
#endif

namespace sensorctl {

// `snapshot FILE [--size WxH]`: one JPEG of the picture now.
bool cmdSnapshot(Session& session, const Args& args);

#ifdef SENSORCTL_PICTURE
// What the picture follows on the session's channel: the ISP's values (read through the
// simulation's accessors, never under the controller's mutex) and, on the thermal channel,
// the values of keys that only the video-stream module is told.
picture::Settings pictureSettings(Session& session);
// The thermal channel (camera id 2) shows the heat scene.
picture::Scene pictureScene(Session& session);
// Frames since the program started, at the sensor's 25 frames/s: the moving object moves in
// real time.
std::uint64_t frameNow();
// ISP command and value pairs that stand in for what the ISP holds.
using PictureOverrides = std::vector<std::pair<u32, s32>>;
// One JPEG of the picture now, with `with` in place of the ISP's values of those commands.
std::vector<std::uint8_t> snapshotJpeg(Session& session, picture::Size size,
                                       const PictureOverrides& with = {});
#endif

}  // namespace sensorctl
