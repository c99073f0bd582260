#include "technic/StringHandler.h"

void StringHandler::split(const std::string&, std::vector<std::string>& parts, const std::string&) {
    parts.clear();
}
