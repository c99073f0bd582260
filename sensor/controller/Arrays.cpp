// The arrays a controller owns between init and uinit.
#include <cstdlib>

#include "ISensorController.h"
#include "state/ControllerState.h"

void ISensorController::allocateSchemeSets() {
    controller_state::Locked(this)->indexes.clear();
    const u32 sets = m_stSysConf.nSchemeSum + 1;
    auto* block =
        static_cast<KeyVal*>(calloc(static_cast<size_t>(sets) * m_nKeyValSum + 1, sizeof(KeyVal)));
    // The pointer table of the sets: one pointer per set.
    m_ppUserKeyVal =
        static_cast<KeyVal**>(calloc(sets, sizeof(KeyVal*)));  // NOLINT(bugprone-sizeof-expression)
    if (block == nullptr || m_ppUserKeyVal == nullptr) abort();  // out of memory at start-up
    for (u32 s = 0; s < sets; ++s)
        m_ppUserKeyVal[s] = block + static_cast<size_t>(s) * m_nKeyValSum;
}

void ISensorController::releaseArrays() {
    controller_state::Locked(this)->indexes.clear();
    free(m_pstKeyValTmp);
    m_pstKeyValTmp = nullptr;
    free(m_pKeyCmdMap);
    m_pKeyCmdMap = nullptr;
    if (m_ppUserKeyVal != nullptr) {
        free(m_ppUserKeyVal[0]);
        free(m_ppUserKeyVal);
        m_ppUserKeyVal = nullptr;
    }
    free(m_pstKeyValCopy);
    m_pstKeyValCopy = nullptr;
    m_pFctKeyVal = nullptr;
}
