#include "Saving.h"

namespace sensorctl {

bool flushSaves(ISensorController& c) {
    int scheme = -1;
    c.getParamScheme(scheme);
    return scheme >= 0 && static_cast<u32>(scheme) < c.m_stSysConf.nSchemeSum;
}

std::string windowProblem(int code) {
    switch (code) {
        case sensor::schemes::kWindowValid:
            return "";
        case sensor::schemes::kWindowStartAfterMidnight:
            return "the window starts after 24:00";
        case sensor::schemes::kWindowEndAfterMidnight:
            return "the window ends after 24:00";
        case sensor::schemes::kWindowStartNotBeforeEnd:
            return "the window's start is not before its end (windows do not cross midnight)";
        default:
            return "the scheme could not be saved (result " + std::to_string(code) + ")";
    }
}

}  // namespace sensorctl
