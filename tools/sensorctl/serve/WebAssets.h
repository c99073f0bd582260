// The console page's files (web/), compiled into the binary so one file carries everything.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

namespace sensorctl::serve {

struct WebAsset {
    std::string_view path;  // "/index.html", "/console.js", ...
    std::string_view type;  // its content type
    std::string_view body;
};

const std::vector<WebAsset>& webAssets();

}  // namespace sensorctl::serve
