// The one check of a parameter as a person (or a client of the tool) writes it: every form of
// `set` and every other front end of sensorctl goes through it before anything reaches the
// controller.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "UiStyle.h"
#include "schemes/WindowRule.h"

namespace sensorctl {

// A key by number or by name: "34", "KEY_BRIGHTNESS", "key_brightness" or "brightness". False
// with one sentence in `error` (naming the closest key name) when no such key exists.
bool resolveKey(const ISensorController& controller, const std::string& text, u32& key,
                std::string& error);

// The key's name from the key-command map, or "" when it has none.
std::string keyName(const ISensorController& controller, u32 key);
// Every key of the key-command map's table with its name, in map order; needs no controller
// (help keys, the shell's completion).
struct MapKey {
    u32 key;
    const char* name;
};
const std::vector<MapKey>& mapKeys();
// Every key name of the map (for completion and suggestions).
std::vector<std::string> keyNames(const ISensorController& controller);

// A whole decimal number that fits in 32 bits; false with one sentence in `error`.
bool parseValue(const std::string& text, s32& value, std::string& error);

// What the dynamic style allows now, as the controller's style document says it (uistyle).
class ParameterCheck {
  public:
    explicit ParameterCheck(ISensorController& controller);

    // Checks one pair: a known key, a number that fits and, unless `force`, a value the style
    // allows now (its slider range or its list of values). False with one sentence in `error`.
    bool check(const std::string& keyText, const std::string& valueText, bool force, KeyVal& pair,
               std::string& error) const;
    // The same for a parameter text "(KEY,VALUE)(KEY,VALUE)...": every pair, or the first error.
    bool checkText(const std::string& text, bool force, std::vector<KeyVal>& pairs,
                   std::string& error) const;

  private:
    const ISensorController& m_controller;
    std::shared_ptr<const uistyle::Style> m_style;
};

// A scheme's window is checked by the controller's own rule, sensor_schemes::checkWindow
// (schemes/WindowRule.h): 0, 505, 506 or 507.
// A window check's or a save's result in words ("" for 0).
std::string windowProblem(int code);

// Whether the controller's flush saves a set: a user scheme is in force. With the factory set
// in force flush writes nothing and still answers 0, which the tool does not pass off as saved.
bool flushSaves(ISensorController& c);
// What the tool answers when a save finds the factory set in force.
inline constexpr const char* kNothingSaved = "nothing saved: the factory set is in force";

// Why the controller's sets may not be written over the stored files, "" when they may: the
// start could not read the machine information or a style document (no set has the stored
// layout), or, for a scheme (not -1), its own file could not be read at start.
std::string whyNotWritable(const ISensorController& c, int scheme);

// "(A,B)(C,D)..." split into its pairs of texts, or "(A,B,C)" into its items (pairs false).
// False when the text has another shape.
bool splitBracketed(const std::string& text, std::vector<std::vector<std::string>>& groups);

}  // namespace sensorctl
