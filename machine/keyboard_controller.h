// The keyboard controller and the part of the interrupt controller it meets: each byte the
// keyboard sends is latched at port 60h and raises interrupt 9 once; the handler answers with
// end-of-interrupt (20h to port 20h) before the next byte can come.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "machine/fault_log.h"
#include "machine/interrupts.h"
#include "machine/signal_safe_queue.h"

namespace machine {

class KeyboardController {
 public:
  explicit KeyboardController(FaultLog& faults) : faults_(faults) {}

  // Bytes the keyboard has sent and the machine has not yet delivered; safe to call from a
  // signal handler. False when the queue is full.
  bool queue(uint8_t byte) { return queue_.push(byte); }
  bool pending() const { return !queue_.empty(); }
  bool nextQueued(uint8_t& byte) { return queue_.pop(byte); }

  // Latches `byte` at port 60h and runs `handler` as interrupt 9; a handler that does not
  // answer with end-of-interrupt, or none at all, is a fault.
  void raise(uint8_t byte, Vector handler);
  bool inInterrupt() const { return inInterrupt_; }
  // Port 60h.
  uint8_t data() const { return data_; }
  // End-of-interrupt at port 20h; false outside an interrupt.
  bool endOfInterrupt();

 private:
  static constexpr std::size_t kQueueSize = 256;

  FaultLog& faults_;
  SignalSafeQueue<uint8_t, kQueueSize> queue_;
  std::atomic<bool> inInterrupt_{false};
  bool answered_ = false;
  uint8_t data_ = 0;
};

}  // namespace machine
