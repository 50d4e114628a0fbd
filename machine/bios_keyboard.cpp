/*
 * Turns the bytes of the keyboard port into buffer entries, one byte for each call of take. The
 * held modifiers and a pending prefix live on between calls, so the bytes must come in the order
 * the keyboard sent them. Ctrl-Break is reported at once through the return value, while Ctrl-C
 * waits in the buffer as an ordinary entry until takeCtrlC finds it at the front.
 */
#include "machine/bios_keyboard.h"

#include <algorithm>
#include <array>

#include "textmode/scan_codes.h"

namespace machine {

namespace {

constexpr uint8_t kCtrlC = 0x03;

// Characters of the main block by make code, unshifted and shifted; 0 for keys without one.
constexpr std::array<char, 0x3A> kPlain = {
    0,   27,  '1', '2', '3', '4', '5', '6', '7', '8', '9',  '0', '-', '=',  8,
    9,   'q', 'w', 'e', 'r', 't', 'y', 'u', 'i', 'o', 'p',  '[', ']', 13,   0,
    'a', 's', 'd', 'f', 'g', 'h', 'j', 'k', 'l', ';', '\'', '`', 0,   '\\', 'z',
    'x', 'c', 'v', 'b', 'n', 'm', ',', '.', '/', 0,   '*',  0,   ' '};
constexpr std::array<char, 0x3A> kShifted = {
    0,   27,  '!', '@', '#', '$', '%', '^', '&', '*', '(', ')', '_', '+', 8,
    9,   'Q', 'W', 'E', 'R', 'T', 'Y', 'U', 'I', 'O', 'P', '{', '}', 13,  0,
    'A', 'S', 'D', 'F', 'G', 'H', 'J', 'K', 'L', ':', '"', '~', 0,   '|', 'Z',
    'X', 'C', 'V', 'B', 'N', 'M', '<', '>', '?', 0,   '*', 0,   ' '};

}  // namespace

BiosKeyboard::BiosKeyboard(const std::vector<uint16_t>& typeahead)
    : buffer_(typeahead.begin(), typeahead.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                         typeahead.size(), kBiosBufferKeys))) {}

BiosKeyboard::Action BiosKeyboard::take(uint8_t byte) {
  if (byte == kScanExtendedPrefix) {
    extendedPrefix_ = true;
    return Action::kNone;
  }
  // The prefix counts for one byte only, so it is cleared before any return below. E0h 48h stores
  // 48E0h; a plain 48h after it stores 4800h.
  const bool extended = extendedPrefix_;
  extendedPrefix_ = false;
  const bool release = (byte & kScanBreakBit) != 0;
  const auto code = static_cast<uint8_t>(byte & ~kScanBreakBit);
  if (code == kScanCtrl) {
    ctrlDown_ = !release;
    return Action::kNone;
  }
  // Keyboards wrap some cursor keys in prefixed shift codes that no finger pressed; these must
  // leave shiftDown_ alone.
  if ((code == kScanLeftShift || code == kScanRightShift) && !extended) {
    shiftDown_ = !release;
    return Action::kNone;
  }
  if (code == kScanAlt) {
    altDown_ = !release;
    return Action::kNone;
  }
  if (release || (extended && code == kScanLeftShift)) return Action::kNone;
  if (ctrlDown_ && code == kScanBreak) {
    buffer_.clear();
    buffer_.push_back(0x0000);
    return Action::kCtrlBreak;
  }
  uint16_t entry = 0;
  // Tested ahead of the tables, so a held Shift or Alt cannot change the character 03h.
  if (ctrlDown_ && code == kScanC) {
    entry = static_cast<uint16_t>(kScanC << 8 | kCtrlC);
  } else if (code < kPlain.size() && !extended) {
    char c = shiftDown_ ? kShifted[code] : kPlain[code];
    // Ctrl with D, make code 20h, gives 'd' - 'a' + 1 = 4 and the entry 2004h; Alt then clears the
    // character, leaving 2000h.
    if (ctrlDown_ && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 1);
    if (altDown_) c = 0;
    entry = static_cast<uint16_t>(code << 8 | static_cast<uint8_t>(c));
  } else if (code >= 0x3B && code <= 0x53) {
    // Function keys, the keypad and the cursor block (E0h in the low byte for the latter).
    entry = static_cast<uint16_t>(code << 8 | (extended ? kScanExtendedPrefix : 0));
  } else {
    return Action::kNone;
  }
  // A key that meets a full buffer is lost, but the modifier state above has already been kept up
  // to date.
  if (buffer_.size() < kBiosBufferKeys) buffer_.push_back(entry);
  return Action::kNone;
}

// Looks at the front entry alone: a Ctrl-C typed behind other keys stays until those are gone.
bool BiosKeyboard::takeCtrlC() {
  if (buffer_.empty() || (buffer_.front() & 0xFF) != kCtrlC) return false;
  buffer_.erase(buffer_.begin());
  return true;
}

}  // namespace machine
