// One sensorctl run: the device tree, the simulated camera's controller and the recording
// video-stream module that plays the host's.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ISensorController.h"
#include "sim/PlatformSim.h"

namespace sensorctl {

struct Options {
    std::string root;    // --root: a device tree kept between runs; empty: a fresh copy
    std::string sample;  // the tree copied when no root is given
    int channel = 1;
    int deviceType = -1;  // -1: as the machine information says
    int debugLevel = -2;  // -2: leave the debug sign file alone
    double sleepScale = 1.0;
    bool keep = false;     // keep the fresh copy after the run
    bool create = false;   // --create: copy the sample into a missing or empty --root
    bool verbose = false;  // the library's output on the terminal too
    bool force = false;    // past the checks: values the style does not allow now, a
                           // settings document of another device type
    bool quiet = false;    // -q: only data and errors
};

// Records every notification; the worker thread notifies too, so access is locked.
class RecordingVideoModule : public VideoStreamModule {
  public:
    struct Note {
        int channel;
        int key;
        int value;
    };
    int notifySensorParam(int channel, int key, int value) const override;
    std::vector<Note> take();
    // The last value notified for each key (take leaves them).
    std::unordered_map<int, int> latest() const;

  private:
    mutable std::mutex m_mutex;
    mutable std::vector<Note> m_notes;
    mutable std::unordered_map<int, int> m_latest;
};

class Session {
  public:
    // Prepares the device tree and brings the channel up; false (with the reason printed) when
    // the tree cannot be used.
    bool open(const Options& options);
    void close();
    ~Session() { close(); }
    // Brings the channel down and up again on the stored files, as a restart would, then
    // applies the scheme that was in force again (unless the schedule now chooses it). False
    // when init failed.
    bool restart();

    ISensorController& controller() { return *m_controller; }
    RecordingVideoModule& video() { return m_video; }
    const std::string& root() const { return m_root; }
    const Options& options() const { return m_options; }
    int ispChannel() const { return m_controller->m_nCameraID - 1; }

    // The ISP calls since the last takeCalls, less those of the tool's own queries.
    std::vector<platform_sim::IspCall> takeCalls();
    // Runs a query of the tool's own (the style behind a check): its ISP calls are not shown.
    template <typename Query>
    auto unrecorded(Query query) {
        keepCalls();
        auto result = query();
        platform_sim::clearIspCalls();
        return result;
    }

    // Whether the last diff found differences (the run's exit status is 1 when it ends on one).
    void setDiffered(bool differed) { m_differed = differed; }
    bool takeDiffered() { return std::exchange(m_differed, false); }

    // The key's name from the key-command map, or "" when it has none.
    std::string keyName(u32 key) const;
    // The name of the key whose row sends this ISP command, or "".
    std::string commandName(u32 cmd) const;

  private:
    void keepCalls();
    bool prepareRoot(const Options& options);
    bool useRoot(const Options& options);
    bool lockRoot();
    bool copySample(const std::string& sample);
    ModuleConfigure moduleConfiguration() const;

    std::unique_ptr<ISensorController> m_controller;
    RecordingVideoModule m_video;
    Options m_options;
    std::vector<platform_sim::IspCall> m_calls;
    std::string m_root;
    bool m_removeRoot = false;
    bool m_initialised = false;
    bool m_differed = false;
    int m_lockFd = -1;  // the device's lock file while the session has the device
};

}  // namespace sensorctl
