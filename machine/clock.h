// The machine's clock: virtual microseconds since power-on. Front-ends move it (a script's
// waits, a terminal's real time); every call of the program into the machine adds its cost.
#pragma once

#include <atomic>
#include <cstdint>

namespace machine {

class Clock {
 public:
  uint64_t micros() const { return micros_.load(std::memory_order_relaxed); }
  uint64_t millis() const { return micros() / 1000; }
  void set(uint64_t micros) { micros_.store(micros, std::memory_order_relaxed); }
  void advance(uint64_t micros) { set(this->micros() + micros); }

 private:
  std::atomic<uint64_t> micros_{0};
};

}  // namespace machine
