// Turns key events into the bytes a PC keyboard sends (scan code set 1): make codes, break
// codes (make + 80h), the E0h prefix of the cursor block.
//
// Where the terminal reports releases (the kitty keyboard protocol) each event maps to its
// bytes. Elsewhere a terminal sends a key once when it goes down and again for each
// auto-repeat, never when it comes up: the translator then holds the key down itself and
// lets it go when no repeat has come for a while, longer after the first press (before
// the terminal's repeat starts) than after a repeat. Shift, Ctrl and Alt, which such a
// terminal only reports along with a key, go down before the key and up after it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "machine/terminal/input_decoder.h"

namespace machine::terminal {

// Without releases: how long a key counts as held after its press, and after a repeat.
constexpr uint64_t kFirstHoldMs = 500;
constexpr uint64_t kRepeatHoldMs = 100;

class KeyTranslator {
 public:
  explicit KeyTranslator(bool realReleases) : realReleases_(realReleases) {}
  void setRealReleases(bool on) { realReleases_ = on; }
  bool realReleases() const { return realReleases_; }

  // Appends the bytes of a key event that arrived at `nowMs`.
  void key(const InputEvent& event, uint64_t nowMs, std::vector<uint8_t>& bytes);
  // Appends the releases that are due at `nowMs`.
  void expire(uint64_t nowMs, std::vector<uint8_t>& bytes);
  // Releases every key held (before the terminal is left, for instance).
  void releaseAll(std::vector<uint8_t>& bytes);
  // When the next release falls due, if one is waiting.
  std::optional<uint64_t> nextDeadline() const;

 private:
  struct Held {
    PcKey key;
    int modifiers = 0;
    uint64_t deadline = 0;
  };

  void releaseHeld(std::vector<uint8_t>& bytes);

  bool realReleases_;
  std::optional<Held> held_;  // without releases: the one key held
  std::vector<PcKey> down_;   // with releases: the keys down
};

// The bytes of `key` going down or up.
void appendScanCode(std::vector<uint8_t>& bytes, const PcKey& key, bool down);

}  // namespace machine::terminal
