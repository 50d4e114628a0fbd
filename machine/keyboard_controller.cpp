/*
 * Delivers one keyboard byte as an interrupt: raise latches it, runs the handler and then checks
 * that endOfInterrupt was called while the handler ran.
 */
#include "machine/keyboard_controller.h"

namespace machine {

void KeyboardController::raise(uint8_t byte, Vector handler) {
  data_ = byte;
  if (handler == nullptr) {
    faults_.add("keyboard interrupt with no handler in vector 9");
    return;
  }
  inInterrupt_ = true;
  // Reset for each byte, so the answer to an earlier one cannot count for this one.
  answered_ = false;
  handler();
  inInterrupt_ = false;
  if (!answered_) {
    faults_.add("keyboard interrupt for byte %02X ended without end-of-interrupt", {byte});
  }
}

bool KeyboardController::endOfInterrupt() {
  if (!inInterrupt_) return false;
  answered_ = true;
  return true;
}

}  // namespace machine
