// Reads what a terminal sends: keys (legacy bytes and escape sequences, or the kitty
// keyboard protocol's reports with their releases), SGR mouse reports, and the answers to
// the queries the front-end makes at start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/frontend/keys.h"
#include "textmode/scan_codes.h"

namespace machine::terminal {

using frontend::KeyAction;
using frontend::PcKey;
namespace modifier = frontend::modifier;

// A key event (the KeyEvent part), or one of the other things a terminal sends.
struct InputEvent : frontend::KeyEvent {
  enum class Kind : uint8_t {
    kKey,
    kMouse,
    kKittyFlags,        // answer to CSI ? u: `value` holds the flags
    kDeviceAttributes,  // answer to DA1: `value` holds its first parameter
    kModeReport,        // answer to DECRQM: `mode` and `value`
    kFocus,             // the window gained the focus (`down`) or lost it
    kCursorPosition,    // answer to CPR on a row below the first: `row` and `column`, 0-based
  };
  Kind kind = Kind::kKey;
  // kMouse: 0-based cell; button 0 left, 2 right, 3 none (a move); `down` for a press.
  int column = 0;
  int row = 0;
  int button = 3;
  bool motion = false;
  bool down = false;
  // replies
  int mode = 0;
  int value = 0;
  bool operator==(const InputEvent&) const = default;
};

class InputDecoder {
 public:
  // Decodes `count` bytes; events complete by their end are appended to `events`. An
  // escape sequence cut off at the end waits for the next bytes.
  void feed(const char* bytes, std::size_t count, std::vector<InputEvent>& events);
  // True when a lone ESC waits: if nothing follows soon, it was the Esc key.
  bool escapePending() const { return !pending_.empty() && pending_[0] == '\x1b'; }
  // The wait is over: what is pending is taken as typed (a lone ESC is the Esc key).
  void flush(std::vector<InputEvent>& events);

 private:
  // Decodes one item at the start of `text`; returns the bytes used, 0 when incomplete.
  std::size_t decodeOne(const std::string& text, std::size_t at, bool final,
                        std::vector<InputEvent>& events);
  std::size_t decodeCsi(const std::string& text, std::size_t at, std::vector<InputEvent>& events);

  std::string pending_;
};

// The PC key and shift state of a character the terminal sends for a key (legacy mode),
// or of a kitty key code; false when the PC keyboard has no such key.
bool keyForCharacter(uint32_t character, PcKey& key, int& modifiers);
bool keyForKittyCode(uint32_t code, PcKey& key);

}  // namespace machine::terminal
