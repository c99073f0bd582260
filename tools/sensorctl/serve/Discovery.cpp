#include "Discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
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

// The index of the interface that has the IPv4 address `local`; 0 when none has it.
int interfaceOf(in_addr local) {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return 0;
    int index = 0;
    for (const ifaddrs* i = all; i != nullptr && index == 0; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        sockaddr_in address{};
        std::memcpy(&address, i->ifa_addr, sizeof address);
        if (address.sin_addr.s_addr == local.s_addr) {
            index = static_cast<int>(if_nametoindex(i->ifa_name));
        }
    }
    freeifaddrs(all);
    return index;
}

template <typename T>
bool setOption(int socket, int level, int name, const T& value) {
    return setsockopt(socket, level, name, &value, sizeof value) == 0;
}

// The socket on port 3702, in the group on interface `index` only, multicasting from `local`
// within the link (TTL 1) and hearing the machine's own probes; -1 on failure (errno says why).
int groupSocket(in_addr local, int index) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(Discovery::kPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreqn membership{};
    inet_pton(AF_INET, Discovery::kGroup, &membership.imr_multiaddr);
    membership.imr_address = local;
    membership.imr_ifindex = index;
    ip_mreqn from{};
    from.imr_address = local;
    from.imr_ifindex = index;
    const int one = 1;
    const int zero = 0;
    const unsigned char hops = 1;
    const unsigned char loop = 1;
    // Without IP_MULTICAST_ALL the socket would also hear the group on every interface where
    // another socket of the machine joined it.
    if (!setOption(s, SOL_SOCKET, SO_REUSEADDR, one) ||
        bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0 ||
        !setOption(s, IPPROTO_IP, IP_MULTICAST_ALL, zero) ||
        !setOption(s, IPPROTO_IP, IP_PKTINFO, one) ||
        !setOption(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, membership) ||
        !setOption(s, IPPROTO_IP, IP_MULTICAST_IF, from) ||
        !setOption(s, IPPROTO_IP, IP_MULTICAST_TTL, hops) ||
        !setOption(s, IPPROTO_IP, IP_MULTICAST_LOOP, loop)) {
        const int error = errno;
        close(s);
        errno = error;
        return -1;
    }
    return s;
}

// The arrival interface and destination address of a received datagram, from IP_PKTINFO.
bool arrival(msghdr& message, int& index, std::uint32_t& destination) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
            in_pktinfo info{};
            std::memcpy(&info, CMSG_DATA(c), sizeof info);
            index = info.ipi_ifindex;
            destination = info.ipi_addr.s_addr;
            return true;
        }
    }
    return false;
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
    const int index = interfaceOf(local);
    if (index == 0) {
        why = "discovery needs the listen address of one interface; no interface has " + address;
        return false;
    }
    m_socket = groupSocket(local, index);
    if (m_socket < 0) {
        why = std::string("discovery: ") + std::strerror(errno);
        return false;
    }
    m_address = local.s_addr;
    m_interface = index;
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

bool Discovery::ours(int index, std::uint32_t destination) const {
    return index == m_interface &&
           (destination == m_address || destination == group().sin_addr.s_addr);
}

// Each Probe or Resolve is answered to its sender, unicast, as WS-Discovery asks: one that came
// to the group after a random wait of up to kMaxDelay, a directed one at once.
void Discovery::run() {
    const std::chrono::milliseconds idle{kPollMs};
    while (!m_stop) {
        pollfd p{m_socket, POLLIN, 0};
        const auto wait = sendDue(idle);
        if (poll(&p, 1, static_cast<int>(wait.count())) > 0) receive();
    }
}

void Discovery::receive() {
    std::vector<char> buffer(onvif::DiscoveryMessages::kMaxDatagram + 1);
    std::vector<char> control(CMSG_SPACE(sizeof(in_pktinfo)) + 64);
    sockaddr_in from{};
    iovec data{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    const ssize_t n = recvmsg(m_socket, &message, 0);
    int index = 0;
    std::uint32_t destination = 0;
    if (n <= 0 || static_cast<std::size_t>(n) > onvif::DiscoveryMessages::kMaxDatagram ||
        !arrival(message, index, destination) || !ours(index, destination) ||
        m_pending.size() >= kMaxPending) {
        return;
    }
    auto reply = m_messages.answer(std::string(buffer.data(), static_cast<std::size_t>(n)));
    if (!reply) return;
    std::chrono::milliseconds delay{0};
    if (destination == group().sin_addr.s_addr) {
        delay = std::chrono::milliseconds(
            std::uniform_int_distribution<long>(0, kMaxDelay.count())(m_random));
    }
    m_pending.push_back({std::chrono::steady_clock::now() + delay, from, std::move(*reply)});
}

std::chrono::milliseconds Discovery::sendDue(std::chrono::milliseconds idle) {
    const auto now = std::chrono::steady_clock::now();
    auto next = now + idle;
    std::erase_if(m_pending, [&](const Pending& p) {
        if (p.at > now) {
            next = std::min(next, p.at);
            return false;
        }
        sendto(m_socket, p.message.data(), p.message.size(), 0,
               reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
        return true;
    });
    return std::chrono::ceil<std::chrono::milliseconds>(next - now);
}

}  // namespace sensorctl::serve
