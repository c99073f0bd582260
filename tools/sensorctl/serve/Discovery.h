// WS-Discovery on the network of the listen address: Hello when started, Bye when stopped, and
// the answers to Probe and Resolve, on the multicast group 239.255.255.250 port 3702 joined on
// the listen address's interface only. Only datagrams that arrived on that interface, addressed
// to the group or to the listen address, are answered: a probe from another network, or sent to
// another of the machine's addresses, is not. A thread of its own; off unless serve has
// --discovery.
#pragma once
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "DiscoveryMessages.h"

namespace sensorctl::serve {

class Discovery {
  public:
    static constexpr int kPort = 3702;
    static constexpr const char* kGroup = "239.255.255.250";

    explicit Discovery(onvif::DiscoveryMessages messages);
    ~Discovery();
    Discovery(const Discovery&) = delete;
    Discovery& operator=(const Discovery&) = delete;

    // Joins the group on the interface that has `address` (an IPv4 address of one interface),
    // says Hello and starts answering; false with the reason.
    bool start(const std::string& address, std::string& why);
    // Says Bye and stops.
    void stop();

  private:
    // An answer waiting for its time.
    struct Pending {
        std::chrono::steady_clock::time_point at;
        sockaddr_in to;
        std::string message;
    };
    // At most this many answers wait; more probes in that time go unanswered.
    static constexpr std::size_t kMaxPending = 32;
    // The longest wait before answering a multicast probe (APP_MAX_DELAY), so that the devices of
    // a network do not all answer at the same instant.
    static constexpr std::chrono::milliseconds kMaxDelay{500};

    void run();
    // Reads one datagram and queues its answer, if it is one to answer.
    void receive();
    // Sends the answers whose time has come; how long until the next one (at most `idle`).
    std::chrono::milliseconds sendDue(std::chrono::milliseconds idle);
    void multicast(const std::string& message);
    // Whether a datagram that arrived on interface `index`, addressed to `destination` (network
    // order), is one to answer.
    bool ours(int index, std::uint32_t destination) const;

    onvif::DiscoveryMessages m_messages;
    int m_socket = -1;
    std::uint32_t m_address = 0;  // the listen address, network order
    int m_interface = 0;          // the index of its interface
    std::atomic<bool> m_stop{false};
    std::vector<Pending> m_pending;  // the thread's own
    std::minstd_rand m_random{std::random_device{}()};
    std::thread m_thread;
};

}  // namespace sensorctl::serve
