// Writes the parameter files of several schemes of a channel as one change: after a power cut
// every scheme holds the old set, or every scheme holds the new one.
//
// Each new set is first written whole beside its file ("<file>.import", itself replaced
// atomically by keyValToFile). Then the commit record "<stem>-import.commit" lists the schemes
// (replaced atomically as well): from the moment it is on the medium the change is decided.
// The new files are renamed over the old ones, the folder is flushed and the record removed.
// finishInterruptedImport, run before the channel comes up, completes a decided change that a
// cut interrupted; without a record the old files are untouched and what the import left
// beside them is removed.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "ISensorController.h"

namespace sensorctl {

// One scheme's new set, complete, in the order of the factory set.
using SchemeSet = std::pair<int, std::vector<KeyVal>>;

enum class StoreResult {
    written,    // every file holds its new set
    unchanged,  // the change failed before it was decided: every file holds its old set
    decided,    // decided, but a rename failed: the next finishInterruptedImport completes it
};

// Replaces the files of the channel's schemes (1-based channel, as getParamFileName takes it).
StoreResult replaceSchemeFiles(int channel, const std::vector<SchemeSet>& sets);

// Completes a decided change of the channel's files that was interrupted, or removes the new
// files of one that was not decided. False when a pending change could not be completed.
bool finishInterruptedImport(int channel);

// The commit record's device path for the channel.
std::string importRecordName(int channel);

}  // namespace sensorctl
