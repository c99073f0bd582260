// The places of a printed style's elements, found by printing its document again.
#include "style/PrintedStyle.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "state/ControllerState.h"
#include "technic/QxXmlDocument.h"

namespace style_printed {

namespace {

// TiXmlPrinter with the places of the elements it prints.
class PlacePrinter : public TiXmlVisitor {
  public:
    explicit PlacePrinter(const Noted& noted) : m_noted(noted) {}

    bool VisitEnter(const TiXmlDocument& document) override {
        return m_printer.VisitEnter(document);
    }
    bool VisitExit(const TiXmlDocument& document) override { return m_printer.VisitExit(document); }
    bool VisitEnter(const TiXmlElement& element, const TiXmlAttribute* first) override {
        m_open.push_back(m_printer.Size());
        return m_printer.VisitEnter(element, first);
    }
    bool VisitExit(const TiXmlElement& element) override {
        const bool goOn = m_printer.VisitExit(element);
        const size_t begin = m_open.back();
        m_open.pop_back();
        const size_t parent = m_open.empty() ? std::string::npos : m_open.back();
        m_noted(element,
                Printed{begin, m_printer.Size(), static_cast<unsigned>(m_open.size()), parent});
        return goOn;
    }
    bool Visit(const TiXmlDeclaration& declaration) override {
        return m_printer.Visit(declaration);
    }
    bool Visit(const TiXmlText& text) override { return m_printer.Visit(text); }
    bool Visit(const TiXmlComment& comment) override { return m_printer.Visit(comment); }
    bool Visit(const TiXmlUnknown& unknown) override { return m_printer.Visit(unknown); }

    std::string text() { return m_printer.Str(); }

  private:
    const Noted& m_noted;
    TiXmlPrinter m_printer;
    std::vector<size_t> m_open;  // where each enclosing element's text begins
};

bool idOf(const TiXmlElement& element, int& id) {
    const char* text = element.Attribute("id");
    if (text == nullptr) return false;
    id = std::atoi(text);
    return true;
}

// Whether an element above `element`, up to `root`, carries the id.
bool insideSameId(const TiXmlElement& element, const TiXmlElement& root, int id) {
    for (const TiXmlNode* above = &element; above != &root;) {
        above = above->Parent();
        const TiXmlElement* aboveElement = above != nullptr ? above->ToElement() : nullptr;
        if (aboveElement == nullptr) return false;
        int aboveId = 0;
        if (idOf(*aboveElement, aboveId) && aboveId == id) return true;
    }
    return false;
}

// Whether `element` is `root` or below it.
bool under(const TiXmlElement& element, const TiXmlElement& root) {
    for (const TiXmlNode* node = &element; node != nullptr; node = node->Parent()) {
        if (node == &root) return true;
    }
    return false;
}

struct Children {
    const TiXmlNode* parent = nullptr;
    unsigned count = 0;
    bool elementsOnly = true;
};

Children childrenOf(const TiXmlNode& parent) {
    Children children{&parent};
    for (const TiXmlNode* child = parent.FirstChild(); child != nullptr;
         child = child->NextSibling()) {
        ++children.count;
        if (child->ToElement() == nullptr) children.elementsOnly = false;
    }
    return children;
}

}  // namespace

std::string printNoting(const TiXmlNode& node, const Noted& noted) {
    PlacePrinter printer(noted);
    node.Accept(&printer);
    return printer.text();
}

PrintedStyle::PrintedStyle(const char* text) : m_text(text != nullptr ? text : "") {
    QxXmlDocument document;
    if (!document.LoadMem(m_text.c_str(), TIXML_ENCODING_UTF8)) return;
    const TiXmlElement* root = document.RootElement();
    // The parents met so far: a style has a few groups of items, searched along.
    std::vector<Children> parents;
    const std::string printed = printNoting(document, [&](const TiXmlElement& element,
                                                          const Printed& where) {
        int id = 0;
        if (root == nullptr || !idOf(element, id) || !under(element, *root)) return;
        const TiXmlNode* parent = element.Parent();
        auto known = parents.begin();
        while (known != parents.end() && known->parent != parent) ++known;
        if (known == parents.end()) known = parents.insert(known, childrenOf(*parent));
        // Noted innermost first: an element goes before the ones inside it, which begin later.
        auto at = m_places.end();
        while (at != m_places.begin() && (at - 1)->begin > where.begin) --at;
        m_places.insert(at, Place{id, insideSameId(element, *root, id),
                                  parent->ToElement() != nullptr, known->elementsOnly, known->count,
                                  where.parent, where.depth, where.begin, where.end});
    });
    m_usable = printed == m_text;
    if (!m_usable) m_places.clear();
}

std::shared_ptr<const PrintedStyle> printedStyleOf(const void* owner, const char* text) {
    const std::string_view wanted(text != nullptr ? text : "");
    {
        const controller_state::Locked state(owner);
        if (state->printed && state->printed->text() == wanted) return state->printed;
    }
    // Made without the lock: parsing and printing the whole style takes a while.
    auto made = std::make_shared<const PrintedStyle>(text);
    controller_state::Locked(owner)->printed = made;
    return made;
}

void forget(const void* owner) {
    controller_state::Locked(owner)->printed.reset();
}

}  // namespace style_printed
