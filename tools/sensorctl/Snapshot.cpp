/*
 * Makes one JPEG of the simulated camera's current picture, for the snapshot command and for other
 * callers of snapshotJpeg. The settings are gathered from the ISP first, completed from video
 * notifications on the thermal channel, and overridden last by the caller's pairs; then the frame
 * is rendered and encoded. When the picture is not built in, only a command that reports this and
 * fails remains.
 */
#include "Snapshot.h"

#include <chrono>
#include <fstream>

#include "Output.h"
#include "Text.h"

namespace sensorctl {

#ifdef SENSORCTL_PICTURE

picture::Settings pictureSettings(Session& session) {
    picture::Settings settings = picture::readIsp(session.ispChannel());
    if (pictureScene(session) == picture::Scene::thermal) {
        const auto notified = session.video().latest();
        for (const picture::EffectRow& row : picture::effectRows()) {
            s32 held = 0;
            const auto found = notified.find(static_cast<int>(row.key));
            // The ISP's own value wins: a notified value only fills a command for which
            // settings.get finds nothing. The variable held just receives the value that get hands
            // out.
            if (found != notified.end() && !settings.get(row.command, held)) {
                settings.set(row.command, found->second);
            }
        }
    }
    return settings;
}

picture::Scene pictureScene(Session& session) {
    return session.ispChannel() == 1 ? picture::Scene::thermal : picture::Scene::visible;
}

std::uint64_t frameNow() {
    // The clock starts at the first call, which therefore returns 0. One frame lasts 40 ms and the
    // division rounds down, so 100 ms gives frame 2 and 1000 ms gives frame 25.
    static const auto start = std::chrono::steady_clock::now();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() / 40);
}

std::vector<std::uint8_t> snapshotJpeg(Session& session, picture::Size size,
                                       const PictureOverrides& with) {
    picture::Settings settings = pictureSettings(session);
    // Applied after everything else, so an override replaces both an ISP value and a notified one;
    // of two pairs for one command the later is set last.
    for (const auto& [command, value] : with) settings.set(command, value);
    picture::Renderer renderer;
    const picture::Image image =
        renderer.render(pictureScene(session), settings, picture::now(frameNow()), size);
    return picture::encodeJpeg(image);
}

bool cmdSnapshot(Session& session, const Args& args) {
    std::string file;
    picture::Size size = picture::kDefaultSize;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--size") {
            // The order matters: parseSize fills size before sizeAllowed looks at it, and neither
            // runs when the value is missing.
            if (i + 1 >= args.size() || !picture::parseSize(args[i + 1], size) ||
                !picture::sizeAllowed(size)) {
                printError("snapshot: --size takes WxH from 16x16 to 3840x2160, e.g. 1280x720");
                return false;
            }
            // Steps over the size, which would otherwise be taken as the file name.
            ++i;
        } else if (file.empty()) {
            file = args[i];
        } else {
            printError("usage: snapshot FILE [--size WxH]");
            return false;
        }
    }
    if (file.empty()) {
        printError("usage: snapshot FILE [--size WxH]");
        return false;
    }
    const std::vector<std::uint8_t> jpeg = snapshotJpeg(session, size);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(jpeg.data()),
              static_cast<std::streamsize>(jpeg.size()));
    // Closed before the stream is tested, because a write error on buffered data may show only
    // when it is flushed.
    out.close();
    if (jpeg.empty() || !out) {
        printError("snapshot: cannot write " + file);
        return false;
    }
    note("snapshot: %s (%dx%d, %zu bytes)\n", file.c_str(), size.width, size.height, jpeg.size());
    return true;
}

#else

bool cmdSnapshot(Session&, const Args&) {
    printError("snapshot: this sensorctl was built without the simulated picture");
    return false;
}

#endif

}  // namespace sensorctl
