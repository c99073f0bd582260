// The XML nesting guard against TinyXML itself: for any text, the depth the guard measures is
// never below the depth TinyXML's parser builds (in UTF-8 and without a fixed encoding), and the
// platform's load refuses or parses it without running the stack out.
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "technic/QxXmlDocument.h"
#include "xml/XmlNesting.h"

namespace {

// The deepest element of the tree TinyXML builds, walked without recursion.
int treeDepth(const TiXmlDocument& doc) {
    int deepest = 0;
    std::vector<std::pair<const TiXmlNode*, int>> open = {{&doc, 0}};
    while (!open.empty()) {
        const auto [node, depth] = open.back();
        open.pop_back();
        for (const TiXmlNode* child = node->FirstChild(); child != nullptr;
             child = child->NextSibling()) {
            if (child->ToElement() == nullptr) continue;
            deepest = std::max(deepest, depth + 1);
            open.emplace_back(child, depth + 1);
        }
    }
    return deepest;
}

// Within this depth TinyXML's recursion is safe to run unguarded for the comparison.
constexpr int kComparedDepth = 4000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The loads take a terminated text: it ends at its first NUL byte.
    const std::string text(reinterpret_cast<const char*>(data),
                           strnlen(reinterpret_cast<const char*>(data), size));
    for (TiXmlEncoding encoding : {TIXML_ENCODING_UTF8, TIXML_ENCODING_UNKNOWN}) {
        const int measured = xmlNestingDepth(text.c_str(), encoding);
        if (measured <= kComparedDepth) {
            TiXmlDocument doc;
            const std::string padded = text + std::string(4, '\0');
            doc.Parse(padded.c_str(), nullptr, encoding);
            if (treeDepth(doc) > measured) __builtin_trap();
        }
        QxXmlDocument guarded;
        guarded.LoadMem(text.c_str(), encoding);
    }
    return 0;
}
