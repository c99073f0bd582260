// Simulation controls of the platform stand-in, for tests and host tools only; the controller
// never calls them. Thread-safe.
#pragma once
#include <string>
#include <vector>

#include "ia/ia_ioctrl.h"

namespace platform_sim {

// Every channel: no values, no dynamic commands, no forced results, no texts, empty call log.
void resetIsp();
// What a GET of cmd returns on 0-based channel ch.
void setIspValue(int ch, u32 cmd, s32 v);
// What the ISP holds for cmd (last SET or setIspValue); false when it holds nothing.
bool getIspValue(int ch, u32 cmd, s32& v);
// cmd becomes dynamic: listed by 4112 in the order first added, answered by option 2, used by
// option 3.
void setIspRange(int ch, u32 cmd, const ia_dynamic_params_attr_st& r);
// Later calls of (cmd, option) on ch return result; 0 undoes.
void setIspResult(int ch, u32 cmd, u32 option, int result);
// What a GET of 2496 writes.
void setIspText(int ch, u32 cmd, const std::string& text);
// What option 4 writes.
void setIspExecStatus(int ch, u32 cmd, s32 status);

struct IspCall {
    int channel;
    u32 cmd;
    u32 option;
    std::vector<s32> words;  // data words as they stand when the call returns
};
std::vector<IspCall> ispCalls();  // every call, in order
void clearIspCalls();

void setClock(int hour, int minute);  // QxDeviceTime reports this time from now on
void useSystemClock();
void setSleepScale(double scale);  // QuarxTime waits scale x the time asked (1 by default),
                                   // never less than 0.1 ms

std::vector<std::string> shellCommands();  // every command sy_system ran, in order
void clearShellCommands();

// File steps (open, read, write, flush, rename, close) are counted from this call on; step n
// and every later one fails, as if the power went; 0 turns it off. QxFile::syncFolder counts
// as a flush; read, write, flush and close count only on an open file. A failed write or
// close leaves nothing of its data in the file; a failed open, flush or rename does nothing.
// The logger and the XML loads and saves are not counted.
void failFileSteps(int n);

}  // namespace platform_sim
