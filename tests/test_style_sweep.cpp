// One sweep over what the dynamic style allows, for each sample family (plain, dome, thermal):
// every item's min, max, min-1 and max+1, and every combo index with the first index after the
// list, go through the three ways a value reaches the camera (sensorctl's `set`, the JSON API's
// POST /api/parameters and ONVIF's SetImagingSettings where the key is an imaging field). All
// three give the same verdict, the one the style states; through the server an accepted value
// reads back.
#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "ImagingMap.h"
#include "support/ServeSupport.h"
#include "support/SoapSupport.h"
#include "support/TestSupport.h"
#include "support/ToolSupport.h"

#ifndef SENSORCTL_LAUNCHER
#define SENSORCTL_LAUNCHER ""
#endif

using nlohmann::json;

namespace {

constexpr const char* kPassword = "sweep password";

struct Family {
    const char* name;
    int deviceType;
};

// One value of one item, and whether the style allows it.
struct Case {
    u32 key;
    s32 value;
    bool allowed;
};

// The cases of one item of GET /api/style: its list, or else its range.
void casesOf(const json& item, std::vector<Case>& cases) {
    const u32 key = item["id"].get<u32>();
    const auto add = [&](long long value, bool allowed) {
        if (value >= std::numeric_limits<s32>::min() && value <= std::numeric_limits<s32>::max()) {
            cases.push_back({key, static_cast<s32>(value), allowed});
        }
    };
    if (item.contains("options")) {
        long long last = std::numeric_limits<long long>::min();
        for (const json& option : item["options"]) {
            add(option["value"].get<long long>(), true);
            last = std::max(last, option["value"].get<long long>());
        }
        add(last + 1, false);
    } else if (item.contains("min")) {
        const long long lowest = item["min"].get<long long>();
        const long long highest = item["max"].get<long long>();
        add(lowest, true);
        add(highest, true);
        add(lowest - 1, false);
        add(highest + 1, false);
    }
}

// The quantity a value's name gives ("1/25" is 0.04, "0.5m" 0.5); nothing for other names.
std::optional<double> quantity(const std::string& name) {
    char* end = nullptr;
    const double first = std::strtod(name.c_str(), &end);
    if (end == name.c_str()) return std::nullopt;
    if (*end != '/') return first;
    const char* denominator = end + 1;
    const double second = std::strtod(denominator, &end);
    if (end == denominator || second <= 0) return std::nullopt;
    return first / second;
}

// The standard's text for `value` of the item in the field, as a client writes it; nothing
// when the field has no text that stands for exactly this value.
std::optional<std::string> onvifText(const onvif::Field& field, const json& item, s32 value) {
    using onvif::Unit;
    long long lowest = 0, highest = 0;
    if (item.contains("min")) {
        lowest = item["min"].get<long long>();
        highest = item["max"].get<long long>();
    }
    switch (field.unit) {
        case Unit::number:
            return std::to_string(value);
        case Unit::seconds:
            return "PT" + std::to_string(value) + "S";
        case Unit::span:
            if (highest <= lowest) return std::nullopt;
            return onvif::numberText(
                field.low + (static_cast<double>(value) - static_cast<double>(lowest)) /
                                static_cast<double>(highest - lowest) * (field.high - field.low));
        case Unit::listed:
            for (const json& option : item.value("options", json::array())) {
                const auto q = quantity(option["name"].get<std::string>());
                if (option["value"] == value && q) return onvif::numberText(*q * field.factor);
            }
            return std::nullopt;
        case Unit::choice:
            // A token writes the value of its first row only.
            for (const onvif::Choice& c : field.choices) {
                if (c.value != value) continue;
                for (const onvif::Choice& first : field.choices) {
                    if (std::string(first.token) == c.token) {
                        return &first == &c ? std::optional<std::string>(c.token) : std::nullopt;
                    }
                }
            }
            return std::nullopt;
    }
    return std::nullopt;
}

// SetImagingSettings' ImagingSettings for one field: "A/B[Kind]/C" nests A, B (with its
// BoundaryType Kind) and C around the text.
std::string settingsElement(const std::string& path, const std::string& text) {
    std::vector<std::string> names;
    for (size_t from = 0;;) {
        const size_t slash = path.find('/', from);
        names.push_back(path.substr(from, slash - from));
        if (slash == std::string::npos) break;
        from = slash + 1;
    }
    std::string xml = text;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        std::string element = *name, kind;
        const size_t open = element.find('[');
        if (open != std::string::npos) {
            kind = "<tt:BoundaryType>" + element.substr(open + 1, element.size() - open - 2) +
                   "</tt:BoundaryType>";
            element.resize(open);
        }
        xml = "<tt:" + element + ">" + kind + xml + "</tt:" + element + ">";
    }
    return xml;
}

class StyleSweep : public testing::TestWithParam<Family> {
  protected:
    // The tool on the sweep's device: true when the line ran (status 0), with its output.
    sensor_test::ToolRun tool(const std::vector<std::string>& lines) {
        std::string command = SENSORCTL_LAUNCHER " " + sensor_test::shellQuote(SENSORCTL_PATH) +
                              " --root " + sensor_test::shellQuote(m_root.path()) +
                              " --sleep-scale 0.01";
        for (const std::string& line : lines) command += " " + sensor_test::shellQuote(line);
        return sensor_test::runShell(command + " 2>&1 </dev/null");
    }

    sensor_test::TempDeviceRoot m_root{true};
};

// sensorctl's verdict on each case, the cases set in order as the server takes them: a run
// sets every case left and stops at its first refusal, the next run goes on after it.
std::vector<bool> setVerdicts(
    const std::vector<Case>& cases,
    const std::function<sensor_test::ToolRun(const std::vector<std::string>&)>& tool) {
    std::vector<bool> verdicts;
    verdicts.reserve(cases.size());
    while (verdicts.size() < cases.size()) {
        std::vector<std::string> lines;
        for (size_t i = verdicts.size(); i < cases.size(); ++i) {
            lines.push_back("set " + std::to_string(cases[i].key) + " " +
                            std::to_string(cases[i].value));
        }
        const sensor_test::ToolRun run = tool(lines);
        for (size_t at = run.output.find("set: ok\n"); at != std::string::npos;
             at = run.output.find("set: ok\n", at + 1)) {
            verdicts.push_back(true);
        }
        // The line that ended the run early was refused.
        if (run.status != 0 && verdicts.size() < cases.size()) verdicts.push_back(false);
        if (run.status == 0) break;
    }
    verdicts.resize(cases.size(), false);
    return verdicts;
}

// A logged-in console client of the server.
class Client {
  public:
    explicit Client(int port) : m_http("127.0.0.1", port) {
        m_http.set_read_timeout(20);
        const auto login =
            m_http.Post("/api/login", json{{"user", "admin"}, {"password", kPassword}}.dump(),
                        "application/json");
        if (!login || login->status != 200) return;
        m_csrf = json::parse(login->body)["csrf"];
        for (const auto& [name, value] : login->headers) {
            if (name == "Set-Cookie" && value.rfind("sensorctl_session=", 0) == 0) {
                m_cookie = value.substr(0, value.find(';'));
            }
        }
    }
    bool loggedIn() const { return !m_cookie.empty(); }
    json get(const std::string& path) {
        const auto a = m_http.Get(path, {{"Cookie", m_cookie}});
        return a && a->status == 200 ? json::parse(a->body) : json();
    }
    int post(const std::string& path, const json& body) {
        const auto a = m_http.Post(path, {{"Cookie", m_cookie}, {"X-CSRF-Token", m_csrf}},
                                   body.dump(), "application/json");
        return a ? a->status : 0;
    }
    int soap(const std::string& operation) {
        const std::string envelope = sensor_test::signedEnvelope(
            kPassword, "sweep-nonce-" + std::to_string(++m_nonces), operation);
        const auto a = m_http.Post("/onvif/imaging_service", envelope, "application/soap+xml");
        return a ? a->status : 0;
    }
    s32 value(u32 key) {
        const json read = get("/api/parameters?keys=" + std::to_string(key));
        return read.is_null() ? std::numeric_limits<s32>::min()
                              : read["parameters"][0]["value"].get<s32>();
    }

  private:
    httplib::Client m_http;
    std::string m_csrf, m_cookie;
    int m_nonces = 0;
};

const onvif::Field* fieldOf(u32 key) {
    for (const onvif::Field& f : onvif::fields()) {
        if (f.key == key) return &f;
    }
    return nullptr;
}

TEST_P(StyleSweep, SetTheApiAndOnvifGiveTheStylesVerdictOnEveryEdgeOfEveryItem) {
    // The family's device: its machine information, booted once.
    const sensor_test::ToolRun boot =
        tool({"--device-type", std::to_string(GetParam().deviceType), "status"});
    ASSERT_EQ(boot.status, 0) << boot.output;

    // The items from the console's own reading of the style, on the family's device.
    std::vector<Case> cases;
    std::map<u32, json> items;
    {
        sensor_test::ServerProcess server(SENSORCTL_LAUNCHER, SENSORCTL_PATH, m_root.path(),
                                          kPassword);
        ASSERT_GT(server.port(), 0) << server.firstLine();
        Client client(server.port());
        ASSERT_TRUE(client.loggedIn());
        const json style = client.get("/api/style");
        ASSERT_TRUE(style.contains("tabs"));
        for (const json& tab : style["tabs"]) {
            for (const json& item : tab["items"]) {
                casesOf(item, cases);
                items[item["id"].get<u32>()] = item;
            }
        }
    }
    ASSERT_GT(cases.size(), 100u) << GetParam().name;

    const std::vector<bool> bySet =
        setVerdicts(cases, [this](const std::vector<std::string>& lines) { return tool(lines); });

    sensor_test::ServerProcess server(SENSORCTL_LAUNCHER, SENSORCTL_PATH, m_root.path(), kPassword);
    ASSERT_GT(server.port(), 0) << server.firstLine();
    Client client(server.port());
    ASSERT_TRUE(client.loggedIn());
    // The server takes the cases in the style's order, one after the other: an accepted value
    // reads back (a light-type pair's key under the light type the sweep left).
    size_t throughOnvif = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("key " + std::to_string(c.key) + " value " + std::to_string(c.value));
        EXPECT_EQ(bySet[i], c.allowed) << "sensorctl set";

        const int api = client.post("/api/parameters",
                                    {{"parameters", {{{"key", c.key}, {"value", c.value}}}}});
        EXPECT_EQ(api == 200, c.allowed) << "POST /api/parameters: " << api;
        if (api == 200) EXPECT_EQ(client.value(c.key), c.value);

        const onvif::Field* field = fieldOf(c.key);
        const std::optional<std::string> text =
            field != nullptr ? onvifText(*field, items[c.key], c.value) : std::nullopt;
        if (!text) continue;
        ++throughOnvif;
        const int soap = client.soap(
            "<SetImagingSettings xmlns=\"http://www.onvif.org/ver20/imaging/wsdl\" "
            "xmlns:tt=\"http://www.onvif.org/ver10/schema\"><VideoSourceToken>VideoSource1"
            "</VideoSourceToken><ImagingSettings>" +
            settingsElement(field->setting, *text) +
            "</ImagingSettings><ForcePersistence>false</ForcePersistence></SetImagingSettings>");
        EXPECT_EQ(soap == 200, c.allowed)
            << "SetImagingSettings " << field->setting << " " << *text << ": " << soap;
        if (soap == 200) EXPECT_EQ(client.value(c.key), c.value);
    }
    EXPECT_GT(throughOnvif, 10u) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(SampleFamilies, StyleSweep,
                         testing::Values(Family{"plain", 1}, Family{"dome", 4},
                                         Family{"thermal", 13}),
                         [](const testing::TestParamInfo<Family>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
