// The idle detector: when a live front-end may take the program to be waiting for input.
//
// The rule: a program that asks the mouse driver for the pointer kIdleMouseQueries times in a
// row, with no frame (a block copy into text memory), no delay and no new input between any
// two of those queries, is waiting for input, as the viewer's loop does when nothing moves.
// Nothing it waits for can change without input (or the clock, for a screen that blinks), so
// the front-end may then sleep until the next event, or a bound, before it answers the query;
// what the program sees is the same. The count starts anew after each wait, so that the
// program looks at whatever the wait brought (a key, the release of one: key_timing.h counts
// the idle wait as a wait of the program's) before it is taken to wait again. A multitasking
// host's idle detection works the same way.
#pragma once

namespace machine::frontend {

// Mouse queries in a row, with no frame, delay or new input between them, after which the
// program is taken to be waiting for input.
constexpr int kIdleMouseQueries = 200;

class IdleDetector {
 public:
  // A frame, a delay or new input: the program is busy.
  void busy() { quietQueries_ = 0; }
  // A mouse query with nothing new since the last one: true when the program is waiting
  // for input (the count reached; it then starts anew).
  bool quietQuery() {
    if (++quietQueries_ < kIdleMouseQueries) return false;
    quietQueries_ = 0;
    return true;
  }

 private:
  int quietQueries_ = 0;
};

}  // namespace machine::frontend
