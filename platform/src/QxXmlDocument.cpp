// The platform's TinyXML additions: parsing from memory, serialising, and file access through
// the device root.
#include "technic/QxXmlDocument.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <sstream>

#include "technic/DeviceRoot.h"

namespace {

// TinyXML parses and prints recursively, one stack frame per level: a deeper text could run
// the stack out, so it is refused before parsing. Style documents nest a handful of levels.
constexpr int kMaxNesting = 1000;
// Terminators after a parsed text: more than the longest UTF-8 sequence.
constexpr size_t kUtf8Padding = 4;

// How TinyXML steps through text and quoted attribute values: by the UTF-8 lead byte (a lead
// byte swallows the bytes after it, whatever they are), or byte by byte in the other encodings.
// A text given without encoding is read byte by byte until its first top-level declaration,
// which may switch to UTF-8.
enum class Stepping { utf8, bytes, bytesThenUtf8 };

// Element depth as TinyXML's parser reaches it. It follows the parser's reading: comments,
// CDATA sections, declarations and the other "<!" and "<?" forms end where the parser ends them,
// an attribute value ends at its closing quote, text ends at the next "<", and an end tag at
// the top level is skipped as the parser skips it. Where the parser would stop with an error
// the scan goes on; it may count more than the parser reaches, never less.
class NestingScan {
  public:
    NestingScan(const char* text, Stepping stepping)
        : m_p(reinterpret_cast<const unsigned char*>(text)),
          m_utf8(stepping == Stepping::utf8),
          m_switchAtDeclaration(stepping == Stepping::bytesThenUtf8) {}

    int deepest() {
        while (*m_p != '\0') {
            if (*m_p != '<') {
                step();
            } else {
                markup();
            }
        }
        return m_deepest;
    }

  private:
    // One character of text or of a quoted value; never past the terminator.
    void step() {
        const int length = m_utf8 ? TiXmlBase::utf8ByteTable[*m_p] : 1;
        for (int i = 0; i < length && *m_p != '\0'; ++i) ++m_p;
    }

    bool startsWith(const char* prefix, bool anyCase = false) const {
        for (size_t i = 0; prefix[i] != '\0'; ++i) {
            const int c = m_p[i];
            if (c == '\0') return false;
            if (anyCase ? std::tolower(c) != prefix[i] : c != prefix[i]) return false;
        }
        return true;
    }

    // Moves past the first `end` at or after `from` bytes on, or to the terminator.
    void skipPast(size_t from, const char* end) {
        for (size_t i = 0; i < from && *m_p != '\0'; ++i) ++m_p;
        const size_t length = std::strlen(end);
        while (*m_p != '\0' && !startsWith(end)) ++m_p;
        for (size_t i = 0; i < length && *m_p != '\0'; ++i) ++m_p;
    }

    static bool startsName(unsigned char c) { return c >= 127 || std::isalpha(c) || c == '_'; }

    // The node at a "<", told apart in the parser's order.
    void markup() {
        if (startsWith("<?xml", true)) {
            const bool switches = m_switchAtDeclaration && m_depth == 0;
            skipPast(1, ">");
            if (switches) {
                m_utf8 = true;
                m_switchAtDeclaration = false;
            }
        } else if (startsWith("<!--")) {
            skipPast(4, "-->");
        } else if (startsWith("<![CDATA[")) {
            skipPast(9, "]]>");
        } else if (startsWith("</")) {
            if (m_depth > 0) --m_depth;
            skipPast(2, ">");
        } else if (startsName(m_p[1])) {
            startTag();
        } else {
            skipPast(1, ">");  // "<!...>", "<?...>" and any other "<" the parser does not know
        }
    }

    // An element's start tag: its attribute values are skipped whole, "/>" closes it at once.
    void startTag() {
        m_deepest = std::max(m_deepest, m_depth + 1);
        ++m_p;
        while (*m_p != '\0') {
            const unsigned char c = *m_p;
            if (c == '"' || c == '\'') {
                ++m_p;
                while (*m_p != '\0' && *m_p != c) step();
                if (*m_p != '\0') ++m_p;
            } else if (c == '/' && m_p[1] == '>') {
                m_p += 2;
                return;
            } else if (c == '>') {
                ++m_p;
                ++m_depth;
                return;
            } else {
                ++m_p;
            }
        }
    }

    const unsigned char* m_p;
    bool m_utf8;
    bool m_switchAtDeclaration;
    int m_depth = 0;
    int m_deepest = 0;
};

}  // namespace

int QxXmlDocument::nestingDepth(const char* text, TiXmlEncoding encoding) {
    if (text == nullptr) return 0;
    if (encoding == TIXML_ENCODING_UTF8) return NestingScan(text, Stepping::utf8).deepest();
    // Without a fixed encoding the parser may read either way (a byte-order mark or a
    // declaration chooses): the deepest of the readings counts.
    return std::max({NestingScan(text, Stepping::bytes).deepest(),
                     NestingScan(text, Stepping::utf8).deepest(),
                     NestingScan(text, Stepping::bytesThenUtf8).deepest()});
}

bool QxXmlDocument::LoadMem(const char* text, TiXmlEncoding encoding) {
    Clear();
    if (nestingDepth(text, encoding) > kMaxNesting) {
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

bool QxXmlDocument::SaveFile(const char* devicePath) const {
    if (devicePath == nullptr) return false;
    return TiXmlDocument::SaveFile(device_root::map(devicePath).c_str());
}
