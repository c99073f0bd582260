// The module configuration: <Hardware model code> elements holding <Module> elements.
#include "technic/ModuleConfigure.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "technic/QxXmlDocument.h"

namespace {

// Read whole and parsed from memory, so that the file meets LoadMem's depth limit.
bool load(const std::string& file, QxXmlDocument& document) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return document.LoadMem(text.c_str());
}

std::string attribute(const TiXmlElement* element, const char* name) {
    const char* value = element->Attribute(name);
    return value != nullptr ? value : "";
}

bool matches(const TiXmlElement* hardware, const std::string& model, const std::string& code) {
    return attribute(hardware, "model") == model && attribute(hardware, "code") == code;
}

ModuleConfigure moduleOf(const TiXmlElement* element) {
    ModuleConfigure module;
    module.setModuleId(std::atoi(attribute(element, "id").c_str()));
    module.setParameters(attribute(element, "parameters"));
    module.setDetail(attribute(element, "detail"));
    return module;
}

}  // namespace

bool ModuleConfigureParser::parse(const std::string& file, const std::string& model,
                                  const std::string& code, std::vector<ModuleConfigure>& list) {
    list.clear();
    QxXmlDocument document;
    if (!load(file, document)) return false;
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr) return false;
    for (const TiXmlElement* hardware = root->FirstChildElement("Hardware"); hardware != nullptr;
         hardware = hardware->NextSiblingElement("Hardware")) {
        if (!matches(hardware, model, code)) continue;
        for (const TiXmlElement* module = hardware->FirstChildElement("Module"); module != nullptr;
             module = module->NextSiblingElement("Module")) {
            list.push_back(moduleOf(module));
        }
        break;
    }
    return true;
}
