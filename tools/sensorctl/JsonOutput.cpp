#include "JsonOutput.h"

#include "Check.h"
#include "Output.h"
#include "Text.h"

namespace sensorctl {

void sayJson(const Json& document) {
    say("%s\n", document.dump(2).c_str());
}

Json pairsJson(const ISensorController& controller, const std::string& text) {
    Json pairs = Json::array();
    std::vector<std::vector<std::string>> groups;
    if (!splitBracketed(text, groups)) return pairs;
    for (const auto& group : groups) {
        int key = 0, value = 0;
        if (group.size() != 2 || !parseInt(group[0], key) || !parseInt(group[1], value)) continue;
        const std::string name = keyName(controller, static_cast<u32>(key));
        pairs.push_back(
            {{"key", key}, {"name", name.empty() ? Json(nullptr) : Json(name)}, {"value", value}});
    }
    return pairs;
}

}  // namespace sensorctl
