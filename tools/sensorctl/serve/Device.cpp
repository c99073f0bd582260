#include "Device.h"

#include <cstdio>
#include <cstdlib>

#include "../Session.h"
#include "sim/PlatformSim.h"
#include "technic/QxDeviceTime.h"

namespace sensorctl::serve {

Names::Names(Session& session) {
    const ISensorController& c = session.controller();
    for (u32 i = 0; c.m_pKeyCmdMap != nullptr && i < c.m_nKeyCmdNum; ++i) {
        const keycmd& row = c.m_pKeyCmdMap[i];
        m_keys.emplace(row.key, row.key_name);
        if (row.ia_cmd != 0) m_commands.emplace(row.ia_cmd, row.key_name);
    }
    m_keys.emplace(KEY_WDR_SWITCH_DONE, session.keyName(KEY_WDR_SWITCH_DONE));
}

std::string Names::key(u32 key) const {
    const auto found = m_keys.find(key);
    return found != m_keys.end() ? found->second : "";
}

std::string Names::command(u32 cmd) const {
    const auto found = m_commands.find(cmd);
    return found != m_commands.end() ? found->second : "";
}

std::string clockText(unsigned time) {
    char text[16];
    std::snprintf(text, sizeof text, "%02u:%02u", (time / 100) % 100, time % 100);
    return text;
}

bool parseClock(const std::string& text, unsigned& time) {
    if (text.size() != 5 || text[2] != ':') return false;
    for (size_t i : {0u, 1u, 3u, 4u}) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    const unsigned hour = static_cast<unsigned>((text[0] - '0') * 10 + (text[1] - '0'));
    const unsigned minute = static_cast<unsigned>((text[3] - '0') * 10 + (text[4] - '0'));
    if (hour > 24 || minute > 59) return false;
    time = hour * 100 + minute;
    return true;
}

Snapshot snapshot(Session& session) {
    ISensorController& c = session.controller();
    Snapshot s;
    s32 dayNight = 0;
    platform_sim::getIspValue(session.ispChannel(), IA_CMD_UI_DN_STATE, dayNight);
    s.dayNight = dayNight;
    const QxSystemTime now = QxDeviceTime::getCurrentTime();
    s.clock = clockText(static_cast<unsigned>(now.wHour) * 100u + now.wMinute);

    // The worker switches schemes holding the controller mutex, so the sets read here are
    // never half switched.
    QxMutexManager lock(c.m_objMutex, __FILE__, __LINE__);
    s.channel = c.m_nCameraID;
    s.scheme = c.m_nCurScheme;
    s.schemes = static_cast<int>(c.m_stSysConf.nSchemeSum);
    s.keys = static_cast<int>(c.m_nKeyValSum);
    s.automatic = c.m_nParamMode != 0;
    s.schemeMode = c.m_bTimedScheme ? 1 : (c.m_bDNScheme ? 2 : 0);
    for (u32 i = 0;
         c.m_ppUserKeyVal != nullptr && c.m_nKeyValSum >= 5 && i < c.m_stSysConf.nSchemeSum; ++i) {
        const KeyVal* set = c.m_ppUserKeyVal[i];
        s.windows.push_back({static_cast<unsigned>(set[1].value * 100 + set[2].value),
                             static_cast<unsigned>(set[3].value * 100 + set[4].value)});
    }
    return s;
}

}  // namespace sensorctl::serve
