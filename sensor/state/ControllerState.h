// What a controller keeps besides its members: the public class's layout is fixed by the
// interface, so the state the library added later lives here, one record per controller, made by
// its constructor and gone with its destructor. Internal to the library.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "controls/KeyIndex.h"

namespace sensor::style {
class PrintedStyle;
}

namespace sensor::state {

struct State {
    sensor::controls::SetIndexes indexes;                        // of the parameter sets
    std::shared_ptr<const sensor::style::PrintedStyle> printed;  // the style text's print
    std::uint64_t unread = 0;  // a bit per scheme whose set was not read whole from its file
    bool degraded = false;     // the start could not read the machine information or a style
};

// The record of `owner`, from its construction to its destruction.
void create(const void* owner);
void destroy(const void* owner);

// One mutex guards every record: what is done under it is short (a lookup in an index of at
// most a few hundred slots, a pointer or a bit), and a camera has a few channels.
std::mutex& mutex();
// The owner's record, with mutex() held. An owner without one (none was made for it) shares a
// spare record: an index there is checked against the set, a print against its text, and an
// unread mark refuses saves of the others too.
State& stateOf(const void* owner);

// The owner's state with mutex() held, for the handle's lifetime.
class Locked {
  public:
    explicit Locked(const void* owner) : m_lock(mutex()), m_state(stateOf(owner)) {}
    State* operator->() const { return &m_state; }

  private:
    std::lock_guard<std::mutex> m_lock;
    State& m_state;
};

}  // namespace sensor::state
