#include "machine/terminal/input_decoder.h"

#include <array>
#include <cstring>

namespace machine::terminal {

namespace {

// Printable ASCII (20h-7Eh): the key that types it on a US PC keyboard, and whether Shift
// is needed.
struct AsciiKey {
  uint8_t code;
  bool shift;
};

constexpr std::array<AsciiKey, 95> kAscii = {{
    {0x39, false},  // space
    {0x02, true},   // !
    {0x28, true},   // "
    {0x04, true},   // #
    {0x05, true},   // $
    {0x06, true},   // %
    {0x08, true},   // &
    {0x28, false},  // '
    {0x0A, true},   // (
    {0x0B, true},   // )
    {0x09, true},   // *
    {0x0D, true},   // +
    {0x33, false},  // ,
    {0x0C, false},  // -
    {0x34, false},  // .
    {0x35, false},  // /
    {0x0B, false},  // 0
    {0x02, false},  // 1
    {0x03, false},  // 2
    {0x04, false},  // 3
    {0x05, false},  // 4
    {0x06, false},  // 5
    {0x07, false},  // 6
    {0x08, false},  // 7
    {0x09, false},  // 8
    {0x0A, false},  // 9
    {0x27, true},   // :
    {0x27, false},  // ;
    {0x33, true},   // <
    {0x0D, false},  // =
    {0x34, true},   // >
    {0x35, true},   // ?
    {0x03, true},   // @
    {0x1E, true},   // A
    {0x30, true},   // B
    {0x2E, true},   // C
    {0x20, true},   // D
    {0x12, true},   // E
    {0x21, true},   // F
    {0x22, true},   // G
    {0x23, true},   // H
    {0x17, true},   // I
    {0x24, true},   // J
    {0x25, true},   // K
    {0x26, true},   // L
    {0x32, true},   // M
    {0x31, true},   // N
    {0x18, true},   // O
    {0x19, true},   // P
    {0x10, true},   // Q
    {0x13, true},   // R
    {0x1F, true},   // S
    {0x14, true},   // T
    {0x16, true},   // U
    {0x2F, true},   // V
    {0x11, true},   // W
    {0x2D, true},   // X
    {0x15, true},   // Y
    {0x2C, true},   // Z
    {0x1A, false},  // [
    {0x2B, false},  // backslash
    {0x1B, false},  // ]
    {0x07, true},   // ^
    {0x0C, true},   // _
    {0x29, false},  // `
    {0x1E, false},  // a
    {0x30, false},  // b
    {0x2E, false},  // c
    {0x20, false},  // d
    {0x12, false},  // e
    {0x21, false},  // f
    {0x22, false},  // g
    {0x23, false},  // h
    {0x17, false},  // i
    {0x24, false},  // j
    {0x25, false},  // k
    {0x26, false},  // l
    {0x32, false},  // m
    {0x31, false},  // n
    {0x18, false},  // o
    {0x19, false},  // p
    {0x10, false},  // q
    {0x13, false},  // r
    {0x1F, false},  // s
    {0x14, false},  // t
    {0x16, false},  // u
    {0x2F, false},  // v
    {0x11, false},  // w
    {0x2D, false},  // x
    {0x15, false},  // y
    {0x2C, false},  // z
    {0x1A, true},   // {
    {0x2B, true},   // |
    {0x1B, true},   // }
    {0x29, true},   // ~
}};

struct CodeKey {
  uint32_t code;
  PcKey key;
};

// Kitty's codes for keys that have no character: modifiers, locks and the keypad.
constexpr std::array<CodeKey, 39> kKittyKeys = {{
    {57358, {0x3A, false}},  // Caps Lock
    {57359, {0x46, false}},  // Scroll Lock
    {57360, {0x45, false}},  // Num Lock
    {57399, {0x52, false}},  // keypad 0
    {57400, {0x4F, false}},  // keypad 1
    {57401, {0x50, false}},  // keypad 2
    {57402, {0x51, false}},  // keypad 3
    {57403, {0x4B, false}},  // keypad 4
    {57404, {0x4C, false}},  // keypad 5
    {57405, {0x4D, false}},  // keypad 6
    {57406, {0x47, false}},  // keypad 7
    {57407, {0x48, false}},  // keypad 8
    {57408, {0x49, false}},  // keypad 9
    {57409, {0x53, false}},  // keypad .
    {57410, {0x35, true}},   // keypad /
    {57411, {0x37, false}},  // keypad *
    {57412, {0x4A, false}},  // keypad -
    {57413, {0x4E, false}},  // keypad +
    {57414, {0x1C, true}},   // keypad Enter
    {57417, {0x4B, false}},  // keypad Left
    {57418, {0x4D, false}},  // keypad Right
    {57419, {0x48, false}},  // keypad Up
    {57420, {0x50, false}},  // keypad Down
    {57421, {0x49, false}},  // keypad PgUp
    {57422, {0x51, false}},  // keypad PgDn
    {57423, {0x47, false}},  // keypad Home
    {57424, {0x4F, false}},  // keypad End
    {57425, {0x52, false}},  // keypad Insert
    {57426, {0x53, false}},  // keypad Delete
    {57427, {0x4C, false}},  // keypad Begin
    {57441, {0x2A, false}},  // left Shift
    {57442, {0x1D, false}},  // left Ctrl
    {57443, {0x38, false}},  // left Alt
    {57444, {0x5B, true}},   // left Super
    {57447, {0x36, false}},  // right Shift
    {57448, {0x1D, true}},   // right Ctrl
    {57449, {0x38, true}},   // right Alt
    {57450, {0x5C, true}},   // right Super
    {57452, {0x5D, true}},   // Menu
}};

// CSI number ~ keys, in both legacy and kitty form.
constexpr std::array<CodeKey, 18> kTildeKeys = {{
    {1, {kScanHome, true}},
    {2, {kScanInsert, true}},
    {3, {kScanDelete, true}},
    {4, {kScanEnd, true}},
    {5, {kScanPgUp, true}},
    {6, {kScanPgDn, true}},
    {7, {kScanHome, true}},
    {8, {kScanEnd, true}},
    {11, {0x3B, false}},  // F1
    {12, {0x3C, false}},
    {13, {0x3D, false}},
    {14, {0x3E, false}},
    {15, {0x3F, false}},  // F5
    {17, {0x40, false}},
    {18, {0x41, false}},
    {19, {0x42, false}},
    {20, {0x43, false}},
    {21, {0x44, false}},  // F10
}};

// CSI [1;mods] letter and SS3 letter keys.
bool keyForFinal(char final, PcKey& key) {
  switch (final) {
    case 'A':
      key = {kScanUp, true};
      return true;
    case 'B':
      key = {kScanDown, true};
      return true;
    case 'C':
      key = {kScanRight, true};
      return true;
    case 'D':
      key = {kScanLeft, true};
      return true;
    case 'H':
      key = {kScanHome, true};
      return true;
    case 'F':
      key = {kScanEnd, true};
      return true;
    case 'E':
      key = {0x4C, false};
      return true;  // keypad 5
    case 'P':
      key = {0x3B, false};
      return true;  // F1
    case 'Q':
      key = {0x3C, false};
      return true;
    case 'R':
      key = {0x3D, false};
      return true;
    case 'S':
      key = {0x3E, false};
      return true;
    default:
      return false;
  }
}

// Parameters of a CSI sequence: numbers separated by ';', each with ':' sub-numbers.
struct Parameters {
  std::vector<std::vector<int>> values;
  int get(std::size_t index, std::size_t sub, int fallback) const {
    if (index >= values.size() || sub >= values[index].size() || values[index][sub] < 0) {
      return fallback;
    }
    return values[index][sub];
  }
};

Parameters parseParameters(const std::string& text) {
  Parameters parameters;
  parameters.values.emplace_back();
  parameters.values.back().push_back(-1);
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      int& value = parameters.values.back().back();
      if (value < 0) value = 0;
      if (value < 10000000) value = value * 10 + (c - '0');
    } else if (c == ';') {
      parameters.values.emplace_back();
      parameters.values.back().push_back(-1);
    } else if (c == ':') {
      parameters.values.back().push_back(-1);
    }
  }
  return parameters;
}

KeyAction actionFor(int event) {
  if (event == 2) return KeyAction::kRepeat;
  if (event == 3) return KeyAction::kRelease;
  return KeyAction::kPress;
}

void pushKey(std::vector<InputEvent>& events, PcKey key, int modifiers, KeyAction action) {
  InputEvent event;
  event.kind = InputEvent::Kind::kKey;
  event.key = key;
  event.modifiers = modifiers & (modifier::kShift | modifier::kAlt | modifier::kCtrl);
  event.action = action;
  events.push_back(event);
}

// A legacy single byte: printable characters and the control bytes of Ctrl with a key.
void pushByte(std::vector<InputEvent>& events, uint8_t byte, int extraModifiers) {
  PcKey key;
  int modifiers = 0;
  if (keyForCharacter(byte, key, modifiers))
    pushKey(events, key, modifiers | extraModifiers, KeyAction::kPress);
}

}  // namespace

bool keyForCharacter(uint32_t character, PcKey& key, int& modifiers) {
  modifiers = 0;
  switch (character) {
    case 0x1B:
      key = {kScanEsc, false};
      return true;
    case 0x0D:
      key = {kScanEnter, false};
      return true;
    case 0x09:
      key = {kScanTab, false};
      return true;
    case 0x7F:
    case 0x08:
      key = {kScanBackspace, false};
      return true;
    case 0x00:
      key = {kScanSpace, false};
      modifiers = modifier::kCtrl;
      return true;
    default:
      break;
  }
  if (character >= 0x01 && character <= 0x1A) {
    key = {kAscii['a' + character - 1 - 0x20].code, false};
    modifiers = modifier::kCtrl;
    return true;
  }
  if (character >= 0x1C && character <= 0x1F) {
    static constexpr std::array<std::size_t, 4> kCtrlSymbols = {'\\', ']', '6', '-'};
    key = {kAscii[kCtrlSymbols[character - 0x1C] - 0x20].code, false};
    modifiers = modifier::kCtrl;
    return true;
  }
  if (character >= 0x20 && character <= 0x7E) {
    const AsciiKey& ascii = kAscii[character - 0x20];
    key = {ascii.code, false};
    modifiers = ascii.shift ? modifier::kShift : 0;
    return true;
  }
  return false;
}

bool keyForKittyCode(uint32_t code, PcKey& key) {
  int modifiers = 0;
  if (code < 0x80) {
    // Kitty reports the key's unshifted character; upper case only with Caps Lock.
    if (code >= 'A' && code <= 'Z') code += 'a' - 'A';
    return keyForCharacter(code, key, modifiers);
  }
  for (const CodeKey& entry : kKittyKeys) {
    if (entry.code == code) {
      key = entry.key;
      return true;
    }
  }
  return false;
}

void InputDecoder::feed(const char* bytes, std::size_t count, std::vector<InputEvent>& events) {
  pending_.append(bytes, count);
  std::size_t at = 0;
  while (at < pending_.size()) {
    const std::size_t used = decodeOne(pending_, at, false, events);
    if (used == 0) break;
    at += used;
  }
  pending_.erase(0, at);
}

void InputDecoder::flush(std::vector<InputEvent>& events) {
  std::size_t at = 0;
  while (at < pending_.size()) at += decodeOne(pending_, at, true, events);
  pending_.clear();
}

std::size_t InputDecoder::decodeOne(const std::string& text, std::size_t at, bool final,
                                    std::vector<InputEvent>& events) {
  const uint8_t byte = static_cast<uint8_t>(text[at]);
  if (byte != 0x1B) {
    if (byte >= 0x80) {
      // A character outside ASCII (a UTF-8 sequence): no PC key types it.
      std::size_t length = 1;
      if ((byte & 0xE0) == 0xC0)
        length = 2;
      else if ((byte & 0xF0) == 0xE0)
        length = 3;
      else if ((byte & 0xF8) == 0xF0)
        length = 4;
      // Only the bytes that continue it belong to it: a byte that does not (an ESC, a
      // letter) starts the next key.
      std::size_t used = 1;
      while (used < length) {
        if (at + used >= text.size()) return final ? used : 0;
        if ((static_cast<uint8_t>(text[at + used]) & 0xC0) != 0x80) break;
        ++used;
      }
      return used;
    }
    pushByte(events, byte, 0);
    return 1;
  }
  if (at + 1 >= text.size()) {
    if (!final) return 0;
    pushByte(events, 0x1B, 0);
    return 1;
  }
  const char next = text[at + 1];
  if (next == '[') {
    const std::size_t used = decodeCsi(text, at, events);
    if (used != 0 || !final) return used;
    // Cut off for good: ESC [ was Alt+[ after all.
    pushByte(events, '[', modifier::kAlt);
    return 2;
  }
  if (next == 'O') {
    if (at + 2 >= text.size()) {
      if (!final) return 0;
      pushByte(events, 'O', modifier::kAlt | modifier::kShift);
      return 2;
    }
    PcKey key;
    if (keyForFinal(text[at + 2], key)) pushKey(events, key, 0, KeyAction::kPress);
    return 3;
  }
  if (next == '\x1b') {
    // ESC ESC: the first was Esc by itself.
    pushByte(events, 0x1B, 0);
    return 1;
  }
  // ESC and a character: the character with Alt.
  pushByte(events, static_cast<uint8_t>(next), modifier::kAlt);
  return 2;
}

std::size_t InputDecoder::decodeCsi(const std::string& text, std::size_t at,
                                    std::vector<InputEvent>& events) {
  constexpr std::size_t kMaxSequence = 64;
  std::size_t end = at + 2;
  while (end < text.size()) {
    const uint8_t c = static_cast<uint8_t>(text[end]);
    if (c >= 0x40 && c <= 0x7E) break;
    if (c < 0x20 || end - at > kMaxSequence) return end - at;  // broken: drop it
    ++end;
  }
  if (end >= text.size()) return 0;
  const char finalByte = text[end];
  const std::size_t used = end - at + 1;
  std::string body = text.substr(at + 2, end - at - 2);
  char marker = 0;
  if (!body.empty() && (body[0] == '<' || body[0] == '?' || body[0] == '>' || body[0] == '=')) {
    marker = body[0];
    body.erase(0, 1);
  }
  const bool dollar = !body.empty() && body.back() == '$';
  const Parameters parameters = parseParameters(body);

  if (marker == '<' && (finalByte == 'M' || finalByte == 'm')) {
    InputEvent event;
    event.kind = InputEvent::Kind::kMouse;
    const int code = parameters.get(0, 0, 0);
    event.column = parameters.get(1, 0, 1) - 1;
    event.row = parameters.get(2, 0, 1) - 1;
    if (event.column < 0) event.column = 0;
    if (event.row < 0) event.row = 0;
    event.motion = (code & 32) != 0;
    if ((code & 64) != 0) {
      event.button = 64 + (code & 3);  // the wheel
    } else {
      event.button = code & 3;
    }
    event.down = finalByte == 'M' && !event.motion && event.button != 3;
    events.push_back(event);
    return used;
  }
  if (marker == '?' && finalByte == 'u') {
    InputEvent event;
    event.kind = InputEvent::Kind::kKittyFlags;
    event.value = parameters.get(0, 0, 0);
    events.push_back(event);
    return used;
  }
  if (marker == '?' && finalByte == 'c') {
    InputEvent event;
    event.kind = InputEvent::Kind::kDeviceAttributes;
    event.value = parameters.get(0, 0, 0);  // the terminal's class: 62 VT220, 64 VT420, ...
    events.push_back(event);
    return used;
  }
  if (marker == '?' && dollar && finalByte == 'y') {
    InputEvent event;
    event.kind = InputEvent::Kind::kModeReport;
    event.mode = parameters.get(0, 0, 0);
    event.value = parameters.get(1, 0, 0);
    events.push_back(event);
    return used;
  }
  if (marker != 0) return used;
  if (body.empty() && (finalByte == 'I' || finalByte == 'O')) {
    // Focus reports: the window gained (I) or lost (O) the focus.
    InputEvent event;
    event.kind = InputEvent::Kind::kFocus;
    event.down = finalByte == 'I';
    events.push_back(event);
    return used;
  }

  if (finalByte == 'R' && parameters.values.size() == 2 && parameters.get(0, 0, 1) > 1) {
    // A cursor position report: a key's CSI 1 ; modifiers R (F3) always has 1 first, so a
    // report from a row below the first cannot be taken for one.
    InputEvent event;
    event.kind = InputEvent::Kind::kCursorPosition;
    event.row = parameters.get(0, 0, 1) - 1;
    event.column = parameters.get(1, 0, 1) - 1;
    events.push_back(event);
    return used;
  }
  const int modifiers = parameters.get(1, 0, 1) - 1;
  const KeyAction action = actionFor(parameters.get(1, 1, 1));
  PcKey key;
  if (finalByte == 'u') {
    if (keyForKittyCode(static_cast<uint32_t>(parameters.get(0, 0, 0)), key)) {
      pushKey(events, key, modifiers, action);
    }
  } else if (finalByte == '~') {
    const int number = parameters.get(0, 0, 0);
    for (const CodeKey& entry : kTildeKeys) {
      if (static_cast<int>(entry.code) == number) {
        pushKey(events, entry.key, modifiers, action);
        break;
      }
    }
    if (number == 23) pushKey(events, {0x57, false}, modifiers, action);  // F11
    if (number == 24) pushKey(events, {0x58, false}, modifiers, action);  // F12
  } else if (finalByte == 'Z') {
    // Back-tab, which terminals send for Shift-Tab: Tab with Shift held.
    pushKey(events, {kScanTab, false}, modifiers | modifier::kShift, action);
  } else if (keyForFinal(finalByte, key)) {
    pushKey(events, key, modifiers, action);
  }
  return used;
}

}  // namespace machine::terminal
