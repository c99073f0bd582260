#include "Discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace sensorctl::serve {

namespace {

constexpr int kPollMs = 200;  // how soon a stop is seen

sockaddr_in group() {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(Discovery::kPort);
    inet_pton(AF_INET, Discovery::kGroup, &to.sin_addr);
    return to;
}

}  // namespace

Discovery::Discovery(onvif::DiscoveryMessages messages) : m_messages(std::move(messages)) {}

Discovery::~Discovery() {
    stop();
}

bool Discovery::start(const std::string& address, std::string& why) {
    in_addr local{};
    if (inet_pton(AF_INET, address.c_str(), &local) != 1) {
        why = "discovery needs an IPv4 listen address, not " + address;
        return false;
    }
    m_socket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq membership{};
    inet_pton(AF_INET, kGroup, &membership.imr_multiaddr);
    membership.imr_interface = local;
    const unsigned char loop = 1;
    if (m_socket < 0 || setsockopt(m_socket, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(m_socket, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        setsockopt(m_socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0 ||
        setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_IF, &local, sizeof local) != 0 ||
        setsockopt(m_socket, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) != 0) {
        why = std::string("discovery: ") + std::strerror(errno);
        if (m_socket >= 0) close(m_socket);
        m_socket = -1;
        return false;
    }
    m_interface = address;
    multicast(m_messages.hello());
    m_thread = std::thread([this] { run(); });
    return true;
}

void Discovery::stop() {
    if (m_socket < 0) return;
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    multicast(m_messages.bye());
    close(m_socket);
    m_socket = -1;
}

void Discovery::multicast(const std::string& message) {
    const sockaddr_in to = group();
    sendto(m_socket, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&to),
           sizeof to);
}

// Each Probe or Resolve is answered to its sender, unicast, as WS-Discovery asks.
void Discovery::run() {
    std::vector<char> buffer(onvif::DiscoveryMessages::kMaxDatagram + 1);
    while (!m_stop) {
        pollfd p{m_socket, POLLIN, 0};
        if (poll(&p, 1, kPollMs) <= 0) continue;
        sockaddr_in from{};
        socklen_t size = sizeof from;
        const ssize_t n = recvfrom(m_socket, buffer.data(), buffer.size(), 0,
                                   reinterpret_cast<sockaddr*>(&from), &size);
        if (n <= 0 || static_cast<std::size_t>(n) > onvif::DiscoveryMessages::kMaxDatagram) {
            continue;
        }
        if (const auto reply =
                m_messages.answer(std::string(buffer.data(), static_cast<std::size_t>(n)))) {
            sendto(m_socket, reply->data(), reply->size(), 0,
                   reinterpret_cast<const sockaddr*>(&from), size);
        }
    }
}

}  // namespace sensorctl::serve
