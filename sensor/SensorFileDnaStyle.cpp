#include "ISensorController.h"

int getDnaStyle(int, const char*, std::string& result, bool) {
    result.clear();
    return 0;
}
int doDnaStyle(TiXmlElement*, int, const ia_dynamic_params_attr_st*) {
    return 0;
}
int doCustomizeStyle(TiXmlElement*, int, ia_dynamic_params_attr_st*) {
    return 0;
}
int getNodebyCmdId(TiXmlElement*, int, TiXmlElement*&) {
    return 0;
}
int getDnaValbyCmdId(TiXmlElement*, int, int&) {
    return 0;
}
int ModifyNodebyCmdId(TiXmlElement*, int) {
    return 0;
}
int DeleteNode(TiXmlElement* root, TiXmlElement* node) {
    return root && node ? 0 : -1;
}
