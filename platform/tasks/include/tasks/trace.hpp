#pragma once
// An opt-in timeline of the task pool, for the benchmarks: what every thread
// of a parallel call did and when. Recorded only in a build configured with
// the CMake option QV_TASKS_TRACE (which defines QV_TASKS_TRACE for the pool
// and everything that links it); elsewhere start() and stop() do nothing and
// the pool has no trace code at all.

#include <cstdint>
#include <vector>

namespace tasks::trace {

enum class What : std::uint8_t {
  Call,     // the caller starts a call; arg = participants chosen
  CallEnd,  // the call returns
  Join,     // a participant starts; arg = its index in the call
  Leave,    // it has nothing more to do and leaves the call
  Item,     // starts an item or a range of items; arg = the item (a range's first)
  ItemEnd,  // that item or range is done
  Wait,     // a graph participant finds nothing ready and spins
  Sleep,    // it (or an idle worker of the std::thread pool) goes to sleep
  Woken,    // it is awake again
};

struct Event {
  std::int64_t ns;       // steady_clock, nanoseconds since start()
  std::uint32_t thread;  // 0, 1, ...: the threads in the order they first recorded
  What what;
  std::uint32_t arg;
};

// Whether this build records anything.
bool compiled();

// Clears what was recorded and starts recording.
void start();

// Stops recording and returns the events of every thread, by time. Call it
// once the traced calls have returned.
std::vector<Event> stop();

}  // namespace tasks::trace
