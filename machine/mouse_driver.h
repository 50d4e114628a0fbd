// The mouse driver (interrupt 33h, functions 0 to 3): 8 units per text cell, a visibility
// counter (shown at 0), two buttons, and the text pointer drawn into text memory with the
// cell's colours inverted, as PC drivers draw it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "machine/fault_log.h"
#include "machine/interrupts.h"
#include "machine/signal_safe_queue.h"
#include "machine/video.h"

namespace machine {

// Mouse driver functions (AX).

constexpr int kMouseUnitsPerCell = 8;

struct MouseEvent {
  enum class Kind : uint8_t { kMove, kLeft, kRight };
  Kind kind = Kind::kMove;
  uint16_t column = 0;  // 0-based cell, for kMove
  uint16_t row = 0;
  bool down = false;  // for kLeft and kRight
};

class MouseDriver {
 public:
  // Without a driver (`present` false) interrupt 33h is a bare interrupt return.
  // With `pointerAfterMove` the pointer is drawn only once the mouse has moved (a live
  // front-end: the user's mouse is not over the window until it moves there).
  MouseDriver(bool present, Video& video, FaultLog& faults, bool pointerAfterMove = false)
      : present_(present), video_(video), faults_(faults), moved_(!pointerAfterMove) {}

  bool present() const { return present_; }

  // Events from the mouse not yet applied; safe to call from a signal handler. False when
  // the queue is full.
  bool queue(const MouseEvent& event) { return queue_.push(event); }
  bool pending() const { return !queue_.empty(); }
  bool nextQueued(MouseEvent& event) { return queue_.pop(event); }
  // The pointer moves (and is drawn anew where shown), or a button goes down or up.
  void apply(const MouseEvent& event);

  // Interrupt 33h.
  void service(Registers& registers);

  bool pointerShown() const { return visibility_ == 0 && present_; }
  // Text memory was cleared under the pointer: there is nothing of it to erase.
  void screenCleared() { pointerDrawn_ = false; }

 private:
  void drawPointer();
  void erasePointer();
  // Draws the pointer where it is shown and the mouse has moved (or need not have).
  void drawIfShown() {
    if (pointerShown() && moved_) drawPointer();
  }

  static constexpr std::size_t kQueueSize = 256;

  bool present_;
  Video& video_;
  FaultLog& faults_;
  SignalSafeQueue<MouseEvent, kQueueSize> queue_;
  int x_ = 40 * kMouseUnitsPerCell;
  int y_ = 12 * kMouseUnitsPerCell;
  int visibility_ = -1;
  bool leftDown_ = false;
  bool rightDown_ = false;
  bool pointerDrawn_ = false;
  bool moved_;
  std::size_t pointerOffset_ = 0;
  uint16_t pointerSaved_ = 0;
};

}  // namespace machine
