#include "technic/QxLogger.h"

bool QxLogger::init(const char* path, u32 maxBytes, u32 files) {
    m_path = path ? path : "";
    m_maxBytes = maxBytes;
    m_files = files;
    return true;
}
bool QxLogger::writeLog(const char*, const char*) { return false; }
