#include "ia/ia_ioctrl.h"
#include "sim/PlatformSim.h"

int ia_ioctrl_v2(int, ia_cmd_e, u32, void*) { return -1; }
namespace platform_sim {
void resetIsp() {}
void setIspValue(int, u32, s32) {}
bool getIspValue(int, u32, s32&) { return false; }
void setIspRange(int, u32, const ia_dynamic_params_attr_st&) {}
void setIspResult(int, u32, u32, int) {}
void setIspText(int, u32, const std::string&) {}
void setIspExecStatus(int, u32, s32) {}
std::vector<IspCall> ispCalls() { return {}; }
void clearIspCalls() {}
}  // namespace platform_sim
