// Helpers shared by the parameter text, value correction, text entry points and range queries;
// not part of the library's interface.
#pragma once
#include <string>

#include "ISensorController.h"
#include "debug/SensorDebug.h"

namespace sensor::text {

// A decimal integer read with C atoi rules: leading blanks, an optional sign, 0 without digits.
// A number beyond 32 bits keeps its low 32 bits, as the C conversion leaves it.
s32 toInt(const std::string& text);

// The first cmd_cnt entries the list holds: at most the record's 16, a longer count is cut
// there with a report.
u32 listedCount(const sensor::debug::Operation& sns_op, const dnaCmdList& list);

// keyval_str2st into at most `capacity` pairs: pairs beyond it are dropped with a report that
// names the operation. Returns the number of pairs dropped.
int str2st(const sensor::debug::Operation& sns_op, const std::string& text, KeyVal* p_pKeyval,
           u32* count, u32 capacity);

}  // namespace sensor::text
