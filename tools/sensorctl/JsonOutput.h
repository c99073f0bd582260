// sensorctl's answers as JSON (--json): one document on standard output per command, its
// fields in a fixed order (docs/sensorctl.md lists them).
#pragma once
#include <nlohmann/json.hpp>
#include <string>

#include "ISensorController.h"

namespace sensorctl {

using Json = nlohmann::ordered_json;

// The document, indented, on the tool's standard output.
void sayJson(const Json& document);

// The pairs of a parameter text "(KEY,VALUE)(KEY,VALUE)..." as [{"key", "name", "value"}, ...]
// (name null for a key the map does not name).
Json pairsJson(const ISensorController& controller, const std::string& text);

}  // namespace sensorctl
