// The one check of a parameter as a person (or a client of the tool) writes it: every form of
// `set` and every other front end of sensorctl goes through it before anything reaches the
// controller. Its key and value texts are read as KeyNames.h and ValueText.h read them.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "ISensorController.h"
#include "KeyNames.h"
#include "UiStyle.h"
#include "ValueText.h"

namespace sensorctl {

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

}  // namespace sensorctl
