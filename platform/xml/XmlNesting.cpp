// How deep a text's elements nest as TinyXML's parser reads it, found without parsing.
#include "xml/XmlNesting.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// How TinyXML steps through text and quoted attribute values: by the UTF-8 lead byte (a lead
// byte swallows the bytes after it, whatever they are), or byte by byte in the other encodings.
// A text given without encoding is read byte by byte until its first top-level declaration,
// which may switch to UTF-8.
enum class Stepping { utf8, bytes, bytesThenUtf8 };

// Element depth as TinyXML's parser reaches it, read the way the parser reads: comments, CDATA
// sections and the other "<!" and "<?" forms end where the parser ends them; declarations and
// start tags are read attribute by attribute; text and quoted values step over a UTF-8 sequence
// by its lead byte and over an entity as the parser takes it (a numeric one reaches its ";",
// whatever lies between); an end tag at the top level is skipped. Where the parser stops with
// an error the scan stops too; elsewhere it may count more than the parser, never less.
class NestingScan {
  public:
    NestingScan(const char* text, Stepping stepping)
        : m_p(reinterpret_cast<const unsigned char*>(text)),
          m_utf8(stepping == Stepping::utf8),
          m_switchAtDeclaration(stepping == Stepping::bytesThenUtf8) {}

    int deepest() {
        while (!m_stopped && *m_p != '\0') {
            if (*m_p == '<') {
                markup();
            } else {
                stepChar();
            }
        }
        return m_deepest;
    }

  private:
    static bool isSpace(unsigned char c) { return std::isspace(c) != 0; }
    static bool startsName(unsigned char c) { return c >= 127 || std::isalpha(c) || c == '_'; }
    static bool inName(unsigned char c) {
        return c >= 127 || std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':';
    }

    bool startsWith(const char* prefix, bool anyCase = false) const {
        for (size_t i = 0; prefix[i] != '\0'; ++i) {
            const int c = m_p[i];
            if (c == '\0') return false;
            if (anyCase ? std::tolower(c) != prefix[i] : c != prefix[i]) return false;
        }
        return true;
    }

    void advance(size_t count) {
        for (size_t i = 0; i < count && *m_p != '\0'; ++i) ++m_p;
    }

    // Blanks, and in UTF-8 the byte-order marks the parser takes for blanks.
    void skipWhitespace() {
        while (*m_p != '\0') {
            if (m_utf8 && m_p[0] == 0xEF &&
                ((m_p[1] == 0xBB && m_p[2] == 0xBF) ||
                 (m_p[1] == 0xBF && (m_p[2] == 0xBE || m_p[2] == 0xBF)))) {
                m_p += 3;
            } else if (isSpace(*m_p)) {
                ++m_p;
            } else {
                return;
            }
        }
    }

    // One character of text or of a quoted value.
    void stepChar() {
        if (*m_p == '&') {
            stepEntity();
        } else {
            advance(m_utf8 ? static_cast<size_t>(TiXmlBase::utf8ByteTable[*m_p]) : 1);
        }
    }

    // A numeric entity runs to the next ";" when the characters after the last "#" (or "x")
    // before it are digits; anything else makes the parser stop.
    void stepEntity() {
        if (m_p[1] == '#' && m_p[2] != '\0') {
            const bool hex = m_p[2] == 'x';
            const char* semicolon =
                std::strchr(reinterpret_cast<const char*>(m_p) + (hex ? 3 : 2), ';');
            if ((hex && m_p[3] == '\0') || semicolon == nullptr) {
                m_stopped = true;
                return;
            }
            const auto* end = reinterpret_cast<const unsigned char*>(semicolon);
            const unsigned char mark = hex ? 'x' : '#';
            for (const unsigned char* q = end - 1; *q != mark; --q) {
                if (hex ? std::isxdigit(*q) == 0 : std::isdigit(*q) == 0) {
                    m_stopped = true;
                    return;
                }
            }
            m_p = end + 1;
            return;
        }
        for (const char* named : {"&amp;", "&lt;", "&gt;", "&quot;", "&apos;"}) {
            if (startsWith(named)) {
                advance(std::strlen(named));
                return;
            }
        }
        ++m_p;
    }

    // The node at a "<", told apart in the parser's order.
    void markup() {
        if (startsWith("<?xml", true)) {
            declaration();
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

    // Moves past the first `end` after the first `from` bytes, or to the end of the text.
    void skipPast(size_t from, const char* end) {
        advance(from);
        while (*m_p != '\0' && !startsWith(end)) ++m_p;
        advance(std::strlen(end));
    }

    // name = value, the value quoted or up to a blank, "/" or ">"; false where the parser stops.
    bool attribute() {
        skipWhitespace();
        if (!startsName(*m_p)) return false;
        while (*m_p != '\0' && inName(*m_p)) ++m_p;
        skipWhitespace();
        if (*m_p != '=') return false;
        ++m_p;
        skipWhitespace();
        if (*m_p == '"' || *m_p == '\'') {
            const unsigned char quote = *m_p++;
            while (!m_stopped && *m_p != '\0' && *m_p != quote) stepChar();
            if (m_stopped || *m_p == '\0') return false;
            ++m_p;
            return true;
        }
        while (*m_p != '\0' && !isSpace(*m_p) && *m_p != '/' && *m_p != '>') {
            if (*m_p == '"' || *m_p == '\'') return false;
            ++m_p;
        }
        return true;
    }

    // "<?xml", then the version, encoding and standalone attributes, anything else read over up
    // to a blank, until ">". The first one at the top level may switch the reading to UTF-8.
    void declaration() {
        const bool switches = m_switchAtDeclaration && m_depth == 0;
        advance(5);
        while (!m_stopped && *m_p != '\0') {
            if (*m_p == '>') {
                ++m_p;
                break;
            }
            skipWhitespace();
            if (startsWith("version", true) || startsWith("encoding", true) ||
                startsWith("standalone", true)) {
                if (!attribute()) m_stopped = true;
            } else {
                while (*m_p != '\0' && *m_p != '>' && !isSpace(*m_p)) ++m_p;
            }
        }
        if (switches) {
            m_utf8 = true;
            m_switchAtDeclaration = false;
        }
    }

    // An element's start tag: its name, its attributes, then "/>" (empty) or ">" (content).
    void startTag() {
        m_deepest = std::max(m_deepest, m_depth + 1);
        ++m_p;
        while (*m_p != '\0' && inName(*m_p)) ++m_p;
        while (!m_stopped) {
            skipWhitespace();
            if (*m_p == '\0') return;
            if (*m_p == '/') {
                if (m_p[1] != '>') m_stopped = true;
                advance(2);
                return;
            }
            if (*m_p == '>') {
                ++m_p;
                ++m_depth;
                return;
            }
            if (!attribute()) m_stopped = true;
        }
    }

    const unsigned char* m_p;
    bool m_utf8;
    bool m_switchAtDeclaration;
    bool m_stopped = false;
    int m_depth = 0;
    int m_deepest = 0;
};
}  // namespace

int xmlNestingDepth(const char* text, TiXmlEncoding encoding) {
    if (text == nullptr) return 0;
    if (encoding == TIXML_ENCODING_UTF8) return NestingScan(text, Stepping::utf8).deepest();
    // Without a fixed encoding the parser may read either way (a byte-order mark or a
    // declaration chooses): the deepest of the readings counts.
    return std::max({NestingScan(text, Stepping::bytes).deepest(),
                     NestingScan(text, Stepping::utf8).deepest(),
                     NestingScan(text, Stepping::bytesThenUtf8).deepest()});
}
