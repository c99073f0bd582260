// Text splitting and conversion.
#pragma once
#include <sstream>
#include <string>
#include <vector>

class StringHandler {
  public:
    // Replaces `parts` by the pieces between separators, in order ("a,,b": "a", "", "b"); an
    // empty text gives no piece, a trailing separator no empty last piece.
    static void split(const std::string& text, std::vector<std::string>& parts,
                      const std::string& separator);

    // Stream extraction of one value; false when nothing could be read.
    template <typename T>
    static bool str2type(const std::string& text, T& value) {
        std::istringstream in(text);
        in >> value;
        return !in.fail();
    }
};
