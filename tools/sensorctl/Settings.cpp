#include "Settings.h"

#include <algorithm>
#include <climits>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "JsonDepth.h"
#include "Session.h"
#include "store/ParamFiles.h"
#include "technic/QxMutex.h"

namespace sensorctl::settings {

namespace {

using Json = nlohmann::ordered_json;
using Set = std::vector<KeyVal>;

// Every set begins with the scheme mode and the window: start hour and minute, end hour and
// minute. The document carries them as "schemeMode" and each scheme's "window".
constexpr u32 kWindowKeys[] = {KEY_SCHEME_START_HOUR, KEY_SCHEME_START_MIN, KEY_SCHEME_END_HOUR,
                               KEY_SCHEME_END_MIN};
constexpr const char* kWindowFields[] = {"startHour", "startMinute", "endHour", "endMinute"};

bool isSchemeKey(u32 key) {
    return key == KEY_SCHEME_MODE ||
           std::find(std::begin(kWindowKeys), std::end(kWindowKeys), key) != std::end(kWindowKeys);
}

KeyVal* entry(Set& set, u32 key) {
    const auto found =
        std::find_if(set.begin(), set.end(), [key](const KeyVal& kv) { return kv.key == key; });
    return found == set.end() ? nullptr : &*found;
}

s32 valueOf(const Set& set, u32 key) {
    for (const KeyVal& kv : set) {
        if (kv.key == key) return kv.value;
    }
    return 0;
}

// The user schemes' sets: read from their files over the factory set, as a start reads them,
// or the values held now.
std::vector<Set> channelSets(ISensorController& c, bool live) {
    QxMutexManager guard(c.m_objMutex, __FILE__, __LINE__);
    std::vector<Set> sets;
    if (c.m_ppUserKeyVal == nullptr || c.m_pFctKeyVal == nullptr) return sets;
    for (u32 s = 0; s < c.m_stSysConf.nSchemeSum; ++s) {
        const KeyVal* from = live ? c.m_ppUserKeyVal[s] : c.m_pFctKeyVal;
        Set set(from, from + c.m_nKeyValSum);
        if (!live) {
            std::string file = getParamFileName(c.m_nCameraID, static_cast<int>(s));
            loadStoredSet(file.c_str(), set.data(), c.m_nKeyValSum);
        }
        sets.push_back(std::move(set));
    }
    return sets;
}

Json keyJson(const ISensorController& c, u32 key) {
    Json item = {{"key", key}};
    const std::string name = keyName(c, key);
    if (!name.empty()) item["name"] = name;
    return item;
}

// Indented JSON in which an object or array of plain values stays on one line, so that every
// key and every value of a scheme takes one line.
void layout(const Json& value, const std::string& indent, std::string& out) {
    const bool flat = std::none_of(value.begin(), value.end(),
                                   [](const Json& item) { return item.is_structured(); });
    if (!value.is_structured() || flat || value.empty()) {
        out += value.dump();
        return;
    }
    const std::string inner = indent + "  ";
    const bool object = value.is_object();
    out += object ? "{\n" : "[\n";
    bool first = true;
    for (auto item = value.begin(); item != value.end(); ++item) {
        out += (first ? "" : ",\n") + inner;
        if (object) out += Json(item.key()).dump() + ": ";
        layout(*item, inner, out);
        first = false;
    }
    out += "\n" + indent + (object ? "}" : "]");
}

// Notes the names of members that an object of the document gives twice, as the parser meets
// them (each name once).
class MemberCheck {
  public:
    explicit MemberCheck(std::vector<std::string>& twice) : m_twice(&twice) {}

    bool operator()(int /*depth*/, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) m_objects->emplace_back();
        if (event == Json::parse_event_t::object_end && !m_objects->empty()) m_objects->pop_back();
        if (event == Json::parse_event_t::key && !m_objects->empty()) {
            const auto& name = parsed.get_ref<const std::string&>();
            if (!m_objects->back().insert(name).second &&
                std::find(m_twice->begin(), m_twice->end(), name) == m_twice->end()) {
                m_twice->push_back(name);
            }
        }
        return true;
    }

  private:
    std::vector<std::string>* m_twice;
    // The member names of the objects open at this point; shared by the parser's copies.
    std::shared_ptr<std::vector<std::set<std::string>>> m_objects =
        std::make_shared<std::vector<std::set<std::string>>>();
};

// Reads the document's fields, collecting every problem.
class Reader {
  public:
    Reader(ISensorController& c, const ParameterCheck& check, const ImportOptions& options,
           std::vector<std::string>& problems)
        : m_c(c), m_check(check), m_options(options), m_problems(problems) {}

    void read(const Json& doc, Plan& plan) {
        if (!doc.is_object()) {
            problem("not a settings document: expected a JSON object");
            return;
        }
        if (!doc.contains("format") || doc["format"] != kFormat) {
            problem(std::string("not a settings document: \"format\" is not \"") + kFormat + "\"");
        }
        long long version = 0;
        if (integer(doc, "formatVersion", "", version) && version != kFormatVersion) {
            problem("format version " + std::to_string(version) + " is not " +
                    std::to_string(kFormatVersion) + ", the version this sensorctl reads");
        }
        long long type = 0;
        const auto own = static_cast<long long>(m_c.m_stSysConf.nDeviceType);
        if (integer(doc, "deviceType", "", type) && type != own && !m_options.force) {
            problem("the document is for device type " + std::to_string(type) +
                    ", this camera is of type " + std::to_string(own) +
                    " (--force imports it anyway)");
        }
        long long mode = 0;
        const bool haveMode = integer(doc, "schemeMode", "", mode);
        if (haveMode) value(KEY_SCHEME_MODE, mode, "", m_mode);
        const auto stored = channelSets(m_c, false);
        if (!doc.contains("schemes") || !doc["schemes"].is_array()) {
            problem("\"schemes\" is missing or not a list");
            return;
        }
        std::set<long long> seen;
        for (const Json& scheme : doc["schemes"]) readScheme(scheme, stored, seen, plan);
        if (!haveMode) return;
        // Scheme 0 holds the scheme mode; the other schemes carry it as 1, 2 or 0.
        if (seen.count(0) == 0 && !stored.empty())
            plan.sets.insert(plan.sets.begin(), {0, stored[0]});
        for (auto& [index, set] : plan.sets) {
            KeyVal* kv = entry(set, KEY_SCHEME_MODE);
            if (kv == nullptr) continue;
            kv->value = index == 0 || m_mode == 1 || m_mode == 2 ? m_mode : 0;
        }
    }

  private:
    void problem(const std::string& text) { m_problems.push_back(text); }

    // A whole number field; false (a problem noted) when it is missing or of another type.
    bool integer(const Json& object, const char* field, const std::string& where, long long& out) {
        // A number past the signed 64-bit range is refused here, not wrapped.
        if (!object.is_object() || !object.contains(field) || !object[field].is_number_integer() ||
            (object[field].is_number_unsigned() &&
             object[field].get<unsigned long long>() >
                 static_cast<unsigned long long>(LLONG_MAX))) {
            problem(where + "\"" + field + "\" is missing or not a whole number");
            return false;
        }
        out = object[field].get<long long>();
        return true;
    }

    // A value the style allows for the key.
    bool value(u32 key, long long number, const std::string& where, s32& out) {
        KeyVal pair{};
        std::string error;
        if (!m_check.check(std::to_string(key), std::to_string(number), false, pair, error)) {
            // On an import --force means another thing (the device type).
            const std::string tail = " (--force sends it anyway)";
            if (error.size() > tail.size() && error.ends_with(tail))
                error.resize(error.size() - tail.size());
            problem(where + error);
            return false;
        }
        out = pair.value;
        return true;
    }

    void readScheme(const Json& scheme, const std::vector<Set>& stored, std::set<long long>& seen,
                    Plan& plan) {
        long long index = 0;
        if (!integer(scheme, "scheme", "a scheme: ", index)) return;
        const std::string where = "scheme " + std::to_string(index) + ": ";
        if (index < 0 || index >= static_cast<long long>(stored.size())) {
            problem(where + "the channel has user schemes 0 to " +
                    std::to_string(static_cast<long long>(stored.size()) - 1));
            return;
        }
        if (!seen.insert(index).second) {
            problem(where + "given twice");
            return;
        }
        Set set = stored[static_cast<size_t>(index)];
        readWindow(scheme, where, set);
        if (!scheme.contains("values") || !scheme["values"].is_array()) {
            problem(where + "\"values\" is missing or not a list");
            return;
        }
        std::set<u32> given;
        for (const Json& item : scheme["values"]) readValue(item, where, given, set, plan);
        plan.sets.emplace_back(static_cast<int>(index), std::move(set));
    }

    void readWindow(const Json& scheme, const std::string& where, Set& set) {
        if (!scheme.contains("window") || !scheme["window"].is_object()) {
            problem(where + "\"window\" is missing or not an object");
            return;
        }
        // Both the style's limits and the schedule check of a save, each with its own words.
        s32 times[4] = {};
        bool allowed = true, given = true;
        for (size_t i = 0; i < 4; ++i) {
            long long number = 0;
            if (!integer(scheme["window"], kWindowFields[i], where + "window: ", number)) {
                given = false;
                continue;
            }
            allowed = value(kWindowKeys[i], number, where + "window: ", times[i]) && allowed;
            given = given && number >= INT32_MIN && number <= INT32_MAX;
            times[i] = static_cast<s32>(number);
        }
        if (!given) return;
        // As the controller computes it, from the stored words.
        const auto time = [&](size_t hour) {
            return static_cast<u32>(times[hour]) * 100u + static_cast<u32>(times[hour + 1]);
        };
        const int code = sensor_schemes::checkWindow(time(0), time(2));
        if (code != 0) {
            problem(where + "window: " + windowProblem(code) + " (" + std::to_string(code) + ")");
        }
        if (!allowed) return;
        for (size_t i = 0; i < 4; ++i) {
            if (KeyVal* kv = entry(set, kWindowKeys[i])) kv->value = times[i];
        }
    }

    void readValue(const Json& item, const std::string& where, std::set<u32>& given, Set& set,
                   Plan& plan) {
        long long key = 0, number = 0;
        if (!integer(item, "key", where + "a value: ", key)) return;
        const std::string at = where + "key " + std::to_string(key) + ": ";
        if (!integer(item, "value", at, number)) return;
        KeyVal* kv = key >= 0 && key <= UINT32_MAX ? entry(set, static_cast<u32>(key)) : nullptr;
        if (kv == nullptr) {
            const std::string text = "the style of this channel has no key " + std::to_string(key) +
                                     (item.contains("name") && item["name"].is_string()
                                          ? " (" + item["name"].get<std::string>() + ")"
                                          : std::string());
            if (m_options.lenient) {
                plan.skipped.push_back(where + text + ", skipped");
            } else {
                problem(where + text + " (--lenient skips it)");
            }
            return;
        }
        if (isSchemeKey(kv->key)) {
            problem(at + "the scheme keys are given by \"schemeMode\" and \"window\"");
            return;
        }
        if (!given.insert(kv->key).second) {
            problem(at + "given twice");
            return;
        }
        value(kv->key, number, where, kv->value);
    }

    ISensorController& m_c;
    const ParameterCheck& m_check;
    const ImportOptions& m_options;
    std::vector<std::string>& m_problems;
    s32 m_mode = 0;
};

}  // namespace

std::string exportDocument(ISensorController& c, bool live) {
    const std::vector<Set> sets = channelSets(c, live);
    Json keys = Json::array();
    if (!sets.empty()) {
        for (const KeyVal& kv : sets[0]) keys.push_back(keyJson(c, kv.key));
    }
    Json schemes = Json::array();
    for (size_t s = 0; s < sets.size(); ++s) {
        Json window = Json::object();
        for (size_t i = 0; i < 4; ++i) window[kWindowFields[i]] = valueOf(sets[s], kWindowKeys[i]);
        Json values = Json::array();
        for (const KeyVal& kv : sets[s]) {
            if (isSchemeKey(kv.key)) continue;
            Json item = keyJson(c, kv.key);
            item["value"] = kv.value;
            values.push_back(std::move(item));
        }
        schemes.push_back({{"scheme", s}, {"window", window}, {"values", values}});
    }
    const Json doc = {
        {"format", kFormat},
        {"formatVersion", kFormatVersion},
        {"deviceType", c.m_stSysConf.nDeviceType},
        {"channel", c.m_nCameraID},
        {"source", live ? "live" : "stored"},
        {"schemeMode", sets.empty() ? 0 : valueOf(sets[0], KEY_SCHEME_MODE)},
        {"keys", keys},
        {"schemes", schemes},
    };
    std::string out;
    layout(doc, "", out);
    return out + "\n";
}

bool readDocument(const std::string& path, std::string& text, std::string& error) {
    std::ifstream file;
    if (path != "-") file.open(path, std::ios::binary);
    std::istream& in = path == "-" ? std::cin : file;
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    // One byte more than allowed tells a document that is too long, whatever the file is.
    text.assign(kMaxDocumentBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (in.bad()) {
        error = "cannot read " + path;
        return false;
    }
    if (text.size() > kMaxDocumentBytes) {
        error = path + " is longer than 1 MiB, the most a settings document may hold";
        return false;
    }
    return true;
}

bool checkDocument(ISensorController& c, const ParameterCheck& check, const std::string& text,
                   const ImportOptions& options, Plan& plan, std::vector<std::string>& problems) {
    plan = {};
    problems.clear();
    if (text.size() > kMaxDocumentBytes) {
        problems.emplace_back("the document is longer than 1 MiB, the most it may hold");
        return false;
    }
    Json doc;
    std::vector<std::string> twice;
    std::string why;
    if (!parseBoundedJson(text, doc, why, Json::parser_callback_t(MemberCheck{twice}))) {
        problems.push_back("not JSON: " + why);
        return false;
    }
    // The parser would keep the last of two members of one name: the document is refused, as a
    // key given twice is.
    for (const std::string& name : twice) {
        problems.push_back("a member given twice in one object: \"" + name + "\"");
    }
    if (!twice.empty()) return false;
    Reader(c, check, options, problems).read(doc, plan);
    if (!problems.empty()) plan = {};
    return problems.empty();
}

std::vector<Difference> differences(ISensorController& c, const Plan& plan, bool live) {
    const std::vector<Set> now = channelSets(c, live);
    std::vector<Difference> found;
    for (const auto& [scheme, set] : plan.sets) {
        if (scheme < 0 || static_cast<size_t>(scheme) >= now.size()) continue;
        const Set& camera = now[static_cast<size_t>(scheme)];
        for (size_t i = 0; i < set.size() && i < camera.size(); ++i) {
            if (set[i].value == camera[i].value) continue;
            found.push_back(
                {scheme, set[i].key, keyName(c, set[i].key), camera[i].value, set[i].value});
        }
    }
    return found;
}

StoreResult applyPlan(Session& session, const Plan& plan) {
    const StoreResult result = replaceSchemeFiles(session.controller().m_nCameraID, plan.sets);
    if (result != StoreResult::unchanged) session.restart();
    return result;
}

}  // namespace sensorctl::settings
