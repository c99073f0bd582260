/*
 * Converts typed values to 32-bit numbers and splits bracketed lists into texts. readInt does the
 * strict conversion; parseValue trims around it and explains a refusal, while splitBracketed
 * leaves the meaning of its items to the caller.
 */
#include "ValueText.h"

#include <charconv>

#include "Text.h"

namespace sensorctl {

bool readInt(const char* text, s32& value) {
    if (text == nullptr) return false;
    const char* end = text + std::char_traits<char>::length(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    // On a false return value may still have changed: "12x" stores 12 before the comparison with
    // end refuses it.
    return ec == std::errc() && ptr == end && ptr != text;
}

bool parseValue(const std::string& text, s32& value, std::string& error) {
    const std::string word = trim(text);
    if (readInt(word.c_str(), value)) return true;
    long long wide = 0;
    const char* end = word.data() + word.size();
    // The wider conversion only chooses the message. 2147483648 fits here, and a number too long
    // even for this type still ends at end, so both are called too large; "12x" stops early and is
    // no number.
    auto [ptr, ec] = std::from_chars(word.data(), end, wide);
    if (!word.empty() && ptr == end &&
        (ec == std::errc::result_out_of_range || ec == std::errc())) {
        error = "value " + word + " does not fit in 32 bits (-2147483648 to 2147483647)";
    } else {
        error = "not a number: " + (word.empty() ? std::string("(nothing)") : word);
    }
    return false;
}

bool splitBracketed(const std::string& text, std::vector<std::vector<std::string>>& groups) {
    // "(1,2)(3,4)" gives {1,2} and {3,4}. A blank between groups, a nested bracket or an empty
    // item fails, and groups may then hold those read before the failure.
    groups.clear();
    size_t at = 0;
    const std::string whole = trim(text);
    while (at < whole.size()) {
        if (whole[at] != '(') return false;
        const size_t close = whole.find(')', at);
        if (close == std::string::npos) return false;
        const std::string inside = whole.substr(at + 1, close - at - 1);
        if (inside.find('(') != std::string::npos) return false;
        std::vector<std::string> items;
        for (size_t from = 0;;) {
            const size_t comma = inside.find(',', from);
            // In the last item comma is npos, so the count is huge and substr takes the rest.
            items.push_back(trim(inside.substr(from, comma - from)));
            if (items.back().empty()) return false;
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        groups.push_back(items);
        at = close + 1;
    }
    return !groups.empty();
}

}  // namespace sensorctl
