// What sensorctl shows of the simulated camera: ISP calls, video notifications, stored files
// and the style document.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Controls.h"
#include "Output.h"
#include "Text.h"
#include "UiStyle.h"
#include "sim/PlatformSim.h"
#include "store/ParamFiles.h"

namespace sensorctl {

namespace {

const char* optionName(u32 option) {
    static const char* const names[] = {"SET", "GET", "RANGE", "CORRECT", "STATUS"};
    return option < 5 ? names[option] : "?";
}

std::string joinWords(const std::vector<s32>& words) {
    std::string text;
    for (s32 word : words) text += (text.empty() ? "" : " ") + std::to_string(word);
    return text;
}

}  // namespace

void showCalls(Session& session) {
    const auto calls = session.takeCalls();
    say("ISP calls: %zu\n", calls.size());
    for (const auto& call : calls) {
        say("  ch%d %-7s %-5u %-32s %s\n", call.channel, optionName(call.option), call.cmd,
            session.commandName(call.cmd).c_str(), joinWords(call.words).c_str());
    }
    const auto notes = session.video().take();
    say("video notifications: %zu\n", notes.size());
    for (const auto& note : notes) {
        say("  ch%d %-5d %-32s = %d\n", note.channel, note.key,
            session.keyName(static_cast<u32>(note.key)).c_str(), note.value);
    }
}

void showFiles(Session& session, int onlyScheme, const std::vector<u32>& keys) {
    const ISensorController& c = session.controller();
    for (u32 scheme = 0; scheme < c.m_stSysConf.nSchemeSum; ++scheme) {
        if (onlyScheme >= 0 && static_cast<u32>(onlyScheme) != scheme) continue;
        const std::string path = getParamFileName(c.m_nCameraID, static_cast<int>(scheme));
        const auto set = storedSet(path);
        say("%s: %zu records\n", path.c_str(), set.size());
        for (size_t i = 0; i < set.size(); ++i) {
            if (!keys.empty() && std::find(keys.begin(), keys.end(), set[i].key) == keys.end()) {
                continue;
            }
            std::string note;
            if (c.m_pFctKeyVal != nullptr && i < c.m_nKeyValSum &&
                c.m_pFctKeyVal[i].value != set[i].value) {
                note = "   (factory " + std::to_string(c.m_pFctKeyVal[i].value) + ")";
            }
            say("  %-5u %-32s %d%s\n", set[i].key, session.keyName(set[i].key).c_str(),
                set[i].value, note.c_str());
        }
    }
    u32 version = 0;
    if (getVersion(&version) == 0) say("/mnt/mtd/code/config_file/snsversion.cfg: %u\n", version);
}

bool showStyleSummary(Session& session, const std::string& document) {
    const std::shared_ptr<const uistyle::Style> style = uistyle::Style::of(document);
    if (!style->parsed()) {
        printError("the style document does not parse");
        return false;
    }
    for (const uistyle::Tab& tab : style->tabs()) {
        say("tab %s\n", tab.key.empty() ? tab.name.c_str() : tab.key.c_str());
        // Each item with its value and what it allows.
        for (const uistyle::Item& item : tab.items) {
            const std::string value = item.hasValue ? std::to_string(item.value) : "-";
            const bool limited = style->limits(item.id) != nullptr;
            say("%*s%-6u %-32s factory %-6s%s%s\n", (item.depth + 1) * 2, "", item.id,
                session.keyName(item.id).c_str(), value.c_str(), limited ? " allowed: " : "",
                limited ? item.limits.allowedText().c_str() : "");
        }
    }
    return true;
}

}  // namespace sensorctl
