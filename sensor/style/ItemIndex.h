// The items of a style document by id, gathered in one walk, for work that would otherwise
// search the whole document once per id. For each id asked for, its items in document order
// as the item search (sensor::style::forEachItem) finds them: the elements whose "id" reads as
// the id, not inside another such element. Internal to the library.
#pragma once

#include <tinyxml.h>

#include <map>
#include <utility>
#include <vector>

namespace sensor::style {

class ItemIndex {
  public:
    ItemIndex() = default;
    ItemIndex(TiXmlElement* root, const std::vector<int>& ids);
    // Items gathered elsewhere, by id, in document order.
    explicit ItemIndex(std::map<int, std::vector<TiXmlElement*>> items)
        : m_items(std::move(items)) {}

    // The items of id in the document now; none for an id not asked for.
    const std::vector<TiXmlElement*>& items(int id) const;

    // To be told before an element leaves the document: its subtree's items are dropped.
    void dropSubtree(TiXmlElement* element);

  private:
    std::map<int, std::vector<TiXmlElement*>> m_items;
};

}  // namespace sensor::style
