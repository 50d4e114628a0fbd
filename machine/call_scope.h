#pragma once

#include "machine/machine.h"

namespace machine {

// One call of the program into the machine: its cost, and the input due once it is over.
class CallScope {
 public:
  explicit CallScope(Machine& machine) : machine_(machine) { machine_.enter(); }
  ~CallScope() { machine_.leave(); }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  Machine& machine_;
};

}  // namespace machine
