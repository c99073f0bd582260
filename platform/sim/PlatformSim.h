// Simulation controls of the simulated camera around the platform stand-in, for tests and host
// tools only (library sensorsim; the stand-in itself offers none of them, docs/platform.md); the
// controller never calls them. Thread-safe.
#pragma once
#include <cstddef>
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
// Every call, in order; past kIspCallLogLimit calls the oldest ones are dropped.
constexpr size_t kIspCallLogLimit = 16384;
std::vector<IspCall> ispCalls();
void clearIspCalls();
// Every call since the log was last cleared or taken; the log is empty afterwards.
std::vector<IspCall> takeIspCalls();

void setClock(int hour, int minute);  // QxDeviceTime reports this time from now on
void useSystemClock();
void setSleepScale(double scale);  // QuarxTime waits scale x the time asked (1 by default),
                                   // never less than 0.1 ms; a lower scale also shortens the
                                   // waits under way

std::vector<std::string> shellCommands();  // every command sy_system ran, in order
void clearShellCommands();

// File steps (open, read, write, flush, rename, close) are counted from this call on; step n
// and every later one fails, as if the power went; 0 turns it off. The C library's fsync and
// rename count as flush and rename steps; read, write, flush and close count only on an open file.
// A failed write or close leaves nothing of its data in the file; a failed open, flush or rename
// does nothing. The logger and the XML loads are not counted (XML saves are writes of the file
// object). Every completed step stays on the host's files.
void failFileSteps(int n);

// The medium model, for power-cut sweeps. From this call on, what the device root holds counts
// as on the medium, and a change reaches the medium only when it is flushed: written bytes
// when their file is flushed (fsync), a rename and a new or removed name when their folder is
// (fsync of the folder); a name flushed before its file's bytes names an empty file.
// The steps of failFileSteps are counted, and also unlink and every sy_system command;
// step n is the cut: it and every later step fails and sy_system runs nothing, so the process
// changes nothing more on the medium. A write cut at step n leaves its first `tornBytes` bytes
// on the medium, written over what the file held (0: none). n = 0: no cut before reboot().
void cutPowerAtStep(int n, INT64 tornBytes = 0);
// Whether the cut step has been reached; whether it was a write (where tornBytes matters).
bool powerWasCut();
bool powerCutAWrite();
// The power comes back (whether or not the cut step was reached, the power went now): the
// device root holds only what reached the medium, and the model is off.
void reboot();

}  // namespace platform_sim
