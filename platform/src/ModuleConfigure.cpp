// The module configuration: <Hardware model code> elements holding <Module> elements.
#include "technic/ModuleConfigure.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "technic/QxXmlDocument.h"

namespace {

struct Closer {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Read whole and parsed from memory, so that the file meets LoadMem's depth limit. Read through
// the C library: a stream's buffer throws on a read error (an I/O error), which here is a file
// that could not be read, not a reason to end the process.
bool load(const std::string& file, QxXmlDocument& document) {
    const std::unique_ptr<FILE, Closer> in(std::fopen(file.c_str(), "rbe"));
    if (in == nullptr) return false;
    std::string text;
    char block[4096];
    for (size_t got = 0; (got = std::fread(block, 1, sizeof(block), in.get())) > 0;) {
        text.append(block, got);
    }
    return std::ferror(in.get()) == 0 && document.LoadMem(text.c_str());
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
