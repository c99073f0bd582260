#include "support/StyleSupport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "technic/QxXmlDocument.h"

namespace sensor_test::style {

namespace {

const TiXmlElement* findItem(const TiXmlElement* element, int id) {
    for (; element != nullptr; element = element->NextSiblingElement()) {
        const char* text = element->Attribute("id");
        if (text != nullptr && std::atoi(text) == id) return element;
        if (const TiXmlElement* inner = findItem(element->FirstChildElement(), id)) return inner;
    }
    return nullptr;
}

void collectIds(const TiXmlElement* element, std::vector<int>& ids) {
    for (; element != nullptr; element = element->NextSiblingElement()) {
        if (const char* text = element->Attribute("id")) ids.push_back(std::atoi(text));
        collectIds(element->FirstChildElement(), ids);
    }
}

}  // namespace

bool hasReport(const std::string& output, const std::string& condition) {
    return output.find(condition + "   ~~~Assertion failed.\n") != std::string::npos;
}

bool hasAnyReport(const std::string& output) {
    return output.find("~~~Assertion failed.") != std::string::npos;
}

HeapText::HeapText(const std::string& text)
    : m_text(static_cast<char*>(std::calloc(text.size() + 1, 1))) {
    std::memcpy(m_text, text.data(), text.size());
}

std::vector<std::string> tabKeys(const std::string& xml) {
    std::vector<std::string> keys;
    QxXmlDocument doc;
    if (!doc.LoadMem(xml.c_str(), TIXML_ENCODING_UTF8) || doc.RootElement() == nullptr) return keys;
    for (const TiXmlElement* tab = doc.RootElement()->FirstChildElement(); tab != nullptr;
         tab = tab->NextSiblingElement()) {
        const char* key = tab->Attribute("key");
        keys.push_back(key != nullptr ? key : "-");
    }
    return keys;
}

std::vector<int> itemIds(const std::string& xml) {
    std::vector<int> ids;
    QxXmlDocument doc;
    doc.LoadMem(xml.c_str(), TIXML_ENCODING_UTF8);
    collectIds(doc.RootElement(), ids);
    return ids;
}

std::string itemAttribute(const std::string& xml, int id, const char* attribute) {
    QxXmlDocument doc;
    doc.LoadMem(xml.c_str(), TIXML_ENCODING_UTF8);
    const TiXmlElement* item = findItem(doc.RootElement(), id);
    const char* value = item != nullptr ? item->Attribute(attribute) : nullptr;
    return value != nullptr ? value : "";
}

std::vector<int> comboIndexes(const std::string& xml, int id) {
    std::vector<int> indexes;
    QxXmlDocument doc;
    doc.LoadMem(xml.c_str(), TIXML_ENCODING_UTF8);
    const TiXmlElement* item = findItem(doc.RootElement(), id);
    if (item == nullptr) return indexes;
    for (const TiXmlElement* combo = item->FirstChildElement(); combo != nullptr;
         combo = combo->NextSiblingElement()) {
        if (const char* index = combo->Attribute("index")) indexes.push_back(std::atoi(index));
    }
    return indexes;
}

const std::vector<u32>& mapKeys() {
    static const std::vector<u32> keys = {
#define SENSOR_KEYCMD(name, key, cmd, handler, rules) key,
#include "KeyCmdTable.def"
#undef SENSOR_KEYCMD
    };
    return keys;
}

}  // namespace sensor_test::style
