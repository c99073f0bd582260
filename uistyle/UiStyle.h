// The dynamic style as data: its tabs, its items and what each item allows, read once per style
// text (the document getUIStyleFile answers). sensorctl's checks, its JSON API and console, and
// the ONVIF imaging options all read the style through this model, so they agree on what a key
// allows. It is built on the controller's public texts only, below tools/ and onvif/.
//
// The rules of reading, stated once:
// - Tabs are the root's child elements; items are the elements below a tab, at any depth, whose
//   "id" is a whole number of 0 or more. Another id (negative, not a number) makes no item; the
//   element's children are still read.
// - A key is described by its first item in document order, as the style shows it first; later
//   items with the same id are left out, of the tabs too.
// - A range is "min" and "max", both whole numbers with min <= max; otherwise the item has none.
// - A list is the item's children with a whole-number "index" (a combo's items), in document
//   order. A key with a list allows exactly those values, whatever its range says; a key with a
//   range and no list the values from min to max; a key with neither is not limited.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "technic/QxTypes.h"

namespace uistyle {

// What the style allows for one key: a range, a list of values (with their names), or both.
struct Limits {
    bool ranged = false;
    s32 lowest = 0, highest = 0;
    std::vector<std::pair<s32, std::string>> values;

    // A value of the list when there is one, else a value within the range.
    bool allows(s32 value) const;
    // What is allowed, in words: "one of 0 1 2" or "0..100".
    std::string allowedText() const;
};

// One item: a control of the settings page.
struct Item {
    u32 id = 0;
    std::string name;
    std::string type;  // slider, combo, button, hidden, ...
    bool hasValue = false;
    s32 value = 0;  // the style's value
    s32 step = 1;   // the slider's step, 1 unless a whole number above 0 is given
    int depth = 0;  // the items it lies within
    Limits limits;
};

struct Tab {
    std::string key;
    std::string name;  // the key when the tab has no name
    std::vector<Item> items;
};

class Style {
  public:
    // The model of a style text. The last text read is kept: every reader of the same text
    // (the checks, the console, the ONVIF services) shares one parse. Thread-safe.
    static std::shared_ptr<const Style> of(const std::string& text);

    explicit Style(const std::string& text);
    Style(const Style&) = delete;  // the index points into the tabs
    Style& operator=(const Style&) = delete;

    // False when the text is no XML document with a root element (then there are no tabs).
    bool parsed() const { return m_parsed; }
    const std::vector<Tab>& tabs() const { return m_tabs; }
    // The key's item, or null when the style has none.
    const Item* item(u32 key) const;
    // What the style allows for the key, or null when it does not limit it (no item, or an
    // item with neither a range nor a list).
    const Limits* limits(u32 key) const;

  private:
    bool m_parsed = false;
    std::vector<Tab> m_tabs;
    std::map<u32, const Item*> m_items;  // into m_tabs, which does not change after parsing
};

}  // namespace uistyle
