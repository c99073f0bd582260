// Shared test fixtures: a temporary device root, a recording video-stream module, the debug
// sign file, a controller prepared the way init leaves it, captured standard output and the
// range records of the simulated ISP.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ISensorController.h"
#include "sim/PlatformSim.h"

namespace sensor_test {

// A fresh folder that stands for the device's "/" while the object lives: the calling thread
// enters a private mount namespace in which the folder's device folders stand at the device
// paths (threads started afterwards share it). It holds the device folders the system expects
// and is removed afterwards. `sample` copies examples/device into it first.
class TempDeviceRoot {
  public:
    explicit TempDeviceRoot(bool sample = false);
    ~TempDeviceRoot();
    TempDeviceRoot(const TempDeviceRoot&) = delete;
    TempDeviceRoot& operator=(const TempDeviceRoot&) = delete;

    const std::string& path() const { return m_path; }
    std::string host(const std::string& devicePath) const { return m_path + devicePath; }

  private:
    std::string m_path;
};

// Files under the device root in force (device paths).
void writeDeviceFile(const std::string& devicePath, const std::string& content);
bool readDeviceFile(const std::string& devicePath, std::string& content);
bool deviceFileExists(const std::string& devicePath);
void removeDeviceFile(const std::string& devicePath);
std::vector<KeyVal> readKeyValFile(const std::string& devicePath);
void writeKeyValFile(const std::string& devicePath, const std::vector<KeyVal>& set);
// The parameter file of a scheme: "/mnt/mtd/code/config_file/sensor<scheme>.cfg", or
// "sensor-thermal<scheme>.cfg" for the thermal channel.
std::string schemeFile(int scheme, bool thermal = false);

// A device folder in which no file can be created, removed or renamed while the object lives
// (mode 0555). Under root the calling thread also gives up the capabilities that override
// file modes, so the mode binds there too; other threads keep theirs.
class UnwritableFolder {
  public:
    explicit UnwritableFolder(const std::string& devicePath);
    ~UnwritableFolder();
    UnwritableFolder(const UnwritableFolder&) = delete;
    UnwritableFolder& operator=(const UnwritableFolder&) = delete;

  private:
    std::string m_host;
    bool m_dropped = false;
};

// "/mnt/mtd/sign/Debug.sign" with the two lines; removeSignFile restores the defaults.
void writeSignFile(const std::string& levelLine, const std::string& assertLine = "0");
void removeSignFile();

// What `run` printed on standard output.
template <typename Run>
std::string captureStdout(Run&& run) {
    testing::internal::CaptureStdout();
    run();
    return testing::internal::GetCapturedStdout();
}

// Range records the ISP answers for a dynamic command: kind 0 offering `items` (lowest and
// highest being the first and the last), and kind 1 from `lowest` to `highest`.
ia_dynamic_params_attr_st listRange(s32 def, const std::vector<s32>& items);
ia_dynamic_params_attr_st spanRange(s32 def, s32 lowest, s32 highest);

// Records every notification; answers `result` to each.
class RecordingVideoModule : public VideoStreamModule {
  public:
    struct Note {
        int channel;
        int key;
        int value;
        bool operator==(const Note&) const = default;
    };
    int notifySensorParam(int channel, int key, int value) const override;
    int getAVStreamParams(int channel, std::vector<AVStreamParam>& streams) const override;

    mutable std::vector<Note> notes;
    std::vector<AVStreamParam> streams;
    int result = 0;
    int refuseKey = -1;  // this key alone is answered with `result` when set; others with 0
};

// A controller in the state init leaves it in, without the style or the files: nSchemeSum
// user schemes, every set (factory set included) equal to `factory`, the map built, no scheme
// in force, initialized_flag set. release() undoes it (also run by the destructor).
class PreparedController {
  public:
    PreparedController(const std::vector<KeyVal>& factory, u32 nSchemeSum = 4, int channel = 1);
    ~PreparedController();
    ISensorController& operator*() { return c; }
    ISensorController* operator->() { return &c; }
    void release();

    ISensorController c;
};

// ISP calls since the last clearIspCalls, as (cmd, option, first word) triples for comparison.
struct CallSummary {
    u32 cmd;
    u32 option;
    std::vector<s32> words;
    bool operator==(const CallSummary&) const = default;
};
std::vector<CallSummary> ispCallSummary();

// A parameterised case's name from the words that say what it proves: "init on an empty
// flash" -> "InitOnAnEmptyFlash" (letters and digits only, each word capitalised).
std::string caseName(const std::string& words);

}  // namespace sensor_test
