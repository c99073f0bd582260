// What sensorctl shows of the simulated camera: ISP calls, video notifications, stored files
// and the style document.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Commands.h"
#include "Controls.h"
#include "Output.h"
#include "Text.h"
#include "sim/PlatformSim.h"
#include "store/ParamFiles.h"
#include "technic/QxXmlDocument.h"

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

// Every element with an "id" below `element`, with its allowed values.
void summariseItems(Session& session, TiXmlElement* element, int depth) {
    for (TiXmlElement* child = element->FirstChildElement(); child != nullptr;
         child = child->NextSiblingElement()) {
        const char* id = child->Attribute("id");
        if (id == nullptr) {
            summariseItems(session, child, depth);
            continue;
        }
        std::string allowed;
        for (TiXmlElement* option = child->FirstChildElement(); option != nullptr;
             option = option->NextSiblingElement()) {
            if (const char* index = option->Attribute("index")) {
                allowed += (allowed.empty() ? "" : " ") + std::string(index);
            }
        }
        const char* value = child->Attribute("value");
        const std::string name = session.keyName(static_cast<u32>(std::atoi(id)));
        say("%*s%-6s %-32s factory %-6s%s%s\n", depth * 2, "", id, name.c_str(),
            value != nullptr ? value : "-", allowed.empty() ? "" : " allowed: ", allowed.c_str());
        summariseItems(session, child, depth + 1);
    }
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
    QxXmlDocument doc;
    if (!doc.LoadMem(document.c_str(), TIXML_ENCODING_UTF8) || doc.RootElement() == nullptr) {
        printError("the style document does not parse");
        return false;
    }
    for (TiXmlElement* tab = doc.RootElement()->FirstChildElement(); tab != nullptr;
         tab = tab->NextSiblingElement()) {
        const char* key = tab->Attribute("key");
        say("tab %s\n", key != nullptr ? key : tab->Value());
        summariseItems(session, tab, 1);
    }
    return true;
}

}  // namespace sensorctl
