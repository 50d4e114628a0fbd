// What the program did wrong at the machine level, each entry with the time it happened.
#pragma once

#include <string>
#include <vector>

#include "machine/clock.h"

namespace machine {

class FaultLog {
 public:
  explicit FaultLog(const Clock& clock) : clock_(clock) {}
  void add(const std::string& fault);
  const std::vector<std::string>& entries() const { return entries_; }

 private:
  const Clock& clock_;
  std::vector<std::string> entries_;
};

}  // namespace machine
