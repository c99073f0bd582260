#include "ISensorController.h"

int mergeStyle(ModuleConfig*, char**, char*) {
    return 0;
}
int updateStyleTab(TiXmlDocument*, const char*, const char*, const TiXmlElement*) {
    return 0;
}
