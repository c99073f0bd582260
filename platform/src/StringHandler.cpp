// Splitting a text at a separator.
#include "technic/StringHandler.h"

void StringHandler::split(const std::string& text, std::vector<std::string>& parts,
                          const std::string& separator) {
    parts.clear();
    if (text.empty()) return;
    if (separator.empty()) {
        parts.push_back(text);
        return;
    }
    size_t begin = 0;
    while (begin < text.size()) {
        const size_t end = text.find(separator, begin);
        if (end == std::string::npos) {
            parts.push_back(text.substr(begin));
            return;
        }
        parts.push_back(text.substr(begin, end - begin));
        begin = end + separator.size();
    }
}
