// One walk over a style document for the items of several ids.
#include "style/ItemIndex.h"

#include <algorithm>
#include <cstdlib>

#include "style/StyleWalk.h"

namespace sensor::style {

namespace {

// Whether an element carries an id, and which.
bool idOf(const TiXmlElement* element, int& id) {
    const char* text = element->Attribute("id");
    if (text == nullptr) return false;
    id = std::atoi(text);
    return true;
}

// Whether an element above `element` (up to the walk's start) carries the same id: the item
// search does not look inside an item for another of its id.
bool insideItemOf(const TiXmlElement* element, const TiXmlElement* start, int id) {
    for (const TiXmlElement* above = element; above != start;) {
        const TiXmlNode* parent = above->Parent();
        above = parent != nullptr ? parent->ToElement() : nullptr;
        if (above == nullptr) return false;
        int aboveId = 0;
        if (idOf(above, aboveId) && aboveId == id) return true;
    }
    return false;
}

}  // namespace

ItemIndex::ItemIndex(TiXmlElement* root, const std::vector<int>& ids) {
    for (int id : ids) m_items[id];
    sensor::style::walk(root, [&](TiXmlElement* element) {
        int id = 0;
        if (idOf(element, id)) {
            const auto found = m_items.find(id);
            if (found != m_items.end() && !insideItemOf(element, root, id)) {
                found->second.push_back(element);
            }
        }
        return sensor::style::Next::descend;
    });
}

const std::vector<TiXmlElement*>& ItemIndex::items(int id) const {
    static const std::vector<TiXmlElement*> none;
    const auto found = m_items.find(id);
    return found != m_items.end() ? found->second : none;
}

void ItemIndex::dropSubtree(TiXmlElement* element) {
    sensor::style::walk(element, [&](TiXmlElement* below) {
        int id = 0;
        if (idOf(below, id)) {
            const auto found = m_items.find(id);
            if (found != m_items.end()) std::erase(found->second, below);
        }
        return sensor::style::Next::descend;
    });
}

}  // namespace sensor::style
