#include "Api.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <mutex>
#include <nlohmann/json.hpp>

#include "../Check.h"
#include "../JsonDepth.h"
#include "../JsonOutput.h"
#include "../Saving.h"
#include "../Session.h"
#include "../Settings.h"
#include "../SettingsStore.h"
#include "../Snapshot.h"
#include "Picture.h"
#include "SecurityHeaders.h"
#include "UiStyle.h"
#include "WebAssets.h"
#include "sim/PlatformSim.h"

using nlohmann::json;

namespace sensorctl::serve {

namespace {

enum class Access {
    open,     // no session needed
    session,  // a valid session cookie
    change,   // a session, the X-CSRF-Token header and a JSON object body
    token,    // a session, or a snapshot token in the query (?token=)
};

constexpr std::size_t kMaxKeysPerRequest = 512;

// Set while this thread answers a request now (answerNow) with the device lock already shared;
// a handler that finds it needs the lock alone says so, before it changed anything.
thread_local bool t_deviceShared = false;
thread_local bool t_needsWorker = false;

// The requests answered without waiting for a worker: a fixed answer, a page, a reading of the
// state. (Sets go to the workers: the controller takes them one at a time, and a socket thread
// waiting for its turn would hold up its other connections.)
bool quickRequest(const httplib::Request& request) {
    if (request.method != "GET" && request.method != "HEAD") return false;
    const std::string& path = request.path;
    return path == "/api/ping" || path == "/api/session" || path == "/api/status" ||
           path == "/api/parameters" ||
           (path.rfind("/api/", 0) != 0 && path.rfind("/onvif/", 0) != 0);
}

// Texts from the request (a path, a key name) may hold bytes that are no UTF-8: they are
// replaced, never allowed to throw.
std::string dumpText(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

Reply jsonReply(const json& body, int status = 200) {
    Reply reply;
    reply.status = status;
    reply.body = dumpText(body);
    return reply;
}

// The value of one cookie of the Cookie header, or "".
std::string cookieValue(const std::string& header, const std::string& name) {
    std::size_t at = 0;
    while (at < header.size()) {
        std::size_t end = header.find(';', at);
        if (end == std::string::npos) end = header.size();
        std::size_t start = header.find_first_not_of(' ', at);
        if (start != std::string::npos && start < end) {
            const std::string pair = header.substr(start, end - start);
            const std::size_t equals = pair.find('=');
            if (equals != std::string::npos && pair.compare(0, equals, name) == 0 &&
                equals == name.size()) {
                return pair.substr(equals + 1);
            }
        }
        at = end + 1;
    }
    return "";
}

// A whole JSON number within [lowest, highest].
bool wholeNumber(const json& value, long long lowest, long long highest, long long& out) {
    if (value.is_number_unsigned()) {
        const auto number = value.get<unsigned long long>();
        if (number > static_cast<unsigned long long>(highest)) return false;
        out = static_cast<long long>(number);
        return out >= lowest;
    }
    if (!value.is_number_integer()) return false;
    out = value.get<long long>();
    return out >= lowest && out <= highest;
}

// The window check result for the scheme in force once `pairs` are set; 0 for the factory set.
int windowAfter(const Snapshot& s, const std::vector<KeyVal>& pairs) {
    if (s.scheme < 0 || s.scheme >= s.schemes) return 0;
    const Window& now = s.windows[static_cast<std::size_t>(s.scheme)];
    int startHour = static_cast<int>(now.start / 100), startMin = static_cast<int>(now.start % 100);
    int endHour = static_cast<int>(now.end / 100), endMin = static_cast<int>(now.end % 100);
    for (const KeyVal& pair : pairs) {
        if (pair.key == KEY_SCHEME_START_HOUR) startHour = pair.value;
        if (pair.key == KEY_SCHEME_START_MIN) startMin = pair.value;
        if (pair.key == KEY_SCHEME_END_HOUR) endHour = pair.value;
        if (pair.key == KEY_SCHEME_END_MIN) endMin = pair.value;
    }
    return sensor::schemes::checkWindow(static_cast<unsigned>(startHour * 100 + startMin),
                                        static_cast<unsigned>(endHour * 100 + endMin));
}

// The query flag `name` given as 1 (or true).
// The value of `key` in the factory set, or null when the set lacks it. The factory set changes
// only under the exclusive device lock (init, reset), so a shared holder may read it.
json factoryValue(ISensorController& c, u32 key) {
    u32 value = 0;
    if (c.getKeyValFromCache(c.m_stSysConf.nSchemeSum, key, value) < 0) return json();
    return json(static_cast<s32>(value));
}

bool queryFlag(const httplib::Request& request, const char* name) {
    const std::string value = request.get_param_value(name);
    return value == "1" || value == "true";
}

std::string describe(const json& value) {
    std::string shown = dumpText(value);
    if (shown.size() > 40) shown = shown.substr(0, 37) + "...";
    return shown;
}

}  // namespace

static_assert(Api::kMaxSettingsBody == settings::kMaxDocumentBytes);

struct Api::Route {
    const char* method;
    const char* path;
    Access access;
    Reply (Api::*handler)(Call&);
};

struct Api::Call {
    const httplib::Request& request;
    json body;
    std::string sessionId;
    std::string csrf;
};

// Every path of the API, once.
const std::vector<Api::Route>& Api::routes() {
    static const std::vector<Api::Route> routes = {
        {"POST", "/api/login", Access::open, &Api::login},
        {"POST", "/api/logout", Access::change, &Api::logout},
        {"GET", "/api/session", Access::session, &Api::sessionInfo},
        {"GET", "/api/status", Access::session, &Api::status},
        {"GET", "/api/style", Access::session, &Api::style},
        {"GET", "/api/parameters", Access::session, &Api::getParameters},
        {"POST", "/api/parameters", Access::change, &Api::setParameters},
        {"POST", "/api/scheme", Access::change, &Api::scheme},
        {"POST", "/api/mode", Access::change, &Api::mode},
        {"POST", "/api/flush", Access::change, &Api::flush},
        {"POST", "/api/restore", Access::change, &Api::restore},
        {"POST", "/api/reload", Access::change, &Api::reload},
        {"POST", "/api/reset", Access::change, &Api::reset},
        {"POST", "/api/window", Access::change, &Api::window},
        {"GET", "/api/settings", Access::session, &Api::getSettings},
        {"PUT", "/api/settings", Access::change, &Api::putSettings},
        {"GET", "/api/events", Access::session, &Api::events},
        {"POST", "/api/sim/clock", Access::change, &Api::simClock},
        {"POST", "/api/sim/daynight", Access::change, &Api::simDayNight},
        {"GET", "/api/ping", Access::session, &Api::ping},
        {"GET", "/api/snapshot.jpg", Access::token, &Api::pictureSnapshot},
        {"GET", "/api/stream.mjpg", Access::session, &Api::pictureStream},
    };
    return routes;
}

bool loopbackAddress(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    in_addr address{};
    return inet_pton(AF_INET, host.c_str(), &address) == 1 &&
           (ntohl(address.s_addr) >> 24) == 127;  // 127.0.0.0/8
}

bool loopbackHost(const std::string& header, int port, bool secure) {
    std::string host = header;
    std::string portText;
    const std::size_t close = header.rfind(']');
    const std::size_t colon = header.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        host = header.substr(0, colon);
        portText = header.substr(colon + 1);
    }
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;  // an IPv6 address without brackets
    }
    // Names compare without case; "localhost." is the same name.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (host == "localhost.") host = "localhost";
    if (!loopbackAddress(host)) return false;
    if (portText.empty()) return port == (secure ? 443 : 80);
    int given = 0;
    const auto [ptr, ec] =
        std::from_chars(portText.data(), portText.data() + portText.size(), given);
    return ec == std::errc() && ptr == portText.data() + portText.size() && given == port;
}

Reply errorReply(int status, const std::string& message) {
    return jsonReply(json{{"error", message}}, status);
}

#ifdef SENSORCTL_PICTURE
struct Api::PictureState {
    SnapshotTokens tokens;
    StreamSlots slots;
};
#else
struct Api::PictureState {};
#endif

Api::Api(Session& session, Auth& auth, Events& events, bool secure)
    : m_session(session),
      m_auth(auth),
      m_events(events),
      m_secure(secure),
      m_names(session),
      m_sets([&session](std::vector<KeyVal>& pairs) {
          return session.controller().setParameters(pairs.data(), static_cast<u32>(pairs.size()),
                                                    true);
      }),
      m_picture(std::make_unique<PictureState>()) {
    refreshStyle();
}

Api::~Api() = default;

void Api::refreshStyle() {
    m_check = std::make_unique<ParameterCheck>(m_session.controller());
}

bool Api::hostAccepted(const httplib::Request& request) const {
    return m_loopbackPort == 0 ||
           loopbackHost(request.get_header_value("Host"), m_loopbackPort, m_secure);
}

Reply Api::misdirected() {
    return errorReply(421,
                      "this console answers only requests for its loopback address (the Host "
                      "header names another host)");
}

Reply Api::handle(const httplib::Request& request) {
    Reply reply;
    const std::string& path = request.path;
    if (!hostAccepted(request)) {
        reply = misdirected();
    } else if (request.body.size() > bodyLimit(path)) {
        reply = tooLarge(path);
    } else if (path == "/favicon.ico") {
        // The page has no icon: the browser's request for one is answered without an error.
        reply.status = 204;
        reply.type = "image/x-icon";
        reply.headers.emplace_back("Cache-Control", "max-age=86400");
    } else if (path.rfind("/api/", 0) != 0) {
        // The page: its files, nothing else.
        const std::string name = path == "/" ? "/index.html" : path;
        const auto& assets = webAssets();
        const auto found = std::find_if(assets.begin(), assets.end(),
                                        [&](const WebAsset& a) { return a.path == name; });
        if (request.method != "GET" && request.method != "HEAD") {
            reply = errorReply(405, "the console's files are read with GET");
            reply.headers.emplace_back("Allow", "GET, HEAD");
        } else if (found == assets.end()) {
            reply = errorReply(404, "no such file: " + path.substr(0, 100));
        } else {
            reply.body = std::string(found->body);
            reply.type = std::string(found->type);
            reply.headers.emplace_back("Cache-Control", "no-cache");
        }
    } else {
        const Route* route = nullptr;
        const Route* samePath = nullptr;
        for (const Route& r : routes()) {
            if (path != r.path) continue;
            samePath = &r;
            if (request.method == r.method) route = &r;
        }
        Call call{request, json(), "", ""};
        const bool open =
            route != nullptr && (route->access == Access::open ||
                                 (route->access == Access::token && tokenValid(request)));
        if (!open) {
            call.sessionId = cookieValue(request.get_header_value("Cookie"), kCookie);
            if (call.sessionId.empty() || !m_auth.session(call.sessionId, call.csrf)) {
                reply = errorReply(401, !call.sessionId.empty() && m_auth.ended(call.sessionId)
                                            ? "this session was ended by a newer login (at most " +
                                                  std::to_string(Auth::kMaxSessions) +
                                                  " at once); log in again"
                                            : "log in first (POST /api/login)");
                call.sessionId.clear();
            }
        }
        if (!open && call.sessionId.empty()) {
            // 401 set above.
        } else if (samePath == nullptr) {
            reply = errorReply(404, "no such API path: " + path.substr(0, 100));
        } else if (route == nullptr) {
            reply = errorReply(405, std::string("use ") + samePath->method + " for " + path);
            reply.headers.emplace_back("Allow", samePath->method);
        } else {
            reply = dispatch(*route, call);
        }
        reply.headers.emplace_back("Cache-Control", "no-store");
    }
    addSecurityHeaders(reply);
    return reply;
}

std::shared_lock<std::shared_mutex> Api::sharedDevice() {
    return t_deviceShared ? std::shared_lock<std::shared_mutex>()
                          : std::shared_lock<std::shared_mutex>(m_device);
}

std::optional<Reply> Api::answerNow(const httplib::Request& request) {
    if (!quickRequest(request)) return std::nullopt;
    const std::shared_lock<std::shared_mutex> device(m_device, std::try_to_lock);
    if (!device.owns_lock()) return std::nullopt;
    t_deviceShared = true;
    t_needsWorker = false;
    std::optional<Reply> reply = handle(request);
    t_deviceShared = false;
    if (t_needsWorker) reply.reset();
    return reply;
}

void addSecurityHeaders(Reply& reply) {
    for (const auto& [name, value] : kSecurityHeaders) reply.headers.emplace_back(name, value);
}

std::size_t Api::bodyLimit(const std::string& path) {
    return path == "/api/settings" ? kMaxSettingsBody : kMaxBody;
}

Reply Api::tooLarge(const std::string& path) {
    return errorReply(413, path == "/api/settings" ? "the settings document is larger than 1 MiB"
                                                   : "the request body is larger than 64 KiB");
}

Reply Api::dispatch(const Route& route, Call& call) {
    if (route.access == Access::change &&
        !sameSecret(call.request.get_header_value("X-CSRF-Token"), call.csrf)) {
        return errorReply(403, "the X-CSRF-Token header is missing or wrong");
    }
    if (std::string_view(route.method) == "POST") {
        const std::string& text = call.request.body;
        std::string why;
        if (text.empty()) {
            call.body = json::object();
        } else if (!parseBoundedJson(text, call.body, why)) {
            return errorReply(400, "the body is not valid JSON: " + why);
        }
        if (!call.body.is_object()) return errorReply(400, "the body must be a JSON object");
    }
    try {
        return (this->*route.handler)(call);
    } catch (const json::exception& e) {
        // A member of an unexpected type the handler did not test: the request's fault.
        return errorReply(400, std::string("bad request: ") + e.what());
    }
}

// The text a person would type for a JSON key or value: a name as it stands, a whole number in
// decimal; false for anything else (a fraction, a list, ...).
bool Api::asText(const json& value, std::string& text) {
    if (value.is_string()) {
        text = value.get<std::string>();
    } else if (value.is_number_unsigned()) {
        text = std::to_string(value.get<unsigned long long>());
    } else if (value.is_number_integer()) {
        text = std::to_string(value.get<long long>());
    } else {
        return false;
    }
    return true;
}

bool Api::parseKey(const json& value, u32& key, std::string& why) {
    std::string text;
    if (!asText(value, text)) {
        why = "a key is a whole number or a key name, not " + describe(value);
        return false;
    }
    return resolveKey(m_session.controller(), text, key, why);
}

bool Api::checkPair(const json& key, const json& value, KeyVal& pair, std::string& why) {
    std::string keyText;
    std::string valueText;
    if (!asText(key, keyText)) {
        why = "a key is a whole number or a key name, not " + describe(key);
        return false;
    }
    if (value.is_string() || !asText(value, valueText)) {
        why = "the value of key " + keyText + " must be a whole number, not " + describe(value);
        return false;
    }
    if (m_check->check(keyText, valueText, false, pair, why)) return true;
    // The API has no way to force a value: the tool's hint about --force does not apply.
    const std::string hint = " (--force sends it anyway)";
    if (why.size() > hint.size() && why.compare(why.size() - hint.size(), hint.size(), hint) == 0) {
        why.resize(why.size() - hint.size());
    }
    return false;
}

// A login only as JSON and only from this console's own page (or from no page at all): a page
// of another site can post text/plain or a form without asking, and would fill the brake of
// everyone on this address.
std::string Api::loginRefusal(const httplib::Request& request) const {
    std::string type = request.get_header_value("Content-Type");
    type = type.substr(0, type.find(';'));
    std::transform(type.begin(), type.end(), type.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    type.erase(std::remove(type.begin(), type.end(), ' '), type.end());
    if (type != "application/json") return "log in with Content-Type: application/json";
    if (request.has_header("Origin") &&
        request.get_header_value("Origin") !=
            (m_secure ? "https://" : "http://") + request.get_header_value("Host")) {
        return "a login from a page of another origin is refused";
    }
    return "";
}

Reply Api::login(Call& call) {
    if (const std::string why = loginRefusal(call.request); !why.empty()) {
        return errorReply(why[0] == 'l' ? 415 : 403, why);
    }
    const json& user = call.body.contains("user") ? call.body["user"] : json();
    const json& password = call.body.contains("password") ? call.body["password"] : json();
    if (!user.is_string() || !password.is_string()) {
        return errorReply(400, "log in with {\"user\": NAME, \"password\": PASSWORD}");
    }
    Auth::Grant grant;
    std::chrono::seconds retry{0};
    const Auth::Attempt attempt{
        call.request.remote_addr, user.get<std::string>(), password.get<std::string>(),
        cookieValue(call.request.get_header_value("Cookie"), kDeviceCookie)};
    const Auth::Login result = m_auth.login(attempt, grant, retry);
    switch (result) {
        case Auth::Login::throttled:
        case Auth::Login::busy: {
            const bool busy = result == Auth::Login::busy;
            Reply reply =
                errorReply(busy ? 503 : 429, busy ? "too many logins at once; try again in a second"
                                                  : "too many failed logins; try again in " +
                                                        std::to_string(retry.count()) + " s");
            reply.headers.emplace_back("Retry-After", std::to_string(retry.count()));
            return reply;
        }
        case Auth::Login::refused:
            return errorReply(401, "wrong user name or password");
        case Auth::Login::ok:
            break;
    }
    Reply reply = jsonReply(json{{"csrf", grant.csrf}, {"user", user}});
    const std::string secure = m_secure ? "; Secure" : "";
    reply.headers.emplace_back("Set-Cookie", std::string(kCookie) + "=" + grant.session +
                                                 "; Path=/; HttpOnly; SameSite=Strict; Max-Age=" +
                                                 std::to_string(Auth::kSessionLifetime.count()) +
                                                 secure);
    // The browser's device cookie: it logs in past the brake of its address.
    reply.headers.emplace_back("Set-Cookie",
                               std::string(kDeviceCookie) + "=" + grant.device +
                                   "; Path=/api/login; HttpOnly; SameSite=Strict; Max-Age=" +
                                   std::to_string(Auth::kDeviceLifetime.count()) + secure);
    return reply;
}

Reply Api::logout(Call& call) {
    m_auth.logout(call.sessionId);
    Reply reply = jsonReply(json{{"result", 0}});
    reply.headers.emplace_back("Set-Cookie", std::string(kCookie) +
                                                 "=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0" +
                                                 (m_secure ? "; Secure" : ""));
    return reply;
}

Reply Api::sessionInfo(Call& call) {
    return jsonReply(json{{"csrf", call.csrf}, {"user", m_auth.user()}});
}

Reply Api::ping(Call&) {
    return jsonReply(json{{"ok", true}});
}

Reply Api::status(Call&) {
    const std::shared_lock<std::shared_mutex> device = sharedDevice();
    const Snapshot s = snapshot(m_session);
    static const char* const modes[] = {"none", "time", "daynight"};
    json windows = json::array();
    for (std::size_t i = 0; i < s.windows.size(); ++i) {
        windows.push_back({{"scheme", i},
                           {"start", clockText(s.windows[i].start)},
                           {"end", clockText(s.windows[i].end)}});
    }
    return jsonReply(json{{"channel", s.channel},
                          {"scheme", s.scheme},
                          {"schemes", s.schemes},
                          {"factory_scheme", s.schemes},
                          {"automatic", s.automatic},
                          {"scheme_mode", modes[s.schemeMode]},
                          {"day_night", s.dayNight},
                          {"clock", s.clock},
                          {"keys", s.keys},
                          {"windows", windows}});
}

Reply Api::style(Call&) {
    const std::shared_lock<std::shared_mutex> device = sharedDevice();
    ISensorController& c = m_session.controller();
    const std::shared_ptr<const uistyle::Style> style = uistyle::Style::of(c.getUIStyleFile());
    if (!style->parsed()) return errorReply(500, "the dynamic style document does not parse");
    int scheme = -1;
    c.getParamScheme(scheme);
    json out = {{"scheme", scheme}, {"tabs", json::array()}};
    for (const uistyle::Tab& tab : style->tabs()) {
        json items = json::array();
        for (const uistyle::Item& item : tab.items) {
            json entry = {{"id", item.id},
                          {"name", item.name},
                          {"key_name", m_names.key(item.id)},
                          {"type", item.type}};
            int value = item.value;
            const bool inSet = c.getParameter(static_cast<int>(item.id), value);
            entry["value"] = inSet || item.hasValue ? json(value) : json();
            entry["default"] = factoryValue(c, item.id);
            if (item.limits.ranged) {
                entry["min"] = item.limits.lowest;
                entry["max"] = item.limits.highest;
                entry["step"] = item.step;
            }
            if (!item.limits.values.empty()) {
                json options = json::array();
                for (const auto& [index, name] : item.limits.values) {
                    options.push_back({{"value", index}, {"name", name}});
                }
                entry["options"] = options;
            }
            items.push_back(std::move(entry));
        }
        out["tabs"].push_back({{"key", tab.key}, {"name", tab.name}, {"items", items}});
    }
    return jsonReply(out);
}

Reply Api::getParameters(Call& call) {
    const std::string list = call.request.get_param_value("keys");
    if (list.empty()) return errorReply(400, "name the keys: /api/parameters?keys=34,2337");
    const std::shared_lock<std::shared_mutex> device = sharedDevice();
    json parameters = json::array();
    std::size_t at = 0;
    while (at <= list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(at, end - at);
        at = end + 1;
        if (parameters.size() >= kMaxKeysPerRequest) {
            return errorReply(400, "at most 512 keys per request");
        }
        u32 key = 0;
        std::string why;
        long long number = 0;
        const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), number);
        const bool numeric = ec == std::errc() && ptr == word.data() + word.size();
        if (!parseKey(numeric ? json(number) : json(word), key, why)) return errorReply(400, why);
        int value = 0;
        if (!m_session.controller().getParameter(static_cast<int>(key), value)) {
            return errorReply(400, "key " + std::to_string(key) +
                                       " has no value in the scheme "
                                       "in force");
        }
        parameters.push_back({{"key", key}, {"value", value}});
    }
    return jsonReply(json{{"parameters", parameters}});
}

Reply Api::setParameters(Call& call) {
    const auto list = call.body.find("parameters");
    if (list == call.body.end() || !list->is_array() || list->empty()) {
        return errorReply(400, "give {\"parameters\": [{\"key\": K, \"value\": V}, ...]}");
    }
    if (list->size() > kMaxKeysPerRequest) return errorReply(400, "at most 512 keys per request");
    const auto save = call.body.find("save");
    if (save != call.body.end() && !save->is_boolean()) {
        return errorReply(400, "\"save\" is true or false");
    }
    const bool toSave = save != call.body.end() && save->get<bool>();

    // A set with save holds the device alone, so that nothing else changes between the set
    // and the save; a plain set shares it.
    if (toSave && t_deviceShared) {
        t_needsWorker = true;  // answered by a worker instead
        return {};
    }
    std::shared_lock<std::shared_mutex> shared;
    std::unique_lock<std::shared_mutex> alone(m_device, std::defer_lock);
    if (toSave) {
        alone.lock();
    } else {
        shared = sharedDevice();
    }
    // Every pair is checked before the first is set, so a refused request changes nothing.
    std::vector<KeyVal> pairs;
    pairs.reserve(list->size());
    for (const json& entry : *list) {
        const auto key = entry.is_object() ? entry.find("key") : entry.end();
        const auto value = entry.is_object() ? entry.find("value") : entry.end();
        if (key == entry.end() || value == entry.end()) {
            return errorReply(400, "each parameter is {\"key\": K, \"value\": V}");
        }
        KeyVal pair{};
        std::string why;
        if (!checkPair(*key, *value, pair, why)) {
            // Refused: an unknown key has its own sentence, a known one is named by number.
            u32 number = 0;
            std::string unknown;
            if (!parseKey(*key, number, unknown)) return errorReply(400, unknown);
            return jsonReply(json{{"error", why}, {"key", number}}, 400);
        }
        pairs.push_back(pair);
    }
    if (toSave) return setAndSave(pairs);
    // The factory set takes no changes: the controller keeps it as the style made it.
    if (!flushSaves(m_session.controller())) {
        return jsonReply(json{{"error", kFactoryTakesNoChanges}, {"result", -1}}, 409);
    }
    const int result = m_sets.apply(pairs);
    if (result != 0) return ispRefused(result);
    // The answer of every plain set, made once.
    static const std::string done = dumpText(json{{"result", 0}});
    Reply reply;
    reply.body = done;
    return reply;
}

Reply Api::ispRefused(int result) const {
    const u32 key = static_cast<u32>(-result);
    return jsonReply(json{{"error", "the ISP refused key " + std::to_string(key) + " " +
                                        m_names.key(key) + "; the keys after it were not set"},
                          {"key", key},
                          {"result", result}},
                     502);
}

// The set and its save as one change of the scheme in force: the scheduler's switching is
// paused in between (under m_device alone nothing else switches), so the scheme saved is the
// scheme set; were it another after all, the answer says the values were not saved.
Reply Api::setAndSave(std::vector<KeyVal>& pairs) {
    ISensorController& c = m_session.controller();
    if (!flushSaves(c)) {
        return jsonReply(json{{"error", std::string(kNothingSaved) + "; nothing was set"},
                              {"result", 0},
                              {"saved", false}},
                         409);
    }
    // The window the scheme will carry must pass the check made before saving.
    const int problem = windowAfter(snapshot(m_session), pairs);
    if (problem != 0) {
        return jsonReply(
            json{{"error", windowProblem(problem) + "; nothing was set"}, {"result", problem}},
            400);
    }
    int mode = 0;
    c.getParamMode(mode);
    if (mode != 0) c.setParamMode(0);
    int before = -1;
    c.getParamScheme(before);
    const int result = c.setParameters(pairs.data(), static_cast<u32>(pairs.size()), true);
    const int saved = result == 0 ? c.flush() : 0;
    int after = -1;
    c.getParamScheme(after);
    if (mode != 0) c.setParamMode(mode);
    if (result != 0) return ispRefused(result);
    if (before != after) {
        return jsonReply(
            json{{"error", "the scheme in force changed from " + std::to_string(before) + " to " +
                               std::to_string(after) + " while saving; the values were not saved"},
                 {"result", -1}},
            409);
    }
    if (saved != 0) {
        return jsonReply(
            json{{"error", "the values are set, but saving failed: " + windowProblem(saved)},
                 {"result", saved}},
            500);
    }
    return jsonReply(
        json{{"result", 0},
             {"saved", after >= 0 && static_cast<u32>(after) < c.m_stSysConf.nSchemeSum},
             {"scheme", after}});
}

Reply Api::scheme(Call& call) {
    const std::shared_lock<std::shared_mutex> device = sharedDevice();
    ISensorController& c = m_session.controller();
    const auto last = static_cast<long long>(c.m_stSysConf.nSchemeSum);
    long long index = 0;
    if (!call.body.contains("scheme") || !wholeNumber(call.body["scheme"], 0, last, index)) {
        return errorReply(400, "give {\"scheme\": N} with N from 0 to " + std::to_string(last) +
                                   " (" + std::to_string(last) + " is the factory set)");
    }
    if (!c.setParamScheme(static_cast<int>(index))) {
        return errorReply(500, "the scheme switch was not made");
    }
    return jsonReply(json{{"result", 0}, {"scheme", index}});
}

Reply Api::mode(Call& call) {
    if (!call.body.contains("automatic") || !call.body["automatic"].is_boolean()) {
        return errorReply(400, "give {\"automatic\": true} or {\"automatic\": false}");
    }
    const std::shared_lock<std::shared_mutex> device = sharedDevice();
    const bool automatic = call.body["automatic"].get<bool>();
    m_session.controller().setParamMode(automatic ? 1 : 0);
    return jsonReply(json{{"result", 0}, {"automatic", automatic}});
}

Reply Api::flush(Call&) {
    const std::shared_lock<std::shared_mutex> device = sharedDevice();
    ISensorController& c = m_session.controller();
    if (!flushSaves(c)) {
        return jsonReply(json{{"error", kNothingSaved}, {"result", 0}, {"saved", false}}, 409);
    }
    const int result = c.flush();
    if (result != 0) {
        int scheme = -1;
        c.getParamScheme(scheme);
        const std::string why = result == -1 ? whyNotWritable(c, scheme) : windowProblem(result);
        return jsonReply(json{{"error", "not saved: " + why + " (" + std::to_string(result) + ")"},
                              {"result", result}},
                         409);
    }
    return jsonReply(json{{"result", 0}, {"saved", true}});
}

Reply Api::restore(Call& call) {
    if (!call.body.contains("key")) return errorReply(400, "give {\"key\": K}");
    const std::shared_lock<std::shared_mutex> device = sharedDevice();
    u32 key = 0;
    std::string why;
    if (!parseKey(call.body["key"], key, why)) return errorReply(400, why);
    const int result = m_session.controller().restore(static_cast<int>(key));
    if (result != 0) {
        return jsonReply(
            json{{"error", "restoring key " + std::to_string(key) + " failed"}, {"result", result}},
            502);
    }
    return jsonReply(json{{"result", 0}});
}

Reply Api::reload(Call&) {
    const std::shared_lock<std::shared_mutex> device = sharedDevice();
    if (!m_session.controller().resetToLastParameters()) {
        return jsonReply(
            json{{"error", "the last saved set was not applied whole"}, {"result", -1}}, 502);
    }
    return jsonReply(json{{"result", 0}});
}

Reply Api::reset(Call& call) {
    if (call.body.value("confirm", json(false)) != json(true)) {
        return errorReply(400, "a factory reset needs {\"confirm\": true}");
    }
    if (!factoryReset()) {
        return jsonReply(json{{"error", "the factory reset failed"}, {"result", -1}}, 500);
    }
    return jsonReply(json{{"result", 0}});
}

bool Api::factoryReset() {
    std::unique_lock<std::shared_mutex> device(m_device);
    const bool ok = m_session.controller().resetParameters();
    refreshStyle();
    return ok;
}

bool Api::reboot() {
    std::unique_lock<std::shared_mutex> device(m_device);
    const bool ok = m_session.restart();
    refreshStyle();
    return ok;
}

Reply Api::getSettings(Call& call) {
    const std::shared_lock<std::shared_mutex> device = sharedDevice();
    Reply reply;
    reply.body = settings::exportDocument(m_session.controller(), queryFlag(call.request, "live"));
    reply.headers.emplace_back("Content-Disposition", "attachment; filename=\"settings.json\"");
    return reply;
}

// The whole document is checked first; ?diff=1 answers the differences and changes nothing,
// otherwise every scheme is written as one change and the channel comes up again on it.
Reply Api::putSettings(Call& call) {
    std::unique_lock<std::shared_mutex> device(m_device);
    ISensorController& c = m_session.controller();
    const settings::ImportOptions options{queryFlag(call.request, "lenient"),
                                          queryFlag(call.request, "force")};
    settings::Plan plan;
    std::vector<std::string> problems;
    if (!settings::checkDocument(c, *m_check, call.request.body, options, plan, problems)) {
        return jsonReply(json{{"error", "import refused, nothing changed: " + problems.front() +
                                            (problems.size() > 1 ? " (and more)" : "")},
                              {"problems", problems}},
                         422);
    }
    const auto found = settings::differences(c, plan, queryFlag(call.request, "live"));
    const json schemes = differencesJson(plan, found);
    json answer = {{"schemes", schemes}, {"skipped", plan.skipped}};
    if (queryFlag(call.request, "diff")) return jsonReply(answer);
    const std::string unwritable = whyNotWritable(c, -1);
    if (!unwritable.empty())
        return errorReply(409, "import refused, nothing changed: " + unwritable);
    const StoreResult result = settings::applyPlan(m_session, plan);
    refreshStyle();
    if (result == StoreResult::unchanged) {
        return errorReply(500,
                          "import failed, nothing changed: the new files could not be written");
    }
    if (result == StoreResult::decided) {
        return errorReply(500,
                          "a parameter file could not be replaced; the next start completes the "
                          "import");
    }
    answer["result"] = 0;
    return jsonReply(answer);
}

Reply Api::window(Call& call) {
    std::unique_lock<std::shared_mutex> device(m_device);
    ISensorController& c = m_session.controller();
    const auto schemes = static_cast<long long>(c.m_stSysConf.nSchemeSum);
    long long index = 0;
    unsigned start = 0;
    unsigned end = 0;
    const json save = call.body.value("save", json(false));
    if (!call.body.contains("scheme") || !wholeNumber(call.body["scheme"], 0, schemes - 1, index) ||
        !call.body.contains("start") || !call.body["start"].is_string() ||
        !call.body.contains("end") || !call.body["end"].is_string() || !save.is_boolean()) {
        return errorReply(400,
                          "give {\"scheme\": N, \"start\": \"HH:MM\", \"end\": \"HH:MM\"} "
                          "with N from 0 to " +
                              std::to_string(schemes - 1));
    }
    if (!parseClock(call.body["start"].get<std::string>(), start) ||
        !parseClock(call.body["end"].get<std::string>(), end)) {
        return errorReply(400, "times are HH:MM, 00:00 to 24:00");
    }
    if (const int problem = sensor::schemes::checkWindow(start, end)) {
        return jsonReply(json{{"error", windowProblem(problem)}, {"result", problem}}, 400);
    }
    // Automatic switching paused, so the scheme in force stays the one looked at.
    int mode = 0;
    c.getParamMode(mode);
    if (mode != 0) c.setParamMode(0);
    int current = -1;
    c.getParamScheme(current);
    const int target = static_cast<int>(index);
    const int result = target == current ? windowInForce(start, end, save.get<bool>())
                                         : windowInCache(target, start, end, save.get<bool>());
    if (mode != 0) c.setParamMode(mode);
    if (result != 0) {
        return jsonReply(
            json{{"error", "the window was not set whole (result " + std::to_string(result) + ")"},
                 {"result", result}},
            500);
    }
    return jsonReply(json{
        {"result", 0}, {"scheme", index}, {"start", clockText(start)}, {"end", clockText(end)}});
}

namespace {

// The four keys of a daily window.
std::array<KeyVal, 4> windowKeys(unsigned start, unsigned end) {
    return {KeyVal{KEY_SCHEME_START_HOUR, static_cast<int>(start / 100)},
            KeyVal{KEY_SCHEME_START_MIN, static_cast<int>(start % 100)},
            KeyVal{KEY_SCHEME_END_HOUR, static_cast<int>(end / 100)},
            KeyVal{KEY_SCHEME_END_MIN, static_cast<int>(end % 100)}};
}

}  // namespace

// The scheme in force: its four keys set (they only go to the cache), saved when asked.
int Api::windowInForce(unsigned start, unsigned end, bool save) {
    ISensorController& c = m_session.controller();
    std::array<KeyVal, 4> keys = windowKeys(start, end);
    const int result = c.setParameters(keys.data(), static_cast<u32>(keys.size()), true);
    return result == 0 && save ? c.flush() : result;
}

// Another scheme: written into its cached set only, so nothing reaches the ISP, and its file
// written from that set when asked.
int Api::windowInCache(int scheme, unsigned start, unsigned end, bool save) {
    ISensorController& c = m_session.controller();
    std::vector<KeyVal> set;
    {
        QxMutexManager lock(c.m_objMutex, __FILE__, __LINE__);
        if (c.m_ppUserKeyVal == nullptr) return -1;
        for (const KeyVal& pair : windowKeys(start, end)) {
            if (c.setKeyValToCache(static_cast<u32>(scheme), pair.key, static_cast<u32>(pair.value),
                                   false) < 0) {
                return -1;
            }
        }
        const KeyVal* cached = c.m_ppUserKeyVal[scheme];
        set.assign(cached, cached + c.m_nKeyValSum);
    }
    if (!save) return 0;
    // A set whose file could not be read at start holds factory values, not the user's.
    if (!whyNotWritable(c, scheme).empty()) return -1;
    return replaceSchemeFiles(c.m_nCameraID, {{scheme, set}}) == StoreResult::written ? 0 : -1;
}

Reply Api::events(Call&) {
    Reply reply;
    reply.events = true;
    reply.type = "text/event-stream";
    return reply;
}

#ifdef SENSORCTL_PICTURE
bool Api::tokenValid(const httplib::Request& request) {
    return m_picture->tokens.valid(request.get_param_value("token"));
}

std::string Api::snapshotPath() {
    return "/api/snapshot.jpg?token=" + m_picture->tokens.issue();
}

void Api::stopStreams() {
    m_picture->slots.stop();
}

// The frame is rendered here, outside every lock of the controller.
Reply Api::pictureSnapshot(Call& call) {
    picture::Size size;
    int fps = 0;
    std::string why;
    if (!pictureQuery(call.request.get_param_value("size"), "", size, fps, why)) {
        return errorReply(400, why);
    }
    PictureOverrides with;
    if (!pictureWith(call.request.get_param_value("with"), with, why)) return errorReply(400, why);
    Reply reply;
    const std::vector<std::uint8_t> jpeg = snapshotJpeg(m_session, size, with);
    if (jpeg.empty()) return errorReply(500, "the JPEG encoder failed");
    reply.body.assign(jpeg.begin(), jpeg.end());
    reply.type = "image/jpeg";
    return reply;
}

Reply Api::pictureStream(Call& call) {
    picture::Size size;
    int fps = 0;
    std::string why;
    if (!pictureQuery(call.request.get_param_value("size"), call.request.get_param_value("fps"),
                      size, fps, why)) {
        return errorReply(400, why);
    }
    if (!m_picture->slots.take()) {
        return errorReply(503, "too many picture streams (at most " +
                                   std::to_string(kMaxPictureStreams) + "); close one");
    }
    Reply reply;
    reply.type = FrameSource::kContentType;
    reply.parts = std::make_shared<FrameSource>(m_session, size, fps, m_picture->slots);
    return reply;
}
#else
bool Api::tokenValid(const httplib::Request&) {
    return false;
}

std::string Api::snapshotPath() {
    return "";
}

void Api::stopStreams() {}

Reply Api::pictureSnapshot(Call&) {
    return errorReply(404, "this sensorctl was built without the simulated picture");
}

Reply Api::pictureStream(Call& call) {
    return pictureSnapshot(call);
}
#endif

Reply Api::simClock(Call& call) {
    if (call.body.value("system", json(false)) == json(true)) {
        platform_sim::useSystemClock();
        return jsonReply(json{{"clock", "system"}});
    }
    unsigned time = 0;
    if (!call.body.contains("time") || !call.body["time"].is_string() ||
        !parseClock(call.body["time"].get<std::string>(), time) || time >= 2400) {
        return errorReply(400, "give {\"time\": \"HH:MM\"} (00:00 to 23:59) or {\"system\": true}");
    }
    platform_sim::setClock(static_cast<int>(time / 100), static_cast<int>(time % 100));
    return jsonReply(json{{"clock", clockText(time)}});
}

Reply Api::simDayNight(Call& call) {
    long long state = 0;
    if (!call.body.contains("state") || !wholeNumber(call.body["state"], 0, 1, state)) {
        return errorReply(400, "give {\"state\": 0} (day) or {\"state\": 1} (night)");
    }
    platform_sim::setIspValue(m_session.ispChannel(), IA_CMD_UI_DN_STATE, static_cast<s32>(state));
    return jsonReply(json{{"state", state}});
}

}  // namespace sensorctl::serve
