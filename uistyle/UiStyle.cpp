#include "UiStyle.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <set>

#include "technic/QxXmlDocument.h"

namespace uistyle {

namespace {

bool wholeNumber(const char* text, s32& value) {
    if (text == nullptr) return false;
    const char* end = text + std::char_traits<char>::length(text);
    auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end && ptr != text;
}

std::string textAttribute(const TiXmlElement* element, const char* name) {
    const char* text = element->Attribute(name);
    return text != nullptr ? text : "";
}

Item readItem(const TiXmlElement* element, u32 id, int depth) {
    Item item;
    item.id = id;
    item.depth = depth;
    item.name = textAttribute(element, "name");
    item.type = textAttribute(element, "type");
    item.hasValue = wholeNumber(element->Attribute("value"), item.value);
    if (!wholeNumber(element->Attribute("step"), item.step) || item.step <= 0) item.step = 1;
    Limits& l = item.limits;
    l.ranged = wholeNumber(element->Attribute("min"), l.lowest) &&
               wholeNumber(element->Attribute("max"), l.highest) && l.lowest <= l.highest;
    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        s32 index = 0;
        if (wholeNumber(child->Attribute("index"), index)) {
            l.values.emplace_back(index, textAttribute(child, "name"));
        }
    }
    return item;
}

// Every item below `element`, in document order, each id once. The parser keeps documents
// within 1000 levels, so the recursion is bounded.
void collect(const TiXmlElement* element, int depth, std::vector<Item>& items,
             std::set<u32>& seen) {
    for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        s32 id = 0;
        const bool item = wholeNumber(child->Attribute("id"), id) && id >= 0;
        if (item && seen.insert(static_cast<u32>(id)).second) {
            items.push_back(readItem(child, static_cast<u32>(id), depth));
        }
        collect(child, item ? depth + 1 : depth, items, seen);
    }
}

}  // namespace

bool Limits::allows(s32 value) const {
    if (!values.empty()) {
        return std::any_of(values.begin(), values.end(),
                           [value](const auto& v) { return v.first == value; });
    }
    return ranged && value >= lowest && value <= highest;
}

std::string Limits::allowedText() const {
    if (values.empty()) return std::to_string(lowest) + ".." + std::to_string(highest);
    std::string list;
    for (const auto& v : values) list += (list.empty() ? "" : " ") + std::to_string(v.first);
    return "one of " + list;
}

std::shared_ptr<const Style> Style::of(const std::string& text) {
    static std::mutex mutex;
    static std::string lastText;
    static std::shared_ptr<const Style> last;
    const std::lock_guard<std::mutex> lock(mutex);
    if (last == nullptr || text != lastText) {
        last = std::make_shared<const Style>(text);
        lastText = text;
    }
    return last;
}

Style::Style(const std::string& text) {
    QxXmlDocument doc;
    if (!doc.LoadMem(text.c_str(), TIXML_ENCODING_UTF8) || doc.RootElement() == nullptr) return;
    m_parsed = true;
    std::set<u32> seen;
    for (const TiXmlElement* tab = doc.RootElement()->FirstChildElement(); tab != nullptr;
         tab = tab->NextSiblingElement()) {
        Tab entry;
        entry.key = textAttribute(tab, "key");
        entry.name = textAttribute(tab, "name");
        if (entry.name.empty()) entry.name = entry.key;
        collect(tab, 0, entry.items, seen);
        m_tabs.push_back(std::move(entry));
    }
    for (const Tab& tab : m_tabs) {
        for (const Item& item : tab.items) m_items.emplace(item.id, &item);
    }
}

const Item* Style::item(u32 key) const {
    const auto found = m_items.find(key);
    return found == m_items.end() ? nullptr : found->second;
}

const Limits* Style::limits(u32 key) const {
    const Item* found = item(key);
    if (found == nullptr || (!found->limits.ranged && found->limits.values.empty())) return nullptr;
    return &found->limits;
}

}  // namespace uistyle
