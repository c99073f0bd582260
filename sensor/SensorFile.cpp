#include "ISensorController.h"

std::string getParamFileName(int, int) {
    return {};
}
INT64 getFileLen(const char*) {
    return 0;
}
int loadFromFile(const char*, char*, INT64) {
    return -1;
}
int saveToFile(const char*, const char*, INT64) {
    return 0;
}
int keyValFromFile(const char*, KeyVal*, u32) {
    return 0;
}
int keyValToFile(const char*, const KeyVal*, u32) {
    return 0;
}
int getVersion(u32*) {
    return -1;
}
int setVersion(u32) {
    return -1;
}
