// WS-Discovery on the network of the listen address: Hello when started, Bye when stopped, and
// the answers to Probe and Resolve, on the multicast group 239.255.255.250 port 3702 joined on
// the listen address's interface only. A thread of its own; off unless serve has --discovery.
#pragma once
#include <atomic>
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

    // Joins the group on the interface of `address` (an IPv4 address), says Hello and starts
    // answering; false with the reason.
    bool start(const std::string& address, std::string& why);
    // Says Bye and stops.
    void stop();

  private:
    void run();
    void multicast(const std::string& message);

    onvif::DiscoveryMessages m_messages;
    int m_socket = -1;
    std::string m_interface;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace sensorctl::serve
