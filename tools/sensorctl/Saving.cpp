/*
 * Puts the conditions for saving a scheme into words: whether a user scheme is in force, what a
 * window check answered, and what keeps a set from being written.
 */
#include "Saving.h"

#include "store/ParamFiles.h"

namespace sensorctl {

bool flushSaves(ISensorController& c) {
    int scheme = -1;
    c.getParamScheme(scheme);
    // With nSchemeSum 4, schemes 0 to 3 answer true, while 4 and an index left at -1 answer false.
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
            // Results that are not window codes keep their number, since no words exist for them
            // here.
            return "the scheme could not be saved (result " + std::to_string(code) + ")";
    }
}

std::string whyNotWritable(const ISensorController& c, int scheme) {
    switch (storedSetState(c, scheme)) {
        case StoredSet::degraded:
            return "the camera started without reading its machine information or a style "
                   "document (an I/O error): nothing is saved until a start reads them";
        // This holds for one scheme only, so the message names it.
        case StoredSet::unread:
            return "the file of scheme " + std::to_string(scheme) +
                   " could not be read at start: reload it first";
        case StoredSet::read:
            break;
    }
    return "";
}

}  // namespace sensorctl
