// The HTTP transport of sensorctl serve on GNU libmicrohttpd: a few event-driven socket
// threads (epoll) carry every connection; a request's work runs on a lane of worker threads
// while its connection waits suspended. Deadlines for a request's headers and for its body, a
// cap of connections per address (a new one is answered: an idle one of that address gives
// way), kept-alive connections closed when idle or when new ones need the room, a bound on
// large bodies in flight, and the event streams with a heartbeat.
#pragma once
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Api.h"

namespace sensorctl::serve {

class Events;

// What the server does with a request, as the transport asks it.
struct Routes {
    // The reply to a whole request (runs on a worker thread).
    std::function<Reply(const httplib::Request&)> answer;
    // The reply at once, on the socket thread, to a request that needs no waiting; nothing
    // for one that goes to the workers.
    std::function<std::optional<Reply>(const httplib::Request&)> now;
    // The most body a request on this path may carry, and the refusal beyond it.
    std::function<std::size_t(const std::string& path)> bodyLimit;
    std::function<Reply(const std::string& path)> tooLarge;
    // Requests that may wait long for their turn (the login's password check) run on a lane of
    // their own, so they never hold up the others.
    std::function<bool(const std::string& path)> slow;
};

struct TransportLimits {
    std::chrono::seconds headers{10};  // from the connection (or the last answer) to the headers
    std::chrono::seconds body{30};     // from the headers to the whole body
    std::chrono::seconds keptIdle{5};  // a kept-alive connection without a new request
    unsigned connections = 4096;       // at once (bounded by the process's file limit)
    unsigned perAddress = 64;          // at once from one client address: beyond it that address's
                                       // oldest connection without a request in hand gives way
    std::size_t largeBody = std::size_t{64} * 1024;  // a body above this is large
    unsigned largeInFlight = 4;                // large bodies being received or handled at once
    unsigned streams = 64;                     // event streams at once
    std::chrono::milliseconds heartbeat{750};  // a quiet event stream is written this often
};

class Transport {
  public:
    Transport(Routes routes, Events& events, TransportLimits limits = {});
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Binds host:port (0: a free port, port() tells which); false with the reason.
    bool listen(const std::string& host, int port, std::string& why);
    int port() const { return m_port; }
    // Starts serving on it; with a certificate and key (PEM texts), TLS. False with the reason.
    bool start(const std::string& certificate, const std::string& key, std::string& why);
    // Stops taking connections, lets the requests being handled finish (their answers go
    // out), ends the event streams and closes every connection.
    void stop();

    struct Impl;

  private:
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

}  // namespace sensorctl::serve
