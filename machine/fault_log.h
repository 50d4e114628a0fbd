// What the program did wrong at the machine level, each entry with the time it happened.
//
// A fault may come up inside a signal handler (a front-end delivering input there raises the
// keyboard interrupt, and the program's handler may do wrong), where nothing may allocate or
// format. While the log is held it only keeps each fault's parts (a literal format, numbers,
// a literal word) in a fixed store; the words are made when the log is next read or added to
// outside the handler, in the order the faults came.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "machine/clock.h"

namespace machine {

class FaultLog {
 public:
  explicit FaultLog(const Clock& clock) : clock_(clock) {}

  // A fault in words: `format`, a string literal, with %02X, %04X, %u or %zu for each of
  // `numbers` in turn and %s for `word` (a literal too). Safe while held.
  void add(const char* format, std::initializer_list<uint64_t> numbers = {},
           const char* word = nullptr);
  // A fault already in words; not while held.
  void addText(const std::string& fault);
  // While held, faults are kept in parts and made into words later.
  void hold(bool held) { held_.store(held, std::memory_order_relaxed); }
  const std::vector<std::string>& entries() const;

 private:
  struct Parts {
    uint64_t millis = 0;
    const char* format = "";
    std::array<uint64_t, 3> numbers{};
    std::size_t count = 0;
    const char* word = nullptr;
  };
  static constexpr std::size_t kHeldFaults = 256;

  static std::string words(const Parts& parts);
  void release() const;

  const Clock& clock_;
  std::atomic<bool> held_{false};
  mutable std::array<Parts, kHeldFaults> kept_{};
  mutable std::size_t keptCount_ = 0;
  mutable uint64_t lost_ = 0;
  mutable std::vector<std::string> entries_;
};

}  // namespace machine
