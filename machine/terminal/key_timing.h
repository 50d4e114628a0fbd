// When the program sees a key go down and come up.
//
// Key events become the bytes a PC keyboard sends (scan code set 1: make codes, break codes
// make + 80h, the E0h prefix of the cursor block), at moments chosen so that the program
// sees each key as a person pressed it:
//
// - Every press is down for at least one pass of the program's loop: a release that comes
//   before the program has paused once since the press (a pause is a delay it asks for)
//   waits for that pause, or for kShortestHoldMs where the program does not pause.
// - Where the terminal reports releases (the kitty keyboard protocol) the rest follows the
//   terminal's events.
// - Elsewhere a terminal sends a key once when it goes down and again for each auto-repeat,
//   never when it comes up. A press that comes on its own is a tap: down for that one pass,
//   then up. A press that comes within kRepeatGapMs of the same key's last one is its
//   auto-repeat: the key is held from then on, until kRepeatHoldMs after the last repeat.
//   Shift, Ctrl and Alt, which such a terminal reports only along with a key, go down just
//   before the key and up just after it.
// - A new key event lets go at once whatever release still waits, so that input never
//   backs up behind the hold.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/terminal/input_decoder.h"

namespace machine::terminal {

// Without releases: presses of one key closer than this are its auto-repeat...
constexpr uint64_t kRepeatGapMs = 100;
// ...and a repeated key counts as held until this long after its last repeat.
constexpr uint64_t kRepeatHoldMs = 100;
// The longest a release waits for the program's pause: a person's quickest tap.
constexpr uint64_t kShortestHoldMs = 60;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint64_t nowMs() const = 0;
};

// CLOCK_MONOTONIC in milliseconds.
class SteadyClock final : public Clock {
 public:
  uint64_t nowMs() const override;
};

class KeyTiming {
 public:
  KeyTiming(const Clock& clock, bool realReleases) : clock_(clock), realReleases_(realReleases) {}
  bool realReleases() const { return realReleases_; }

  // Appends the bytes due now for a key event that arrives now.
  void key(const InputEvent& event, std::vector<uint8_t>& bytes);
  // A key pressed and let go in one go (a notch of the mouse wheel).
  void tap(const PcKey& key, std::vector<uint8_t>& bytes);
  // The program has seen every byte appended so far and begins a pause: the releases
  // that waited for it.
  void passBegan(std::vector<uint8_t>& bytes);
  // The releases due by now.
  void expire(std::vector<uint8_t>& bytes);
  // Lets every key go (before the terminal is left, for instance).
  void releaseAll(std::vector<uint8_t>& bytes);
  // When expire has something to do next, if ever.
  std::optional<uint64_t> nextDeadline() const;

 private:
  // A release that waits for the program's pause (or its deadline).
  struct Waiting {
    PcKey key;
    int modifiers = 0;  // legacy: Shift, Ctrl, Alt to let go after the key
    uint64_t deadline = 0;
  };
  // Without releases: the last key that came, and what it is doing.
  enum class LegacyState : uint8_t { kUp, kTapped, kHeld };
  struct Legacy {
    PcKey key;
    int modifiers = 0;
    uint64_t lastArrival = 0;
    uint64_t heldUntil = 0;
    LegacyState state = LegacyState::kUp;
  };
  struct Down {
    PcKey key;
    bool passed = false;  // the program has paused since its press
  };

  void legacyKey(const InputEvent& event, std::vector<uint8_t>& bytes);
  void kittyKey(const InputEvent& event, std::vector<uint8_t>& bytes);
  void press(const PcKey& key, int modifiers, std::vector<uint8_t>& bytes);
  void release(const PcKey& key, int modifiers, std::vector<uint8_t>& bytes);
  void releaseWaiting(std::vector<uint8_t>& bytes);
  void releaseLegacy(std::vector<uint8_t>& bytes);

  const Clock& clock_;
  bool realReleases_;
  std::vector<Waiting> waiting_;
  std::optional<Legacy> legacy_;
  std::vector<Down> down_;  // with releases: the keys down, in the order pressed
};

// The bytes of `key` going down or up.
void appendScanCode(std::vector<uint8_t>& bytes, const PcKey& key, bool down);

}  // namespace machine::terminal
