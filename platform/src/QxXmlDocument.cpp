// The platform's TinyXML additions: parsing from memory, serialising, and file access through
// the device root.
#include "technic/QxXmlDocument.h"

#include <fstream>
#include <sstream>

#include "technic/DeviceRoot.h"
#include "technic/QxFile.h"

namespace {

// TinyXML parses and prints recursively, one stack frame per level: a deeper text could run
// the stack out, so it is refused before parsing. Style documents nest a handful of levels.
constexpr int kMaxNesting = 1000;
// Terminators after a parsed text: more than the longest UTF-8 sequence.
constexpr size_t kUtf8Padding = 4;

// Whether no element of the text lies deeper than `limit`, counting start tags against end
// tags and empty-element tags (declarations, comments and the like are not elements).
bool nestingWithin(const char* text, int limit) {
    int depth = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '/' && p[1] == '>') {
            --depth;
        } else if (p[0] == '<') {
            if (p[1] == '/') {
                --depth;
            } else if (p[1] != '?' && p[1] != '!' && ++depth > limit) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

bool QxXmlDocument::LoadMem(const char* text, TiXmlEncoding encoding) {
    Clear();
    if (text != nullptr && !nestingWithin(text, kMaxNesting)) {
        SetError(TIXML_ERROR, nullptr, nullptr, encoding);
        return false;
    }
    // TinyXML steps over a UTF-8 sequence by its lead byte, so a text that ends inside one
    // makes it read past the terminator: the parse runs on a copy padded with terminators.
    // An empty text fails the parse with "document empty", leaving an empty document.
    std::string padded(text != nullptr ? text : "");
    padded.append(kUtf8Padding, '\0');
    Parse(padded.c_str(), nullptr, encoding);
    return !Error();
}

void QxXmlDocument::getXmlString(std::string& text) const {
    TiXmlPrinter printer;
    Accept(&printer);
    text = printer.Str();
}

bool QxXmlDocument::LoadFile(const char* devicePath, TiXmlEncoding encoding) {
    if (devicePath == nullptr) return false;
    std::ifstream in(device_root::map(devicePath), std::ios::binary);
    if (!in) {
        Clear();
        SetError(TIXML_ERROR_OPENING_FILE, nullptr, nullptr, encoding);
        SetValue(devicePath);
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const bool loaded = LoadMem(text.str().c_str(), encoding);
    SetValue(devicePath);
    return loaded;
}

// Written through the file object like every other file the system writes.
bool QxXmlDocument::SaveFile(const char* devicePath) const {
    if (devicePath == nullptr) return false;
    TiXmlPrinter printer;
    Accept(&printer);
    const std::string& text = printer.Str();
    QxFile file;
    if (!file.open(devicePath, QxFile::modeWrite | QxFile::modeTruncate)) return false;
    const bool written =
        file.write(text.data(), static_cast<INT64>(text.size())) == static_cast<INT64>(text.size());
    return file.close() && written;
}
