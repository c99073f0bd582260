// Values as a person writes them: a decimal number, and the bracketed texts of pairs and items.
#pragma once
#include <string>
#include <vector>

#include "technic/QxTypes.h"

namespace sensorctl {

// A whole decimal number that fits in 32 bits, nothing around it (up to a NUL); false for
// anything else, and for null.
bool readInt(const char* text, s32& value);

// A whole decimal number that fits in 32 bits; false with one sentence in `error`.
bool parseValue(const std::string& text, s32& value, std::string& error);

// "(A,B)(C,D)..." split into its pairs of texts, or "(A,B,C)" into its items (pairs false).
// False when the text has another shape.
bool splitBracketed(const std::string& text, std::vector<std::vector<std::string>>& groups);

}  // namespace sensorctl
