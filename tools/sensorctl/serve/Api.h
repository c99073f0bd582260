// The console's HTTP API and page, as request in, reply out: no socket here, so the tests and
// the fuzz target drive it directly and the server only carries the bytes.
#pragma once
#include <httplib.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "Auth.h"
#include "Device.h"
#include "Events.h"
#include "SetQueue.h"

namespace sensorctl {
class Session;
class ParameterCheck;
}  // namespace sensorctl

namespace sensorctl::serve {

// A reply sent in parts as they come due (the picture stream). The transport asks due()
// without waiting, and nextPart() on a worker once that time came.
class PartSource {
  public:
    virtual ~PartSource() = default;
    virtual std::chrono::steady_clock::time_point due() const = 0;
    // The next part; empty when the stream ends.
    virtual std::string nextPart() = 0;
};

struct Reply {
    int status = 200;
    std::string body;
    std::string type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    bool events = false;  // GET /api/events: the server streams the events after this reply
    // GET /api/stream.mjpg: the server sends this source's parts after this reply.
    std::shared_ptr<PartSource> parts;
};

class Api {
  public:
    static constexpr std::size_t kMaxBody = std::size_t{64} * 1024;
    // PUT /api/settings carries a whole settings document.
    static constexpr std::size_t kMaxSettingsBody = std::size_t{1024} * 1024;
    static constexpr const char* kCookie = "sensorctl_session";
    static constexpr const char* kDeviceCookie = "sensorctl_device";

    // `secure`: served over TLS (the cookie gets the Secure attribute).
    Api(Session& session, Auth& auth, Events& events, bool secure);
    ~Api();
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // From now on only requests whose Host header names this loopback listener (a loopback
    // name or address with `port`) are answered, others get 421: a page of another site that
    // a DNS answer points at 127.0.0.1 cannot use the console.
    void acceptOnlyLoopbackHosts(int port) { m_loopbackPort = port; }
    // Whether the request's Host header passes that check (the ONVIF services ask it too).
    bool hostAccepted(const httplib::Request& request) const;
    // The answer to a request that does not.
    static Reply misdirected();
    // The most body a request on this path may carry, and the answer to one that carries more.
    static std::size_t bodyLimit(const std::string& path);
    static Reply tooLarge(const std::string& path);

    // Method, path, query parameters, headers, body and peer address of the request.
    Reply handle(const httplib::Request& request);
    // The reply at once to a request that reads (the state, a page) when nothing holds the
    // device alone; nothing when the request has to wait or to work (then handle() it).
    std::optional<Reply> answerNow(const httplib::Request& request);
    const Names& names() const { return m_names; }
    // The one lock that orders every change of the device: shared by sets, switches, reads and
    // the ONVIF operations (the controller's own mutex orders those), alone for a set with
    // save, a window edit, an import and a factory reset.
    std::shared_mutex& changes() { return m_device; }

    // A snapshot address for an ONVIF client, with a fresh token (see Picture.h); "" without
    // the picture.
    std::string snapshotPath();
    // Ends every picture stream's wait: called before the server stops.
    void stopStreams();

  private:
    struct Route;
    struct Call;
    static const std::vector<Route>& routes();
    // m_device shared for a handler (already shared by answerNow on this thread: left as is).
    std::shared_lock<std::shared_mutex> sharedDevice();
    Reply dispatch(const Route& route, Call& call);

    // Why a login request is refused before its password is looked at, or "".
    std::string loginRefusal(const httplib::Request& request) const;
    Reply login(Call& call);
    Reply logout(Call& call);
    Reply sessionInfo(Call& call);
    Reply status(Call& call);
    Reply style(Call& call);
    Reply getParameters(Call& call);
    Reply setParameters(Call& call);
    Reply scheme(Call& call);
    Reply mode(Call& call);
    Reply flush(Call& call);
    Reply restore(Call& call);
    Reply reload(Call& call);
    Reply reset(Call& call);
    Reply window(Call& call);
    Reply getSettings(Call& call);
    Reply putSettings(Call& call);
    Reply events(Call& call);
    Reply simClock(Call& call);
    Reply simDayNight(Call& call);
    Reply ping(Call& call);
    Reply pictureSnapshot(Call& call);
    bool tokenValid(const httplib::Request& request);
    Reply pictureStream(Call& call);

    static bool asText(const nlohmann::json& value, std::string& text);
    // A key given as a number or a name, known to the map or the parameter sets.
    bool parseKey(const nlohmann::json& value, u32& key, std::string& why);
    // The one check of a pair before it is set: sensorctl's own (ParameterCheck, as `set`).
    bool checkPair(const nlohmann::json& key, const nlohmann::json& value, KeyVal& pair,
                   std::string& why);
    // The limits of the dynamic style, read again after a factory reset.
    void refreshStyle();
    Reply setAndSave(std::vector<KeyVal>& pairs);  // under m_device alone
    Reply ispRefused(int result) const;
    // A window edit of the scheme in force, or of another one (its cached set only); 0 or the
    // failure code. Under m_device alone.
    int windowInForce(unsigned start, unsigned end, bool save);
    int windowInCache(int scheme, unsigned start, unsigned end, bool save);

    Session& m_session;
    Auth& m_auth;
    Events& m_events;
    bool m_secure;
    int m_loopbackPort = 0;  // 0: any Host header
    Names m_names;
    // Exclusive for a factory reset (it re-makes the controller's arrays and map that the
    // checks and readers walk) and for a window edit (a sequence of host operations); shared
    // by every other request, which the controller's own mutex orders.
    std::shared_mutex m_device;
    std::unique_ptr<ParameterCheck> m_check;  // under m_device

    SetQueue m_sets;  // the plain sets, applied one after the other

    // The snapshot tokens and the stream slots.
    struct PictureState;
    std::unique_ptr<PictureState> m_picture;
};

// Whether `host` (a --listen address) is a loopback name or address.
bool loopbackAddress(const std::string& host);
// Whether a Host header names a loopback listener on `port` (the port may be left out when it
// is the scheme's default).
bool loopbackHost(const std::string& header, int port, bool secure);

// An error reply: {"error": "<message>"} and the status.
Reply errorReply(int status, const std::string& message);
// The headers every answer of the console carries (content policy, no sniffing, no framing).
void addSecurityHeaders(Reply& reply);

}  // namespace sensorctl::serve
