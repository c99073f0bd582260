// The platform's TinyXML additions: parsing from memory and serialising.
#include "technic/QxXmlDocument.h"

#include <algorithm>
#include <string_view>

#include "xml/XmlNesting.h"

namespace {

// TinyXML parses and prints recursively, one stack frame per level: a deeper text could run
// the stack out, so it is refused before parsing. Style documents nest a handful of levels.
constexpr int kMaxNesting = 1000;
// Terminators after a parsed text: more than the longest UTF-8 sequence.
constexpr size_t kUtf8Padding = 4;

}  // namespace

bool QxXmlDocument::LoadMem(const char* text, TiXmlEncoding encoding) {
    Clear();
    ClearError();  // TinyXML keeps the first error it is given: a refusal reports its own
    const std::string_view whole(text != nullptr ? text : "");
    // Each level opens at a "<": a text with no more of them than the limit needs no scan.
    const auto opens = std::count(whole.begin(), whole.end(), '<');
    if (opens > kMaxNesting && xmlNestingDepth(text, encoding) > kMaxNesting) {
        SetError(TIXML_ERROR, nullptr, nullptr, encoding);
        return false;
    }
    // TinyXML steps over a UTF-8 sequence by its lead byte, so a text that ends inside one
    // makes it read past the terminator: the parse runs on a copy padded with terminators.
    // An empty text fails the parse with "document empty", leaving an empty document.
    std::string padded(whole);
    padded.append(kUtf8Padding, '\0');
    // Rows and columns are not tracked: nothing reads them, and the tracking is about a sixth
    // of the parse.
    SetTabSize(0);
    Parse(padded.c_str(), nullptr, encoding);
    return !Error();
}

void QxXmlDocument::getXmlString(std::string& text) const {
    TiXmlPrinter printer;
    Accept(&printer);
    text = printer.Str();
}
