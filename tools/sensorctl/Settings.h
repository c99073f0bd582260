// The settings document of a channel: every user scheme's window and values, and the scheme
// mode, as JSON that travels from one camera to another. Export, the whole check before an
// import, the difference view and the import itself; the command line and the HTTP API both
// use them.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "Check.h"
#include "ISensorController.h"
#include "SettingsStore.h"

namespace sensorctl {
class Session;
}

namespace sensorctl::settings {

// The "format" text and the format version this tool writes and reads.
inline constexpr const char* kFormat = "sensorctl settings";
inline constexpr int kFormatVersion = 1;
// A document is at most this long.
inline constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 20;

// The document of the channel's stored sets (what a restart brings back), or with `live` of
// the values the channel holds now, saved or not.
std::string exportDocument(ISensorController& controller, bool live);

// The text of a document file ("-": standard input); false with one sentence when it cannot be
// read or is longer than kMaxDocumentBytes.
bool readDocument(const std::string& path, std::string& text, std::string& error);

struct ImportOptions {
    bool lenient = false;  // keys the style lacks are reported and skipped
    bool force = false;    // a document of another device type is accepted
};

// What an import writes: every scheme's new set, whole, in the order of the factory set.
struct Plan {
    std::vector<SchemeSet> sets;
    std::vector<std::string> skipped;  // with lenient: one sentence per key left out
};

// Checks the whole document against the channel (format, device type, keys, values, windows)
// before anything is changed. False with every problem, one sentence each, in `problems`.
bool checkDocument(ISensorController& controller, const ParameterCheck& check,
                   const std::string& text, const ImportOptions& options, Plan& plan,
                   std::vector<std::string>& problems);

struct Difference {
    int scheme;
    u32 key;
    std::string name;
    s32 camera;    // stored (or, with live, the value held now)
    s32 document;  // what the import writes
};
// The keys whose values the import would change, scheme by scheme.
std::vector<Difference> differences(ISensorController& controller, const Plan& plan, bool live);

// Writes the plan's sets as one change (SettingsStore.h) and brings the channel up again on
// them, the scheme in force applied again.
StoreResult applyPlan(Session& session, const Plan& plan);

}  // namespace sensorctl::settings
