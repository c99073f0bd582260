#include "Transport.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "../Text.h"
#include "Events.h"
#include "Lane.h"

namespace sensorctl::serve {

namespace {

using Clock = std::chrono::steady_clock;

// Socket threads: one per processor (the quick requests run on them), at least two.
int socketThreads() {
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 16u));
}
constexpr int kWorkers = 32;
constexpr std::size_t kQueued = 4096;  // requests waiting for a worker
// The login lane holds every check that waits for the ceiling on password checks.
constexpr int kSlowWorkers = 32;
static_assert(CheckCeiling::kClasses * CheckCeiling::kQueue < kSlowWorkers,
              "a login waiting for the password-check ceiling never holds the last thread");
constexpr std::size_t kSlowQueued = 256;
constexpr std::size_t kHeaderMemory =
    std::size_t{64} * 1024;                     // request line and headers of one request
constexpr std::chrono::milliseconds kTick{50};  // the watcher's and the streams' period

// One connection as the deadlines and the per-address cap see it.
enum class Phase { headers, body, busy };
struct Watched {
    int fd = -1;
    Phase phase = Phase::headers;
    bool kept = false;     // a kept-alive connection waiting for its next request
    bool closing = false;  // shut down; the socket threads close it next
    Clock::time_point since;
    std::string address;
};

// Which connection of an address over its cap gives way first: a kept-alive one waiting for
// its next request, then one still sending its headers, then one sending its body; the
// oldest first within each. A connection whose request is being handled or answered never
// does. Lower is sooner; none for a connection that does not give way.
std::optional<int> yieldOrder(const Watched& w) {
    if (w.closing || w.fd < 0 || w.phase == Phase::busy) return std::nullopt;
    if (w.phase == Phase::body) return 2;
    return w.kept ? 0 : 1;
}

// One request while MHD reads it.
struct Incoming {
    httplib::Request request;
    std::size_t limit = 0;
    bool large = false;       // holds one of the large-body places
    bool answered = false;    // refused before its body was read whole
    bool discarding = false;  // over its limit: read to the end and dropped, then refused
    std::size_t received = 0;
};

// A body over its limit is still read (and dropped) so that the client gets to read the
// refusal, unless it is far over.
constexpr std::size_t kDiscardFactor = 4;

// One event stream, shared by its response and the thread that wakes it.
struct Stream {
    MHD_Connection* connection = nullptr;
    Events* events = nullptr;
    const std::atomic<bool>* stopping = nullptr;
    std::chrono::milliseconds heartbeat{};
    std::uint64_t after = 0;
    std::string pending;
    Clock::time_point written;
    std::atomic<bool> suspended{false};
    std::atomic<bool> done{false};  // ended: it asks for no more waking
};

// One stream of parts (the picture), shared by its response, the framer and the workers. The
// connection is suspended between parts: from the moment the last one is handed out until the
// next one is made, which a worker does once it came due.
struct PartStream {
    MHD_Connection* connection = nullptr;
    int fd = -1;
    std::shared_ptr<PartSource> source;
    std::mutex mutex;  // the fields below
    std::string part;
    std::size_t sent = 0;
    Clock::time_point progress;  // when the socket last took bytes or a part was made
    bool waiting = false;        // suspended until the next part is made
    bool ended = false;          // the source has no more
};

// A stream client that takes no data for this long is dropped.
constexpr std::chrono::seconds kPartStall{5};
constexpr std::size_t kPartBlock = std::size_t{64} * 1024;  // a part is handed out in these

MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<httplib::Headers*>(cls)->emplace(key, value != nullptr ? value : "");
    return MHD_YES;
}

MHD_Result collectParam(void* cls, MHD_ValueKind, const char* key, const char* value) {
    static_cast<httplib::Params*>(cls)->emplace(key, value != nullptr ? value : "");
    return MHD_YES;
}

std::string peerAddress(MHD_Connection* connection) {
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    if (info == nullptr || info->client_addr == nullptr) return "";
    char text[INET6_ADDRSTRLEN] = {};
    const sockaddr* address = info->client_addr;
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
    } else if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
    }
    return text;
}

ssize_t readStream(void* cls, std::uint64_t, char* buffer, std::size_t max) {
    Stream& s = **static_cast<std::shared_ptr<Stream>*>(cls);
    if (s.stopping->load()) {
        s.done = true;
        return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const Clock::time_point now = Clock::now();
    if (s.pending.empty()) {
        for (const Event& event : s.events->wait(s.after, 0)) {
            s.pending += "id: " + std::to_string(event.id) + "\nevent: " + event.type +
                         "\ndata: " + event.data + "\n\n";
            s.after = event.id;
        }
        // A quiet stream is written now and then: a closed tab is found by the failed write.
        if (s.pending.empty() && now - s.written >= s.heartbeat) s.pending = ": still here\n\n";
    }
    if (s.pending.empty()) {
        // Nothing to say: the connection waits until the streams' thread wakes it. The flag
        // follows the suspension, so that thread never wakes a connection not yet suspended.
        MHD_suspend_connection(s.connection);
        s.suspended = true;
        return 0;
    }
    const std::size_t size = std::min(max, s.pending.size());
    std::copy_n(s.pending.data(), size, buffer);
    s.pending.erase(0, size);
    s.written = now;
    return static_cast<ssize_t>(size);
}

// A listening socket on host:port; -1 with the reason.
int listenOn(const std::string& host, int port, int& family, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
        error != 0) {
        why = gai_strerror(error);
        return -1;
    }
    int fd = -1;
    for (const addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) continue;
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (a->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 1024) != 0) {
            why = std::strerror(errno);
            close(fd);
            fd = -1;
            continue;
        }
        family = a->ai_family;
    }
    freeaddrinfo(found);
    return fd;
}

int boundPort(int fd) {
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return -1;
    if (address.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
}

// The connections the file limit allows, the limit raised as far as the system lets.
unsigned connectionRoom(unsigned wanted) {
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) != 0) return std::min(wanted, 900u);
    const rlim_t need = static_cast<rlim_t>(wanted) + 128;
    if (files.rlim_cur < need && files.rlim_cur != RLIM_INFINITY) {
        files.rlim_cur = files.rlim_max == RLIM_INFINITY ? need : std::min(need, files.rlim_max);
        setrlimit(RLIMIT_NOFILE, &files);
        getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= need) return wanted;
    return files.rlim_cur > 256 ? static_cast<unsigned>(files.rlim_cur - 128) : 128;
}

}  // namespace

struct Transport::Impl {
    Impl(Routes r, Events& e, TransportLimits l) : routes(std::move(r)), events(e), limits(l) {}

    // MHD's callbacks.
    static MHD_Result access(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char* version, const char* data,
                             std::size_t* size, void** state);
    static void completed(void* self, MHD_Connection* connection, void** state,
                          MHD_RequestTerminationCode code);
    static void connected(void* self, MHD_Connection* connection, void** socket,
                          MHD_ConnectionNotificationCode code);
    static void streamEnded(void* cls);
    static ssize_t readParts(void* cls, std::uint64_t, char* buffer, std::size_t max);
    static void partsEnded(void* cls);

    MHD_Result begin(MHD_Connection* connection, const char* url, const char* method, Incoming& in);
    MHD_Result receive(MHD_Connection* connection, const char* data, std::size_t size,
                       Incoming& in);
    MHD_Result dispatch(MHD_Connection* connection, Incoming& in);
    void respond(MHD_Connection* connection, const Reply& reply, const httplib::Request& request);
    void refuse(MHD_Connection* connection, Incoming& in, const Reply& reply);
    void stream(MHD_Connection* connection, const Reply& reply, const httplib::Request& request);
    void streamParts(MHD_Connection* connection, const Reply& reply);
    bool awaitPart(const std::shared_ptr<PartStream>& s);  // false: the server is stopping
    void makePart(const std::shared_ptr<PartStream>& s);
    void frame();  // the framer: hands the parts that came due to the workers
    void setPhase(MHD_Connection* connection, Phase phase, bool kept = false);
    void makeRoom(MHD_Connection* newcomer, const std::string& address);
    void close(Watched& w);  // under `mutex`
    void watch();            // closes connections past their deadlines
    void wakeStreams();      // lets every waiting event stream look for news
    void run(void (Impl::*tick)());

    Routes routes;
    Events& events;
    TransportLimits limits;
    MHD_Daemon* daemon = nullptr;
    int listen = -1;
    int family = AF_INET;
    std::atomic<bool> stopping{false};
    std::atomic<unsigned> large{0};
    std::atomic<int> busy{0};  // requests suspended while a worker handles them
    Lane work{kWorkers, kQueued};
    Lane slow{kSlowWorkers, kSlowQueued};

    std::mutex mutex;
    std::condition_variable ending;
    bool ended = false;
    std::unordered_map<MHD_Connection*, Watched> watched;
    std::unordered_map<std::string, unsigned> perAddress;  // open, not closing, by address
    std::vector<std::shared_ptr<Stream>> streams;
    std::thread watcher;
    std::thread streamer;

    // The part streams waiting for their next part, by when it is due; the framer's.
    std::mutex partMutex;
    std::condition_variable partWake;
    bool partsEnding = false;
    std::multimap<Clock::time_point, std::shared_ptr<PartStream>> due;
    std::vector<std::weak_ptr<PartStream>> partStreams;  // for the stall check, under `mutex`
    std::thread framer;
};

MHD_Result Transport::Impl::access(void* self, MHD_Connection* connection, const char* url,
                                   const char* method, const char*, const char* data,
                                   std::size_t* size, void** state) {
    Impl& t = *static_cast<Impl*>(self);
    auto* in = static_cast<Incoming*>(*state);
    if (in == nullptr) {
        in = new Incoming;  // NOLINT(cppcoreguidelines-owning-memory): freed by completed()
        *state = in;
        return t.begin(connection, url, method, *in);
    }
    if (*size != 0) {
        const std::size_t given = *size;
        *size = 0;
        return in->answered ? MHD_YES : t.receive(connection, data, given, *in);
    }
    if (in->answered) return MHD_YES;
    if (in->discarding) {
        t.refuse(connection, *in, t.routes.tooLarge(in->request.path));
        return MHD_YES;
    }
    return t.dispatch(connection, *in);
}

void Transport::Impl::completed(void* self, MHD_Connection* connection, void** state,
                                MHD_RequestTerminationCode) {
    Impl& t = *static_cast<Impl*>(self);
    auto* in = static_cast<Incoming*>(*state);
    if (in != nullptr && in->large) --t.large;
    delete in;  // NOLINT(cppcoreguidelines-owning-memory): made by access()
    *state = nullptr;
    t.setPhase(connection, Phase::headers, true);
}

void Transport::Impl::connected(void* self, MHD_Connection* connection, void**,
                                MHD_ConnectionNotificationCode code) {
    Impl& t = *static_cast<Impl*>(self);
    std::lock_guard<std::mutex> lock(t.mutex);
    if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
        const auto found = t.watched.find(connection);
        if (found == t.watched.end()) return;
        if (!found->second.closing) {
            const auto count = t.perAddress.find(found->second.address);
            if (count != t.perAddress.end() && --count->second == 0) t.perAddress.erase(count);
        }
        t.watched.erase(found);
        return;
    }
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    Watched& w = t.watched[connection];
    w = {info != nullptr ? info->connect_fd : -1,
         Phase::headers,
         false,
         false,
         Clock::now(),
         peerAddress(connection)};
    if (++t.perAddress[w.address] > t.limits.perAddress) t.makeRoom(connection, w.address);
}

// An address over its cap: one of its connections that can give way is closed, else the
// newcomer. A client that shares its address with someone holding connections open (everyone
// behind one tunnel is 127.0.0.1) still gets its fresh connection answered.
void Transport::Impl::makeRoom(MHD_Connection* newcomer, const std::string& address) {
    Watched* victim = nullptr;
    std::pair<int, Clock::time_point> best;
    for (auto& [connection, w] : watched) {
        if (connection == newcomer || w.address != address) continue;
        const std::optional<int> order = yieldOrder(w);
        if (!order) continue;
        const std::pair<int, Clock::time_point> rank{*order, w.since};
        if (victim == nullptr || rank < best) {
            victim = &w;
            best = rank;
        }
    }
    close(victim != nullptr ? *victim : watched[newcomer]);
}

void Transport::Impl::close(Watched& w) {
    if (w.closing) return;
    // The socket threads see the connection end and clean it up.
    if (w.fd >= 0) shutdown(w.fd, SHUT_RDWR);
    w.closing = true;
    const auto count = perAddress.find(w.address);
    if (count != perAddress.end() && --count->second == 0) perAddress.erase(count);
}

void Transport::Impl::setPhase(MHD_Connection* connection, Phase phase, bool kept) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = watched.find(connection);
    if (found == watched.end()) return;
    found->second.phase = phase;
    found->second.kept = kept;
    found->second.since = Clock::now();
}

MHD_Result Transport::Impl::begin(MHD_Connection* connection, const char* url, const char* method,
                                  Incoming& in) {
    setPhase(connection, Phase::body);
    httplib::Request& request = in.request;
    request.method = method;
    request.path = url;
    request.remote_addr = peerAddress(connection);
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect, &request.headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collectParam, &request.params);
    in.limit = routes.bodyLimit(request.path);
    // A declared length far over the limit is refused before any of the body is read.
    int declared = 0;
    const std::string length = request.get_header_value("Content-Length");
    if (!length.empty() && (!parseInt(length, declared) || declared < 0 ||
                            static_cast<std::size_t>(declared) > kDiscardFactor * in.limit)) {
        refuse(connection, in, routes.tooLarge(request.path));
        return MHD_YES;
    }
    in.discarding = static_cast<std::size_t>(declared) > in.limit;
    if (static_cast<std::size_t>(declared) > limits.largeBody) {
        return receive(connection, nullptr, 0, in);
    }
    return MHD_YES;
}

MHD_Result Transport::Impl::receive(MHD_Connection* connection, const char* data, std::size_t size,
                                    Incoming& in) {
    std::string& body = in.request.body;
    in.received += size;
    if (in.received > kDiscardFactor * in.limit) {
        refuse(connection, in, routes.tooLarge(in.request.path));
        return MHD_YES;
    }
    if (in.discarding || body.size() + size > in.limit) {
        in.discarding = true;
        std::string().swap(body);
        return MHD_YES;
    }
    const int declared = std::atoi(in.request.get_header_value("Content-Length").c_str());
    if (!in.large &&
        std::max(body.size() + size, static_cast<std::size_t>(declared)) > limits.largeBody) {
        // Few large bodies at once: each may become a large document in memory.
        if (large.fetch_add(1) >= limits.largeInFlight) {
            --large;
            Reply busyReply = errorReply(503, "too many large requests at once; try again");
            busyReply.headers.emplace_back("Retry-After", "1");
            refuse(connection, in, busyReply);
            return MHD_YES;
        }
        in.large = true;
    }
    body.append(data != nullptr ? data : "", size);
    return MHD_YES;
}

void Transport::Impl::refuse(MHD_Connection* connection, Incoming& in, const Reply& reply) {
    in.answered = true;
    Reply secured = reply;
    addSecurityHeaders(secured);
    respond(connection, secured, in.request);
}

MHD_Result Transport::Impl::dispatch(MHD_Connection* connection, Incoming& in) {
    in.answered = true;
    if (routes.now) {
        if (const std::optional<Reply> reply = routes.now(in.request)) {
            respond(connection, *reply, in.request);
            return MHD_YES;
        }
    }
    setPhase(connection, Phase::busy);
    MHD_suspend_connection(connection);
    ++busy;
    const httplib::Request* request = &in.request;
    const auto job = [this, connection, request] {
        respond(connection, routes.answer(*request), *request);
        MHD_resume_connection(connection);
        --busy;
    };
    Lane& lane = routes.slow(request->path) ? slow : work;
    if (!lane.post(job)) {
        Reply full = errorReply(503, "the server is busy; try again");
        full.headers.emplace_back("Retry-After", "1");
        addSecurityHeaders(full);
        respond(connection, full, *request);
        MHD_resume_connection(connection);
        --busy;
    }
    return MHD_YES;
}

void Transport::Impl::respond(MHD_Connection* connection, const Reply& reply,
                              const httplib::Request& request) {
    if (reply.events && reply.status == 200) {
        stream(connection, reply, request);
        return;
    }
    if (reply.parts && reply.status == 200) {
        streamParts(connection, reply);
        return;
    }
    MHD_Response* response = MHD_create_response_from_buffer(
        reply.body.size(), const_cast<char*>(reply.body.data()), MHD_RESPMEM_MUST_COPY);
    for (const auto& [name, value] : reply.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.type.c_str());
    MHD_queue_response(connection, static_cast<unsigned>(reply.status), response);
    MHD_destroy_response(response);
}

// The events after the last one the client saw (Last-Event-ID) or, for a new client, those
// from now on.
void Transport::Impl::stream(MHD_Connection* connection, const Reply& reply,
                             const httplib::Request& request) {
    auto s = std::make_shared<Stream>();
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (streams.size() >= limits.streams) {
            s.reset();
        } else {
            streams.push_back(s);
        }
    }
    if (!s) {
        Reply full = errorReply(503, "too many event streams; close one");
        addSecurityHeaders(full);
        respond(connection, full, request);
        return;
    }
    s->connection = connection;
    s->events = &events;
    s->stopping = &stopping;
    s->heartbeat = limits.heartbeat;
    s->after = events.lastId();
    s->written = Clock::now();
    int lastId = 0;
    if (parseInt(request.get_header_value("Last-Event-ID"), lastId) && lastId >= 0 &&
        static_cast<std::uint64_t>(lastId) <= s->after) {
        s->after = static_cast<std::uint64_t>(lastId);
    }
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): freed by streamEnded
    auto* holder = new std::shared_ptr<Stream>(s);
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, readStream, holder, streamEnded);
    for (const auto& [name, value] : reply.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, "text/event-stream");
    MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
}

// The response is done with the stream: the streams' thread lets go of it next.
void Transport::Impl::streamEnded(void* cls) {
    delete static_cast<std::shared_ptr<Stream>*>(cls);  // NOLINT: made by stream()
}

void Transport::Impl::streamParts(MHD_Connection* connection, const Reply& reply) {
    auto s = std::make_shared<PartStream>();
    s->connection = connection;
    const MHD_ConnectionInfo* info =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    s->fd = info != nullptr ? info->connect_fd : -1;
    s->source = reply.parts;
    s->progress = Clock::now();
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::erase_if(partStreams, [](const std::weak_ptr<PartStream>& p) { return p.expired(); });
        partStreams.push_back(s);
    }
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): freed by partsEnded
    auto* holder = new std::pair<Impl*, std::shared_ptr<PartStream>>(this, s);
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, kPartBlock,
                                                               readParts, holder, partsEnded);
    for (const auto& [name, value] : reply.headers) {
        MHD_add_response_header(response, name.c_str(), value.c_str());
    }
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, reply.type.c_str());
    MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
}

// On a socket thread: the rest of the part, or the connection suspended until the next one
// is made.
ssize_t Transport::Impl::readParts(void* cls, std::uint64_t, char* buffer, std::size_t max) {
    auto& [t, s] = *static_cast<std::pair<Impl*, std::shared_ptr<PartStream>>*>(cls);
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        if (s->ended || t->stopping.load()) return MHD_CONTENT_READER_END_OF_STREAM;
        s->progress = Clock::now();
        if (s->sent < s->part.size()) {
            const std::size_t size = std::min(max, s->part.size() - s->sent);
            std::copy_n(s->part.data() + s->sent, size, buffer);
            s->sent += size;
            return static_cast<ssize_t>(size);
        }
    }
    return t->awaitPart(s) ? 0 : MHD_CONTENT_READER_END_OF_STREAM;
}

bool Transport::Impl::awaitPart(const std::shared_ptr<PartStream>& s) {
    // Under the framer's mutex, so the framer cannot have ended between the check and the
    // suspension: every suspended stream is resumed.
    std::lock_guard<std::mutex> lock(partMutex);
    if (partsEnding) return false;
    {
        std::lock_guard<std::mutex> waiting(s->mutex);
        s->waiting = true;
    }
    ++busy;
    MHD_suspend_connection(s->connection);
    due.emplace(s->source->due(), s);
    partWake.notify_one();
    return true;
}

// On a worker: the part of now, then the connection resumed to send it.
void Transport::Impl::makePart(const std::shared_ptr<PartStream>& s) {
    std::string part = stopping.load() ? std::string() : s->source->nextPart();
    {
        std::lock_guard<std::mutex> lock(s->mutex);
        s->ended = part.empty();
        s->part = std::move(part);
        s->sent = 0;
        s->progress = Clock::now();
        s->waiting = false;
    }
    MHD_resume_connection(s->connection);
    --busy;
}

void Transport::Impl::frame() {
    std::unique_lock<std::mutex> lock(partMutex);
    while (!partsEnding) {
        if (due.empty()) {
            partWake.wait(lock);
            continue;
        }
        const Clock::time_point next = due.begin()->first;
        if (!stopping.load() && Clock::now() < next) {
            partWake.wait_until(lock, next);
            continue;
        }
        std::shared_ptr<PartStream> s = due.begin()->second;
        due.erase(due.begin());
        lock.unlock();
        // A full queue: the stream tries again a tick later.
        if (!work.post([this, s] { makePart(s); })) {
            lock.lock();
            due.emplace(Clock::now() + kTick, s);
            continue;
        }
        lock.lock();
    }
    // Stopping: the streams still waiting end at once.
    for (auto& [when, s] : due) {
        {
            std::lock_guard<std::mutex> ended(s->mutex);
            s->ended = true;
            s->waiting = false;
        }
        MHD_resume_connection(s->connection);
        --busy;
    }
    due.clear();
}

void Transport::Impl::partsEnded(void* cls) {
    delete static_cast<std::pair<Impl*, std::shared_ptr<PartStream>>*>(cls);  // NOLINT: streamParts
}

void Transport::Impl::wakeStreams() {
    std::vector<std::shared_ptr<Stream>> waiting;
    {
        std::lock_guard<std::mutex> lock(mutex);
        // A stream that ended, or whose response is gone (held by this list only), is let go.
        std::erase_if(streams, [](const std::shared_ptr<Stream>& s) {
            return s->done.load() || s.use_count() == 1;
        });
        waiting = streams;
    }
    for (const auto& s : waiting) {
        if (s->suspended.exchange(false)) MHD_resume_connection(s->connection);
    }
}

void Transport::Impl::watch() {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::pair<Clock::time_point, Watched*>> idle;
    for (auto& [connection, w] : watched) {
        if (w.phase == Phase::busy || w.fd < 0 || w.closing) continue;
        const auto limit = w.phase == Phase::body ? limits.body
                           : w.kept               ? limits.keptIdle
                                                  : limits.headers;
        if (now - w.since > limit) {
            close(w);
        } else if (w.kept && w.phase == Phase::headers) {
            idle.emplace_back(w.since, &w);
        }
    }
    // A part stream whose client took nothing for a while (its connection not suspended, the
    // socket full) is dropped.
    for (const std::weak_ptr<PartStream>& weak : partStreams) {
        const std::shared_ptr<PartStream> s = weak.lock();
        if (!s || s->fd < 0) continue;
        std::lock_guard<std::mutex> part(s->mutex);
        if (!s->ended && !s->waiting && now - s->progress > kPartStall) {
            shutdown(s->fd, SHUT_RDWR);
            s->ended = true;
        }
    }
    // Kept-alive connections give way when new ones need the room.
    const std::size_t room = limits.connections * 3 / 4;
    if (watched.size() <= room) return;
    std::sort(idle.begin(), idle.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < idle.size() && i < watched.size() - room; ++i) {
        close(*idle[i].second);
    }
}

void Transport::Impl::run(void (Impl::*tick)()) {
    std::unique_lock<std::mutex> lock(mutex);
    while (!ending.wait_for(lock, kTick, [this] { return ended; })) {
        lock.unlock();
        (this->*tick)();
        lock.lock();
    }
}

Transport::Transport(Routes routes, Events& events, TransportLimits limits)
    : m_impl(std::make_unique<Impl>(std::move(routes), events, limits)) {}

Transport::~Transport() {
    stop();
}

bool Transport::listen(const std::string& host, int port, std::string& why) {
    Impl& t = *m_impl;
    t.listen = listenOn(host, port, t.family, why);
    if (t.listen < 0) return false;
    m_port = boundPort(t.listen);
    return true;
}

bool Transport::start(const std::string& certificate, const std::string& key, std::string& why) {
    Impl& t = *m_impl;
    const int family = t.family;
    t.limits.connections = connectionRoom(t.limits.connections);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME;
    if (family == AF_INET6) flags |= MHD_USE_IPv6;
    if (!certificate.empty()) flags |= MHD_USE_TLS;
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_LISTEN_SOCKET, t.listen, nullptr},
        {MHD_OPTION_THREAD_POOL_SIZE, socketThreads(), nullptr},
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(t.limits.connections), nullptr},
        // A backstop behind the watcher's deadlines.
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(t.limits.body.count() * 2), nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(kHeaderMemory), nullptr},
        {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::completed), &t},
        {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::connected), &t},
    };
    if (!certificate.empty()) {
        options.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(certificate.c_str())});
        options.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(key.c_str())});
    }
    options.push_back({MHD_OPTION_END, 0, nullptr});
    t.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::access, &t, MHD_OPTION_ARRAY,
                                options.data(), MHD_OPTION_END);
    if (t.daemon == nullptr) {
        why = certificate.empty() ? "the HTTP server did not start"
                                  : "the HTTP server did not start with this certificate and key";
        close(t.listen);
        t.listen = -1;
        return false;
    }
    t.watcher = std::thread([&t] { t.run(&Impl::watch); });
    t.streamer = std::thread([&t] { t.run(&Impl::wakeStreams); });
    t.framer = std::thread([&t] { t.frame(); });
    return true;
}

void Transport::stop() {
    Impl& t = *m_impl;
    if (t.daemon == nullptr) {
        if (t.listen >= 0) close(t.listen);
        t.listen = -1;
        return;
    }
    t.stopping = true;
    MHD_quiesce_daemon(t.daemon);
    {
        // The framer, whether it saw the flag or already waits, ends the waiting streams now.
        const std::lock_guard<std::mutex> lock(t.partMutex);
    }
    t.partWake.notify_all();
    // The requests being handled finish and answer; the event streams end. No connection may
    // stay suspended when the daemon stops.
    for (int i = 0; i < 600; ++i) {
        t.wakeStreams();
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.busy.load() == 0 && t.streams.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        t.ended = true;
    }
    t.ending.notify_all();
    t.watcher.join();
    t.streamer.join();
    {
        std::lock_guard<std::mutex> lock(t.partMutex);
        t.partsEnding = true;
    }
    t.partWake.notify_all();
    t.framer.join();
    t.work.stop();
    t.slow.stop();
    MHD_stop_daemon(t.daemon);
    t.daemon = nullptr;
    close(t.listen);
    t.listen = -1;
}

}  // namespace sensorctl::serve
