#include "technic/ModuleConfigure.h"

bool ModuleConfigureParser::parse(const std::string&, const std::string&, const std::string&,
                                  std::vector<ModuleConfigure>&) {
    return false;
}
