// A style text as the XML printer writes it, with the place of every element of its root that
// carries an id. The dynamic style changes a few items of such a text: with their places known
// it parses and prints those items alone and keeps the rest of the text as it is, instead of
// parsing and printing the whole document at every call. Internal to the library.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace style_printed {

// An element with an id, as printed: its text runs from `begin` (its indentation) to `end`
// (after its last line break).
struct Place {
    int id;             // its "id" read with atoi
    bool insideSameId;  // an element above it, up to the root, carries the same id
    bool parentIsElement;
    bool parentHoldsElementsOnly;  // the parent has no text, comment or other node
    unsigned parentChildren;       // the parent's child nodes
    size_t parent;                 // where the parent's text begins: the same for siblings
    unsigned depth;                // the elements around it
    size_t begin;
    size_t end;
};

class PrintedStyle {
  public:
    explicit PrintedStyle(const char* text);

    // Whether the text is the printer's print of the document it holds: only then do the
    // places hold, and does a part of the text parse to the part of the document it prints.
    bool usable() const { return m_usable; }
    const std::string& text() const { return m_text; }
    // In document order.
    const std::vector<Place>& places() const { return m_places; }

  private:
    std::string m_text;
    bool m_usable = false;
    std::vector<Place> m_places;
};

// The printed style of `owner`'s style text, made again when the text is not the one it was
// made from. Kept in the owner's state until forget(owner) or the owner's end.
std::shared_ptr<const PrintedStyle> printedStyleOf(const void* owner, const char* text);
void forget(const void* owner);

// Where an element's text is in a print: from `begin` to `end`, `depth` elements inside the
// node printed; `parent` is where the enclosing element's text begins (npos for none).
struct Printed {
    size_t begin;
    size_t end;
    unsigned depth;
    size_t parent;
};

// Prints a node as TiXmlPrinter does and tells `noted` where each element's text is, the
// innermost elements first.
using Noted = std::function<void(const TiXmlElement&, const Printed&)>;
std::string printNoting(const TiXmlNode& node, const Noted& noted);

}  // namespace style_printed
