// WS-Discovery on the network of the listen address: Hello when started, Bye when stopped, and
// the answers to Probe and Resolve, on the multicast group 239.255.255.250 port 3702 joined on
// the listen address's interface only. Only datagrams that arrived on that interface, addressed
// to the group or to the listen address, are answered: a probe from another network, or sent to
// another of the machine's addresses, is not. A thread of its own; off unless serve has
// --discovery.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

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
    void run();
    void multicast(const std::string& message);
    // Whether a datagram that arrived on interface `index`, addressed to `destination` (network
    // order), is one to answer.
    bool ours(int index, std::uint32_t destination) const;

    onvif::DiscoveryMessages m_messages;
    int m_socket = -1;
    std::uint32_t m_address = 0;  // the listen address, network order
    int m_interface = 0;          // the index of its interface
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace sensorctl::serve
