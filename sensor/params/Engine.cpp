// Parameter application: the one path by which values reach the ISP. Around the map dispatch it
// keeps the per-scheme cache in step, skips values already in force, and treats the scheme,
// day/night and light-type keys and a few channel-2 keys itself, as their rows' rules say. The
// host's KeyVal form takes the controller mutex; the callers inside the library hold it and use
// applyParameters.
#include "params/Engine.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "ISensorController.h"
#include "controls/IspOwnCommand.h"
#include "controls/KeyTable.h"
#include "debug/SensorDebug.h"
#include "lock/ControllerLock.h"

SNS_DIAG_FILE(ISensorController)

namespace {

using sensor::controls::contains;

// Of a light-type pair the intelligent key is live under this light type, the base key under
// any other. Both reach the ISP through the base key's row.
constexpr s32 kIntelligentLightType = 2;

// The operation whose reports the engine makes, whoever in the library applies the pairs.
constexpr sensor::debug::Operation kSetParameters{
    sns_file, "setParameters", "int ISensorController::setParameters(KeyVal*, u32, bool)"};

// Handler results that are reported as failed ISP calls.
constexpr int kTracedFailures[] = {-1, -4, -5};

bool isTracedFailure(int result) {
    return std::find(std::begin(kTracedFailures), std::end(kTracedFailures), result) !=
           std::end(kTracedFailures);
}

// The row used for a key the map does not hold: the key goes to the ISP as its own command.
keycmd fallbackRow(u32 key) {
    keycmd row{};
    row.key = key;
    row.ia_cmd = key;
    row.handler = &ISensorController::doIaCmd;
    // Kept as hosts see it: the fallback row's name, misspelt.
    std::snprintf(row.key_name, sizeof(row.key_name), "%s", "unknow key");
    std::snprintf(row.handler_name, sizeof(row.handler_name), "%s", "ISensorController::doIaCmd");
    return row;
}

// What a pair needs besides the final store.
enum class Route {
    handled,  // step done without the map: store only
    skip,     // the inactive key of a light-type pair: nothing at all
    apply,    // through the map
};

// The parameter engine's per-call work on one controller; its traces and reports name the
// operation that applies the pairs.
class ParameterApplier {
  public:
    ParameterApplier(ISensorController& c, const sensor::debug::Operation& op)
        : m_c(c), sns_op(op) {}

    // 0, or minus the key of the row whose handler failed.
    int apply(KeyVal* pairs, u32 count, bool useCache) {
        for (u32 i = 0; i < count; ++i) {
            KeyVal& pair = pairs[i];
            if (useCache && m_c.isKeyValSame(pair)) {
                traceNewest(pair);
                continue;
            }
            u32 nKey = pair.key;
            const Route route = routeOf(pair, nKey);
            if (route == Route::skip) continue;
            if (route == Route::apply) {
                const int failed = applyThroughMap(i, pair, nKey);
                if (failed != 0) return failed;
            }
            if (useCache) store(i, pair);
        }
        sensor::debug::printLine("\n");
        return SNS_SUCCESS;
    }

  private:
    void traceNewest(const KeyVal& pair) {
        SNS_TRACE_NOLOC(dbg,
                        "ignore, (%u,%u) is newest, m_nFlags.switching_flag(%d), "
                        "m_nLastScheme(%d), m_nCurScheme(%d)!!!\n",
                        pair.key, static_cast<u32>(pair.value),
                        (m_c.m_nFlags.load() & ISensorController::switching_flag) != 0 ? 1 : 0,
                        m_c.m_nLastScheme, m_c.m_nCurScheme);
    }

    Route routeOf(KeyVal& pair, u32& nKey) {
        if (handledWithoutMap(pair)) return Route::handled;
        const bool applies = shareDayNight(pair);
        if (!routeLightType(pair, nKey)) return Route::skip;
        return applies ? Route::apply : Route::handled;
    }

    // The scheme keys, and the keys that channel 2 handles by direct calls.
    bool handledWithoutMap(KeyVal& pair) {
        if (contains(sensor::controls::kSchemeModeKeys, pair.key)) {
            setSchemeMode(pair.value);
            return true;
        }
        if (contains(sensor::controls::kStoredOnlyKeys, pair.key)) return true;
        if (m_c.m_nCameraID != 2) return false;
        if (contains(sensor::controls::kChannel2DirectKeys, pair.key)) {
            const KeyCmdHandler handler = sensor::controls::handlerOf(pair.key);
            (m_c.*handler)(pair.key, IA_CMD_OPT_SET, &pair.value);
            return true;
        }
        if (contains(sensor::controls::kChannel2NotifyKeys, pair.key)) {
            m_c.notifyToVideo(static_cast<int>(pair.key), pair.value);
            return true;
        }
        return false;
    }

    // Scheme 0 holds the scheme mode; the other schemes receive it as 1, 2 or 0.
    void setSchemeMode(s32 value) {
        if (m_c.m_nCurScheme != 0) return;
        m_c.m_bTimedScheme = value == 1;
        m_c.m_bDNScheme = value == 2;
        const u32 spread = (value == 1 || value == 2) ? static_cast<u32>(value) : 0;
        for (u32 s = 1; s < m_c.m_stSysConf.nSchemeSum; ++s) {
            m_c.setKeyValToCache(s, KEY_SCHEME_MODE, spread, true);
        }
    }

    // While schemes follow day and night, scheme 0 applies the day/night keys for both and
    // scheme 1 only keeps them. Returns whether the pair is to be applied.
    bool shareDayNight(const KeyVal& pair) {
        if (!m_c.m_bDNScheme || !contains(sensor::controls::kDayNightKeys, pair.key)) return true;
        if (m_c.m_nCurScheme != 0) return false;
        m_c.setKeyValToCache(1, pair.key, static_cast<u32>(pair.value), true);
        return true;
    }

    // Keeps both keys of a light-type pair in step; false when the pair's key is not live. The
    // cached light type is read for every pair that gets this far, a pair key or not.
    bool routeLightType(const KeyVal& pair, u32& nKey) {
        const u32 scheme = static_cast<u32>(m_c.m_nCurScheme);
        u32 lightType = 0;
        m_c.getKeyValFromCache(scheme, KEY_LIGHT_TYPE, lightType);
        const auto& pairs = sensor::controls::kLightPairs;
        const auto it = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) {
            return p.base == pair.key || p.intelligent == pair.key;
        });
        if (it == pairs.end()) return true;
        const bool intelligentLive = static_cast<s32>(lightType) == kIntelligentLightType;
        const bool isBase = pair.key == it->base;
        if (isBase == intelligentLive) return false;
        const u32 partner = isBase ? it->intelligent : it->base;
        m_c.setKeyValToCache(scheme, partner, static_cast<u32>(pair.value), true);
        nKey = it->base;
        return true;
    }

    // 0 when the handler succeeded, else minus the key of the row used.
    int applyThroughMap(u32 i, KeyVal& pair, u32 nKey) {
        keycmd stKeyCmdTmp;
        const bool found = m_c.findFromKeyCmdMap(m_c.m_pKeyCmdMap, nKey, stKeyCmdTmp) != -1;
        if (!found) {
            // Kept as hosts see it: a condition text, not this code's.
            SNS_ASSERT(found, "-1 != findFromKeyCmdMap(m_pKeyCmdMap, nKey, stKeyCmdTmp)",
                       "p_pKeyval[%u].key(%u)", i, nKey);
            SNS_TRACE_AT(dbg, false, 32, "not find (%d) \n", static_cast<int>(nKey));
            stKeyCmdTmp = fallbackRow(nKey);
        }
        SNS_TRACE_AT(dbg, false, 31,
                     "====================== set %s (%d,%d) func:%s ia_cmd:%d "
                     "=====================\n",
                     stKeyCmdTmp.key_name, static_cast<int>(stKeyCmdTmp.key), pair.value,
                     stKeyCmdTmp.handler_name, static_cast<int>(stKeyCmdTmp.ia_cmd));
        // The fallback row's doIaCmd gets a buffer of the command's largest record.
        const int result =
            found ? (m_c.*stKeyCmdTmp.handler)(stKeyCmdTmp.ia_cmd, IA_CMD_OPT_SET, &pair.value)
                  : sensor::controls::sendAsOwnCommand(m_c, stKeyCmdTmp.ia_cmd, IA_CMD_OPT_SET,
                                                       pair.value);
        if (result == SNS_SUCCESS) return 0;
        if (isTracedFailure(result)) {
            SNS_TRACE(err, "set %s (%d,%d) func:%s ia_cmd:%d ~~~failed ia_ret=%d\n",
                      stKeyCmdTmp.key_name, static_cast<int>(stKeyCmdTmp.key), pair.value,
                      stKeyCmdTmp.handler_name, static_cast<int>(stKeyCmdTmp.ia_cmd), result);
        }
        return -static_cast<int>(stKeyCmdTmp.key);
    }

    // The pair's own key with the value as the handler left it. -2 (the factory set or
    // beyond) is the expected refusal and stays silent.
    void store(u32 i, const KeyVal& pair) {
        const int ret = m_c.setKeyValToCache(static_cast<u32>(m_c.m_nCurScheme), pair.key,
                                             static_cast<u32>(pair.value), false);
        if (ret != -1) return;
        // Kept as hosts see it: the wording, "maybe jixin" and the double blank.
        SNS_TRACE(dbg,
                  "SET_KEY_VAL FAILED, m_nCurScheme(%d), p_pKeyval[%d].key(%d), "
                  "p_pKeyval[%d].value(%d),  maybe jixin\n",
                  m_c.m_nCurScheme, static_cast<int>(i), static_cast<int>(pair.key),
                  static_cast<int>(i), pair.value);
    }

    ISensorController& m_c;
    const sensor::debug::Operation& sns_op;
};

}  // namespace

int sensor::params::applyParameters(ISensorController& c, KeyVal* pairs, u32 count, bool useCache) {
    return ParameterApplier(c, kSetParameters).apply(pairs, count, useCache);
}

int ISensorController::setParameters(KeyVal* p_pKeyval, u32 count, bool p_bCache) {
    SNS_OPERATION_IS(kSetParameters);
    sensor::lock::ControllerLock lock(m_objMutex, sensor::lock::Access::change, sns_file, __func__,
                                      __LINE__);
    if (lock.refused()) return -1;
    // Without the sets and the map the keys would go out as raw ISP commands.
    if (!sensor::params::hasArrays(*this)) {
        SNS_TRACE(warn, "not initialised, parameters refused\n");
        return -1;
    }
    return sensor::params::applyParameters(*this, p_pKeyval, count, p_bCache);
}
