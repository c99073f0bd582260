// Day/night handlers. The ISP takes each group of day/night settings as one record while the
// host sets one key at a time, so each handler completes the record from the scheme in force.
#include <utility>

#include "ISensorController.h"
#include "debug/SensorDebug.h"

SNS_DIAG_FILE(ISensorController)

namespace {

template <typename Record>
using RecordField = std::pair<u32, u32 Record::*>;

constexpr RecordField<dn_thr_st> kThrFields[] = {
    {KEY_DTN_THR, &dn_thr_st::d2n_thr},
    {KEY_NTD_THR, &dn_thr_st::n2d_thr},
    {KEY_DN_SENSITIVITY, &dn_thr_st::dn_sensitivity},
};

constexpr RecordField<dn_time_st> kTimeFields[] = {
    {KEY_DTN_H, &dn_time_st::d2n_hour},
    {KEY_DTN_M, &dn_time_st::d2n_min},
    {KEY_NTD_H, &dn_time_st::n2d_hour},
    {KEY_NTD_M, &dn_time_st::n2d_min},
};

// The record of the scheme in force with the field of `key` set to `value`; a key the set does
// not hold gives 0. Returns whether `key` is a field of the record.
template <typename Record, size_t N>
bool recordFromCache(ISensorController& c, const RecordField<Record> (&fields)[N], u32 key,
                     u32 value, Record& record) {
    bool found = false;
    for (const auto& [fieldKey, field] : fields) {
        record.*field = 0;
        c.getKeyValFromCache(static_cast<u32>(c.m_nCurScheme), fieldKey, record.*field);
        if (fieldKey == key) {
            record.*field = value;
            found = true;
        }
    }
    return found;
}

}  // namespace

int ISensorController::doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_OPERATION();
    dn_thr_st record{};
    recordFromCache(*this, kThrFields, p_nKey, *static_cast<u32*>(p_pVal), record);
    SNS_TRACE_NOLOC(dbg,
                    "m_nCurScheme(%u) dn_thr_st.d2n_thr(%u) dn_thr_st.n2d_thr(%u)  "
                    "dn_thr_st.dn_sensitivity(%u)\n",
                    static_cast<u32>(m_nCurScheme), record.d2n_thr, record.n2d_thr,
                    record.dn_sensitivity);
    const int result = doIaCmd(p_nKey, p_nDir, &record);
    // Re-applying the last stored set goes on past a refused threshold.
    if ((m_nFlags.load() & reloading_flag) != 0) return 0;
    return result;
}

int ISensorController::doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal) {
    SNS_OPERATION();
    dn_time_st record{};
    const u32 value = *static_cast<u32*>(p_pVal);
    if (!recordFromCache(*this, kTimeFields, p_nKey, value, record)) record.n2d_min = value;
    SNS_TRACE_NOLOC(dbg,
                    "m_nCurScheme(%u) dn_time_st.d2n_hour(%u) dn_time_st.d2n_min(%u) "
                    "dn_time_st.n2d_hour(%u) dn_time_st.n2d_min(%u) \n",
                    static_cast<u32>(m_nCurScheme), record.d2n_hour, record.d2n_min,
                    record.n2d_hour, record.n2d_min);
    return doIaCmd(p_nKey, p_nDir, &record);
}
