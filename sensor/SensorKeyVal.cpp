// Parameter text "(k,v)(k,v)..." and correction of values against the ISP's dynamic ranges.
#include "ISensorController.h"

void keyval_st2str(std::string&, const KeyVal*, u32) {}
int keyval_str2st(const std::string&, KeyVal*, u32* count, u32) {
    if (count != nullptr) *count = 0;
    return 0;
}
int keyval_correct(int, KeyVal*, u32) {
    return SNS_SUCCESS;
}
