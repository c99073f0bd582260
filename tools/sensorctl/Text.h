// Small text helpers of sensorctl.
#pragma once
#include <string>
#include <vector>

namespace sensorctl {

// "sensorctl: error: <message>" on standard error; "FILE:LINE: <message>" while a script's
// line runs (see setErrorPlace).
void printError(const std::string& message);
// The script line that errors belong to ("FILE:LINE"), or "" for none.
void setErrorPlace(const std::string& place);
// A whole decimal integer (sign allowed); false for anything else.
bool parseInt(const std::string& text, int& value);
// A non-negative decimal number of seconds, fractions allowed.
bool parseSeconds(const std::string& text, double& seconds);
// Words separated by blanks; "#" starts a comment.
std::vector<std::string> splitWords(const std::string& line);
// The candidate `word` most likely meant: the shortest one it begins, else one a few letters
// away; "" when none is close (no suggestion is better than a far one).
std::string suggest(const std::string& word, const std::vector<std::string>& candidates);

}  // namespace sensorctl
