// When the program sees a key go down and come up: the one rule every live front-end
// follows.
//
// Key events become the bytes a PC keyboard sends (scan code set 1: make codes, break codes
// make + 80h, the E0h prefix of the cursor block), at moments chosen so that the program
// sees each key as a person pressed it:
//
// - A press goes through at once. Its release goes through once the program has seen the
//   press: once the program, having taken in the press's bytes, begins a wait (a delay it
//   asks for, or the idle wait of idle.h), or after kShortestHoldMs on the front-end's clock
//   where the program does not wait. A release that comes later goes at once.
// - Where the input reports releases (the kitty keyboard protocol, a browser) the rest
//   follows its events.
// - Elsewhere (most terminals) a key is reported once when it goes down and again for each
//   auto-repeat, never when it comes up. A press that comes on its own is a tap: down until
//   that first wait, then up. A press that comes within kRepeatGapMs of the same key's last
//   one is its auto-repeat: the key is held from then on, until kRepeatHoldMs after the last
//   repeat. Shift, Ctrl and Alt, which such input reports only along with a key, go down
//   before the key and up just after it: the key's make code follows once the program,
//   having taken in theirs, begins a wait (or after kShortestHoldMs), so that a program
//   that looks only at the last scan code sees Shift go down before Shift-Tab's Tab.
// - The same holds wherever Shift, Ctrl or Alt went down or up a moment ago (with releases,
//   Shift's own report and the key's in one read): a key's make code follows once the program
//   has taken in the modifiers' bytes and begun a wait, or kShortestHoldMs after them. What
//   comes meanwhile, and until the program has seen that make code too, waits in line behind
//   it (at most kMostInLine events: a longer burst goes through at once).
// - A key's own events never overtake each other in the program: a new press of a key (or a
//   wheel notch) whose release still waits, or whose release the program has not yet taken
//   in and begun a wait after (for at most kShortestHoldMs after it went), waits in line
//   until then, so that two taps of one key arriving together are two taps and not one.
//   Without releases, a key held by the terminal's auto-repeat whose hold is over goes up
//   before a new tap of it, and the tap waits the same way.
//   A repeat of a key that is down, and a terminal's auto-repeat, are no new taps: they hold.
// - Taps of different keys never hide each other either: a new press of any key waits in line
//   while a tapped key's release waits for the program to have taken in its press and begun
//   a wait (at most kShortestHoldMs), so that every tap is seen, in order. A key held (its
//   release not yet come) does not hold the others back: two keys are down at once. Only its
//   repeats (with releases, where each sends the make code again) wait behind such a tap,
//   which their make code would hide.
// - Where the input reports Shift, Ctrl or Alt only in a key's own event (with releases: the
//   modifier went down before the front-end listened), the modifier goes down before the key
//   as above and up just after it, so that Shift-Tab is Shift-Tab however it began.
// - Input never backs up without bound: every wait ends by kShortestHoldMs, and beyond
//   kMostInLine events in line everything goes through at once.
//
// One thread owns a KeyTiming: every call below comes from it. A front-end whose program
// runs on another thread tells the owner of the program's waits as marks (mark(), waitBegan)
// rather than calling in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "machine/frontend/keys.h"

namespace machine::frontend {

// Without releases: presses of one key closer than this are its auto-repeat...
constexpr uint64_t kRepeatGapMs = 100;
// ...and a repeated key counts as held until this long after its last repeat.
constexpr uint64_t kRepeatHoldMs = 100;
// The longest a release waits for the program's wait: a person's quickest tap.
constexpr uint64_t kShortestHoldMs = 60;
// The most key events that wait in line (behind a key that waits for its modifiers, or for
// its own last release to be seen).
constexpr std::size_t kMostInLine = 16;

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
  void key(const KeyEvent& event, std::vector<uint8_t>& bytes);
  // A key pressed and let go in one go (a notch of the mouse wheel).
  void tap(const PcKey& key, std::vector<uint8_t>& bytes);
  // How many bytes this timing has appended so far: the mark of everything until now.
  uint64_t mark() const { return sent_; }
  // The program has taken in the first `mark` bytes appended (a mark() taken earlier) and
  // begins a wait: the releases of the presses among them that waited for it.
  void waitBegan(uint64_t mark, std::vector<uint8_t>& bytes);
  // The same, the program having taken in every byte appended so far.
  void passBegan(std::vector<uint8_t>& bytes) { waitBegan(sent_, bytes); }
  // The releases due by now.
  void expire(std::vector<uint8_t>& bytes);
  // Lets every key go (before the terminal is left, for instance).
  void releaseAll(std::vector<uint8_t>& bytes);
  // When expire has something to do next, if ever.
  std::optional<uint64_t> nextDeadline() const;
  // Whether a release waits for the program's wait. A front-end whose input comes in bursts
  // that must each be seen (a browser's wheel taps) holds its next events back meanwhile.
  bool releaseWaits() const { return !waiting_.empty() || deferred_.has_value() || !line_.empty(); }

 private:
  // A release that waits for the program's wait (or its deadline).
  struct Waiting {
    PcKey key;
    int modifiers = 0;  // legacy: Shift, Ctrl, Alt to let go after the key
    uint64_t deadline = 0;
    uint64_t pressEnd = 0;  // the mark just after the press's bytes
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
  // A key whose modifiers have gone down (or up), its own make code to follow.
  struct Deferred {
    PcKey key;
    int modifiers = 0;
    uint64_t deadline = 0;
    uint64_t modifiersEnd = 0;  // the mark just after the modifiers' make codes
    bool tapped = true;         // its release then waits for the program (else it is held)
  };
  // A key event that waits in line, with when it came; or a wheel notch (a tap).
  struct InLine {
    KeyEvent event;
    uint64_t arrival = 0;
    bool tap = false;
  };
  // Once the deferred key's make code has gone: what waits in line goes on once the program
  // has taken it in and begun a wait, or at `deadline`.
  struct Gate {
    uint64_t mark = 0;
    uint64_t deadline = 0;
  };
  struct Down {
    PcKey key;
    uint64_t pressEnd = 0;
    bool passed = false;  // the program has waited since taking in its press
    int modifiers = 0;    // Shift, Ctrl, Alt pressed for it (reported only in its event)
  };
  // A key's latest release: until the program has taken it in and begun a wait (or
  // kShortestHoldMs after it went), the key's next press waits.
  struct Up {
    PcKey key;
    uint64_t mark = 0;  // the mark just after its bytes
    uint64_t time = 0;
  };

  void dispatch(const KeyEvent& event, uint64_t now, std::vector<uint8_t>& bytes);
  void legacyKey(const KeyEvent& event, uint64_t now, std::vector<uint8_t>& bytes);
  void kittyKey(const KeyEvent& event, std::vector<uint8_t>& bytes);
  // Whether Shift, Ctrl or Alt went down or up so lately that the program may not have seen it.
  bool modifiersUnseen(uint64_t now) const;
  // Whether the head of the line waits now (a deferred key, or the gate after it, shut).
  bool lineWaits(uint64_t now) const;
  // Whether a press of `key` (not a repeat) waits for its last release to be seen.
  bool waitsForItsKey(const PcKey& key, uint64_t now) const;
  // Whether a tapped key's press waits for the program to take it in and begin a wait (its
  // release waits, for at most kShortestHoldMs): a new press of any key waits behind it.
  bool tapUnseen(uint64_t now) const;
  // Without releases: lets go a key held by the terminal's auto-repeat once its hold is over.
  void endHold(uint64_t now, std::vector<uint8_t>& bytes);
  // Whether `entry` (an event that came at its arrival) is a new press that waits so, or
  // behind a tap the program has not seen.
  bool entryWaits(const InLine& entry, uint64_t now) const;
  // The Shift, Ctrl and Alt bits of the modifiers down in the program (with releases).
  int modifiersDown() const;
  // A key event or a wheel notch: now, or in line.
  void arrive(const InLine& entry, std::vector<uint8_t>& bytes);
  void run(const InLine& entry, std::vector<uint8_t>& bytes);
  void tapNow(const PcKey& key, std::vector<uint8_t>& bytes);
  // What waits in line, as far as the gate lets it.
  void goOn(std::vector<uint8_t>& bytes);
  // Everything deferred and in line, at once.
  void catchUp(std::vector<uint8_t>& bytes);
  void emit(std::vector<uint8_t>& bytes, const PcKey& key, bool down);
  void pressModifiers(int modifiers, std::vector<uint8_t>& bytes);
  void press(const PcKey& key, int modifiers, std::vector<uint8_t>& bytes);
  void release(const PcKey& key, int modifiers, std::vector<uint8_t>& bytes);
  void releaseWaiting(std::vector<uint8_t>& bytes);
  void releaseLegacy(std::vector<uint8_t>& bytes);
  // Without releases: a press, its modifiers' make codes now and its own deferred when it has
  // modifiers; a tapped key's release then waits for the program's wait.
  void legacyPress(const PcKey& key, int modifiers, bool tapped, uint64_t now,
                   std::vector<uint8_t>& bytes);
  // The deferred key's make code, now.
  void sendDeferred(std::vector<uint8_t>& bytes);

  const Clock& clock_;
  bool realReleases_;
  uint64_t sent_ = 0;
  std::vector<Waiting> waiting_;
  std::optional<Legacy> legacy_;
  std::optional<Deferred> deferred_;
  std::vector<Down> down_;      // with releases: the keys down, in the order pressed
  std::vector<Up> ups_;         // releases not yet seen, one a key
  uint64_t seen_ = 0;           // the mark of the program's latest wait
  uint64_t modifiersEnd_ = 0;   // the mark just after the latest Shift, Ctrl or Alt byte
  uint64_t modifiersTime_ = 0;  // and when it went
  std::deque<InLine> line_;
  std::optional<Gate> gate_;
  bool catchingUp_ = false;
};

}  // namespace machine::frontend
