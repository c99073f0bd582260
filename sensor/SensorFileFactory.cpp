#include "ISensorController.h"

int getFctData(int, char*, KeyVal*, u32* p_pnKeyValNum, bool, u32) {
    *p_pnKeyValNum = 0;
    return 0;
}
int style2KeyVal(TiXmlElement*, KeyVal*, u32*, u32) {
    return 0;
}
