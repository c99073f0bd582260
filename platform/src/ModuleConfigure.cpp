// The module configuration: <Hardware model code> elements holding <Module> elements.
#include "technic/ModuleConfigure.h"

#include <cstdlib>

#include "technic/QxXmlDocument.h"

namespace {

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
    if (!document.LoadFile(file.c_str())) return false;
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
