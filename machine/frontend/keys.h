// Keys as a live front-end hands them to the virtual PC: a key of the PC keyboard, what
// happened to it, and the scan code bytes (set 1) the keyboard controller receives for it.
#pragma once

#include <cstdint>
#include <vector>

#include "textmode/scan_codes.h"

namespace machine::frontend {

// A key of the PC keyboard: its scan code set 1 make code, and whether it sends the E0h
// prefix (the separate cursor block, right Ctrl and Alt, keypad Enter and slash).
struct PcKey {
  uint8_t code = 0;
  bool extended = false;
  bool operator==(const PcKey&) const = default;
};

// Shift, Alt and Ctrl as bits (as terminals number them: one less than their sequences'
// parameter).
namespace modifier {
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
}  // namespace modifier

enum class KeyAction : uint8_t { kPress, kRepeat, kRelease };

// A key event as the front-end's own input reports it. `modifiers` matter only where the
// input reports Shift, Ctrl and Alt along with a key rather than as keys of their own.
struct KeyEvent {
  PcKey key;
  KeyAction action = KeyAction::kPress;
  int modifiers = 0;  // modifier:: bits
  bool operator==(const KeyEvent&) const = default;
};

// Appends the bytes of `key` going down or up.
inline void appendScanCode(std::vector<uint8_t>& bytes, const PcKey& key, bool down) {
  if (key.extended) bytes.push_back(kScanExtendedPrefix);
  bytes.push_back(down ? key.code : static_cast<uint8_t>(key.code | kScanBreakBit));
}

}  // namespace machine::frontend
