#include <atomic>

#include "ISensorController.h"

bool g_bShoWBeawayFalg = true;

void setshowBeawayFalg(bool show) {
    std::atomic_ref<bool>(g_bShoWBeawayFalg).store(show);
}
bool getshowBeawayFalg() {
    return std::atomic_ref<bool>(g_bShoWBeawayFalg).load();
}

int initSysConf(int, const ModuleConfigure&, SysConfig*) {
    return 0;
}
void uinitSysConf(SysConfig*) {}
int getDetailFieldTou32(const char*, const char*, u32*) {
    return -1;
}
int getDetailFieldToStr(const char*, const char*, char*) {
    return -1;
}
