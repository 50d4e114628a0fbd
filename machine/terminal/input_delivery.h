// Input delivery: what the reader thread decodes from the terminal reaches the program.
//
// The reader hands key bytes and mouse events over through a lock-free ring and wakes the
// main thread with SIGUSR1. The SIGUSR1 handler moves them into the machine's own lock-free
// queues and, when the program is not inside a machine call, raises the keyboard interrupts
// at once, so that the program's keyboard handler runs between any two of its statements,
// as on a PC. Nothing in the handler allocates, locks or formats.
//
// When each key byte is due is KeyTiming's (key_timing.h): the reader moves it on with the
// terminal's events and the clock, the main thread with the program's pauses.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "machine/machine.h"
#include "machine/signal_safe_queue.h"
#include "machine/terminal/input_decoder.h"
#include "machine/terminal/key_timing.h"

namespace machine::terminal {

struct InputItem {
  bool isKey = true;
  uint8_t byte = 0;
  MouseEvent mouse;
};

// One producer (the reader thread), one consumer (the main thread, in the SIGUSR1 handler or
// with SIGUSR1 held back).
class InputRing {
 public:
  bool push(const InputItem& item) { return queue_.push(item); }
  // Main thread.
  bool empty() const { return !held_ && queue_.empty(); }
  // Moves items into the machine's queues while they have room.
  void drainInto(Machine& machine);

 private:
  SignalSafeQueue<InputItem, 4096> queue_;
  // The item the machine had no room for, first in line (main thread only).
  std::optional<InputItem> held_;
};

class InputDelivery {
 public:
  // `clock` is the key timing's; the main thread is woken through `wakeMain` (an eventfd)
  // and SIGUSR1.
  InputDelivery(const Clock& clock, bool realReleases, int wakeMain);
  InputDelivery(const InputDelivery&) = delete;
  InputDelivery& operator=(const InputDelivery&) = delete;

  // Installs the SIGUSR1 handler, delivering into `machine`; called on the main thread.
  void attach(Machine& machine);
  // Delivers no more (the program has ended).
  void detach();

  // --- reader thread ---
  // A key, mouse or focus event; mouse cells are the terminal's, the screen's top-left cell
  // at `originRow`, `originColumn`.
  void event(const InputEvent& event, int originRow, int originColumn);
  // The releases and held-back items due by now.
  void expire();
  // Lets every key and button go.
  void releaseAll();
  // When expire() has something to do next.
  std::optional<uint64_t> nextDeadline();
  // Wakes the main thread if anything was handed over since the last call.
  void notify();

  // --- main thread ---
  // Moves what the reader handed over into the machine.
  void take(Machine& machine);
  // The same, in the SIGUSR1 handler (or with SIGUSR1 held back).
  void drain(Machine& machine) { ring_.drainInto(machine); }
  // The program begins a pause: the releases that waited for it.
  void passBegan(Machine& machine);
  // Whether anything waits in the ring.
  bool pending() const { return !ring_.empty(); }
  // Bumped each time the reader hands input over.
  uint64_t generation() const { return generation_.load(); }

 private:
  void send(const InputItem& item, uint64_t notBefore);
  void sendDelayed(bool all);
  void sendBytes(const std::vector<uint8_t>& bytes);
  void sendMouse(const MouseEvent& event, uint64_t notBefore);
  void releaseButtons();

  const Clock& clock_;
  int wakeMain_;
  pthread_t mainThread_;
  InputRing ring_;
  std::atomic<uint64_t> generation_{0};

  // The key timing, and the hand-over of its bytes: the reader's events and the main
  // thread's pauses both move it on.
  std::mutex timingLock_;
  KeyTiming timing_;

  // Reader thread only.
  bool sent_ = false;
  struct Delayed {
    InputItem item;
    uint64_t notBefore = 0;
  };
  std::deque<Delayed> delayed_;
  int mouseColumn_ = -1;
  int mouseRow_ = -1;
  bool buttonDown_[2] = {false, false};
  uint64_t pressTimes_[2] = {0, 0};
};

}  // namespace machine::terminal
