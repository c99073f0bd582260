// Depth-first walks over a style document's elements (internal to the library). The walks keep
// no stack of their own, so a deeply nested document costs no recursion here.
#pragma once

#include <tinyxml.h>

#include <cstdlib>

namespace sensor::style {

// What a visit asks of the walk.
enum class Next { descend, skipChildren, stop };

// Visits `start` and every element below it in document order. A visit answering skipChildren
// keeps the walk out of that element's descendants; stop ends the walk at once. Returns false
// when a visit stopped it. A visit may change the children of the element it is given, but not
// the element's own place in the document.
template <typename Visit>
bool walk(TiXmlElement* start, Visit&& visit) {
    TiXmlElement* element = start;
    while (element != nullptr) {
        const Next next = visit(element);
        if (next == Next::stop) return false;
        TiXmlElement* child = next == Next::descend ? element->FirstChildElement() : nullptr;
        if (child != nullptr) {
            element = child;
            continue;
        }
        // Up to the nearest element that has a following sibling, not above the start.
        while (element != start && element->NextSiblingElement() == nullptr) {
            element = element->Parent()->ToElement();
        }
        element = element == start ? nullptr : element->NextSiblingElement();
    }
    return true;
}

// The item search: every element of the subtree whose "id", read with atoi, equals `id` gets
// the action; a match's descendants are not searched. An action returning non-zero ends the
// search with -1.
template <typename Action>
int forEachItem(TiXmlElement* start, int id, Action&& action) {
    const bool completed = walk(start, [&](TiXmlElement* element) {
        const char* idText = element->Attribute("id");
        if (idText == nullptr || std::atoi(idText) != id) return Next::descend;
        return action(element) == 0 ? Next::skipChildren : Next::stop;
    });
    return completed ? 0 : -1;
}

}  // namespace sensor::style
