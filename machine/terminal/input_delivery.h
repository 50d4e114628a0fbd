// Input delivery: what the reader thread decodes from the terminal reaches the program.
//
// The reader hands key bytes and mouse events over through a lock-free ring and wakes the
// main thread with SIGUSR1. The SIGUSR1 handler moves them into the machine's own lock-free
// queues and, when the program is not inside a machine call, raises the keyboard interrupts
// at once, so that the program's keyboard handler runs between any two of its statements,
// as on a PC. Nothing in the handler allocates, locks or formats.
//
// When each key byte is due is KeyTiming's (machine/frontend/key_timing.h), and the reader
// thread owns it: it moves it on with the terminal's events and the clock. The main thread
// only tells it of the program's waits: how far the program has taken in the key bytes
// (their mark) when a wait begins, and waits for the reader to have answered before the
// wait ends, so that a release due at that wait is seen when it is over.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "machine/frontend/key_timing.h"
#include "machine/machine.h"
#include "machine/signal_safe_queue.h"
#include "machine/terminal/input_decoder.h"

namespace machine::terminal {

using frontend::Clock;
using frontend::KeyTiming;
using frontend::kShortestHoldMs;
using frontend::SteadyClock;

struct InputItem {
  bool isKey = true;
  uint8_t byte = 0;
  uint64_t mark = 0;  // a key byte: the key timing's mark just after it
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
  // The mark of the last key byte moved into the machine (main thread).
  uint64_t takenMark() const { return takenMark_; }

 private:
  SignalSafeQueue<InputItem, 4096> queue_;
  // The item the machine had no room for, first in line (main thread only).
  std::optional<InputItem> held_;
  uint64_t takenMark_ = 0;
};

class InputDelivery {
 public:
  // `clock` is the key timing's; the main thread is woken through `wakeMain` (an eventfd)
  // and SIGUSR1, the reader through `wakeReader` (an eventfd).
  InputDelivery(const Clock& clock, bool realReleases, int wakeMain, int wakeReader);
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
  // Answers the program's waits told since the last call: the releases that waited for them.
  void serviceWaits();
  // Wakes the main thread if anything was handed over since the last call.
  void notify();

  // --- main thread ---
  // Moves what the reader handed over into the machine.
  void take(Machine& machine);
  // The same, in the SIGUSR1 handler (or with SIGUSR1 held back).
  void drain(Machine& machine) { ring_.drainInto(machine); }
  // The program begins a wait: tells the reader, when the program has taken in all input
  // handed over so far (the releases that waited for the wait then come). Returns the
  // wait's number for awaitAnswer, 0 when nothing was told.
  uint64_t waitBegan(Machine& machine);
  // Waits until the reader has answered wait `number`, at most until `deadlineMs`.
  void awaitAnswer(uint64_t number, uint64_t deadlineMs);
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

  int wakeReader_;
  // The program's waits: the latest one's number and mark (main thread writes, the reader
  // reads), and the number the reader has answered.
  std::atomic<uint64_t> waitMark_{0};
  std::atomic<uint64_t> waits_{0};
  std::atomic<uint64_t> answered_{0};

  // Reader thread only.
  KeyTiming timing_;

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
