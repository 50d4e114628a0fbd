#include "machine/fault_log.h"

namespace machine {

void FaultLog::add(const std::string& fault) {
  entries_.push_back("at " + std::to_string(clock_.millis()) + " ms: " + fault);
}

}  // namespace machine
