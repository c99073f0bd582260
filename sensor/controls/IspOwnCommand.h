// A key that the map does not route goes to the ISP as the command of the same number (the
// parameter read of a key no set holds, the fallback row of parameter application); not part
// of the library's interface.
#pragma once
#include "ISensorController.h"

namespace sensor::controls {

// Sends `cmd` with `option` through doIaCmd, handing the ISP a zeroed buffer that holds the
// largest record any command reads or writes (the command list, the four-word records, the
// version text, a range), with `value` as its first word; `value` receives the first word as
// the ISP left it. A one-word variable would let a record-sized answer overrun it.
int sendAsOwnCommand(ISensorController& c, u32 cmd, u32 option, s32& value);

}  // namespace sensor::controls
