// Plain sets (no save) from many connections at once, applied one after the other by one of
// the threads that asked, in the order they came.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "ISensorController.h"

namespace sensorctl::serve {

class SetQueue {
  public:
    // `apply` makes one set (the controller's setParameters) and gives its result.
    explicit SetQueue(std::function<int(std::vector<KeyVal>&)> apply) : m_apply(std::move(apply)) {}

    // The result of `apply(pairs)`, made by this thread or by the one applying the queue.
    int apply(std::vector<KeyVal>& pairs);

  private:
    struct Pending;
    std::function<int(std::vector<KeyVal>&)> m_apply;
    std::mutex m_mutex;
    std::vector<Pending*> m_pending;
    bool m_applying = false;
};

}  // namespace sensorctl::serve
