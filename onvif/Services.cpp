#include "Services.h"

#include <array>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string_view>

#include "ISensorController.h"
#include "Operations.h"
#include "technic/QxXmlDocument.h"
#include "xml/XmlNesting.h"

namespace onvif {

using namespace soap;

namespace {

// A request of no more than 64 levels is any request of these services.
constexpr int kMaxDepth = 64;

// A Host header is used in the answered addresses only when it is a host name or address with
// an optional port; anything else could write into the documents.
std::string baseUrl(const std::string& host) {
    const bool plain = !host.empty() && host.size() <= 255 &&
                       host.find_first_not_of(
                           "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                           std::string::npos;
    return "http://" + (plain ? host : std::string("127.0.0.1"));
}

// Every operation of the services, by service.
std::array<std::span<const Row>, 5> services() {
    return {deviceOperations(), mediaOperations(), media2Operations(), imagingOperations(),
            eventOperations()};
}

bool onPath(const std::string& path, std::string_view rowPath) {
    return rowPath.ends_with('/') ? path.starts_with(rowPath) && path.size() > rowPath.size()
                                  : path == rowPath;
}

const Row* findOperation(const std::string& path, const std::string& ns, std::string_view name) {
    for (const std::span<const Row> service : services()) {
        for (const Row& r : service) {
            if (onPath(path, r.path) && ns == r.ns && name == r.name) return &r;
        }
    }
    return nullptr;
}

std::string prefixOf(const std::string& ns) {
    static constexpr std::pair<const char*, const char*> kPrefixes[] = {
        {kDeviceNs, "tds:"},   {kMediaNs, "trt:"},  {kMedia2Ns, "tr2:"},
        {kImagingNs, "timg:"}, {kEventsNs, "tev:"}, {kNotificationNs, "wsnt:"},
    };
    for (const auto& [name, prefix] : kPrefixes) {
        if (ns == name) return prefix;
    }
    return "";
}

}  // namespace

bool servicePath(const std::string& path) {
    for (const std::span<const Row> service : services()) {
        for (const Row& r : service) {
            if (onPath(path, r.path)) return true;
        }
    }
    return false;
}

std::vector<OperationName> operationNames() {
    std::vector<OperationName> names;
    for (const std::span<const Row> service : services()) {
        for (const Row& r : service) names.push_back({r.path, r.name});
    }
    return names;
}

struct Services::Call {
    const Request& request;
    const TiXmlElement* header;
    const TiXmlElement* operation;
};

Services::Services(ISensorController& controller, UsernameTokenCheck& tokens, LoginLimit limit,
                   DeviceInfo info, MediaPaths media, std::shared_mutex* changes)
    : m_controller(controller),
      m_tokens(tokens),
      m_limit(std::move(limit)),
      m_info(std::move(info)),
      m_media(std::move(media)),
      m_changes(changes),
      m_pullPoints(std::make_unique<PullPoints>()) {}

Services::~Services() = default;

Response Services::handle(const Request& request) {
    try {
        if (request.body.size() > kMaxBody) return tooLarge();
        if (xmlNestingDepth(request.body.c_str(), TIXML_ENCODING_UTF8) > kMaxDepth ||
            request.body.find('\0') != std::string::npos) {
            return faultResponse(sender("ter:WellFormed", "the request is no XML document"));
        }
        if (!withinCounts(request.body)) {
            return faultResponse(
                sender("ter:InvalidArgVal", "the request has too many elements or attributes"));
        }
        QxXmlDocument doc;
        if (!doc.LoadMem(request.body.c_str(), TIXML_ENCODING_UTF8)) {
            return faultResponse(sender("ter:WellFormed", "the request is no XML document"));
        }
        Parts parts;
        if (const std::optional<Fault> fault = checkEnvelope(doc, parts)) {
            return faultResponse(*fault);
        }
        Call call{request, parts.header, parts.operation};
        return dispatch(call);
    } catch (const std::exception& e) {
        return faultResponse(receiver("ter:Action", std::string("internal error: ") + e.what()));
    }
}

Response Services::tooLarge() {
    return faultResponse(sender("ter:InvalidArgVal", "the request is too large"));
}

// HTTP digest or a WS-Security UsernameToken, either will do. Without either the answer is a
// 401 with the digest challenges; a wrong digest is one too, a wrong token a 400 (the two
// faults ONVIF's clients tell apart).
std::optional<Response> Services::login(const Call& call) {
    const UsernameToken token = tokenOf(call.header);
    const HttpDigest digest = call.request.digest;
    if (m_limit.admits && !m_limit.admits(call.request.peer)) {
        return faultResponse(sender("ter:NotAuthorized", "too many failed logins; wait"));
    }
    if (digest == HttpDigest::ok || digest == HttpDigest::wrong) {
        if (m_limit.record) m_limit.record(call.request.peer, digest == HttpDigest::ok);
        if (digest == HttpDigest::ok) return std::nullopt;
    }
    if (digest != HttpDigest::none || !token.present) {
        Response challenge = faultResponse(sender("ter:NotAuthorized", "Sender not authorized"));
        challenge.status = 401;
        challenge.challenge = true;
        challenge.stale = digest == HttpDigest::stale;
        return challenge;
    }
    const TokenResult result = m_tokens.check(token);
    // Only a wrong user or digest is a guess; a stale time, a replay or a full replay cache
    // came from a client that knows the password.
    if (m_limit.record && (result == TokenResult::ok || result == TokenResult::refused)) {
        m_limit.record(call.request.peer, result == TokenResult::ok);
    }
    if (result == TokenResult::busy) {
        Response busy = faultResponse(
            receiver("ter:Action", "too many authenticated requests just now; retry shortly"));
        busy.status = 503;
        return busy;
    }
    if (result != TokenResult::ok) {
        return faultResponse(sender("ter:NotAuthorized", "Sender not authorized"));
    }
    return std::nullopt;
}

Response Services::dispatch(Call& call) {
    const Row* row = findOperation(call.request.path, namespaceOf(call.operation),
                                   localName(call.operation->Value()));

    // The login is checked before anything else is said about the request. An operation that
    // needs no login ignores any: a client may sign it before it has read the camera's clock.
    if (row == nullptr || !row->beforeLogin) {
        if (std::optional<Response> refused = login(call)) return *refused;
    }
    if (row == nullptr) {
        return faultResponse(
            receiver("ter:ActionNotSupported", std::string(localName(call.operation->Value())) +
                                                   " is not an operation of this service"));
    }

    // Every operation under the server's device lock, shared: an import or a factory reset
    // (which re-make the channel) does not run beside it. One that waits takes it itself.
    std::shared_lock<std::shared_mutex> device;
    if (m_changes != nullptr && !row->ownLock)
        device = std::shared_lock<std::shared_mutex>(*m_changes);
    Envelope envelope;
    TiXmlElement* answer = add(envelope.body(), prefixOf(row->ns) + row->name + "Response");
    Context context{m_controller,      m_info,
                    m_media,           *m_pullPoints,
                    m_changes,         baseUrl(call.request.host),
                    call.request.path, call.header,
                    call.operation,    answer};
    if (const std::optional<Fault> fault = row->run(context)) return faultResponse(*fault);
    return {200, envelope.text()};
}

}  // namespace onvif
