// Avatar level 0 (AVT/0), the BBS terminal codes of FidoNet's FSC-0025: ^V^A a sets the
// attribute, ^V^B turns blink on, ^V^C-^V^F move the cursor up, down, left and right, ^V^G
// clears to the end of the row, ^V^H r c moves to row r, column c; ^Y c n repeats c n times,
// ^L clears the screen.
#include <algorithm>
#include <string>

#include "author/art.h"
#include "author/canvas.h"

namespace author {

namespace {

constexpr uint8_t kClearScreen = 0x0C;
constexpr uint8_t kCommand = 0x16;           // ^V
constexpr uint8_t kRepeat = 0x19;            // ^Y
constexpr uint8_t kClearedAttribute = 0x03;  // cyan: what ^L sets

// The bytes a code at the start of `rest` takes, acted on; 0 when it is text.
std::size_t code(std::span<const uint8_t> rest, DisplayState& state) {
  Canvas& canvas = state.canvas;
  if (rest[0] == kClearScreen) {
    canvas.settle();
    state.attribute = kClearedAttribute;
    canvas.clear(state.attribute);
    return 1;
  }
  if (rest[0] == kRepeat && rest.size() >= 3) {
    for (int i = 0; i < rest[2]; ++i) canvas.print(rest[1], state.attribute);
    return 3;
  }
  if (rest[0] != kCommand || rest.size() < 2) return 0;
  // A cursor move or a clear after a full row starts from the next row; a colour does not.
  if (rest[1] >= 0x03 && rest[1] <= 0x08) canvas.settle();
  switch (rest[1]) {
    case 0x01:
      if (rest.size() < 3) return 2;
      state.attribute = rest[2] & 0x7F;  // blink is ^V^B's alone
      return 3;
    case 0x02:
      state.attribute |= 0x80;
      return 2;
    case 0x03:
      canvas.y = std::max(0, canvas.y - 1);
      return 2;
    case 0x04:
      canvas.cursorDown(1);
      return 2;
    case 0x05:
      canvas.x = std::max(0, canvas.x - 1);
      return 2;
    case 0x06:
      canvas.cursorToColumn(canvas.x + 1);
      return 2;
    case 0x07:
      canvas.erase(canvas.y, canvas.x, canvas.width(), state.attribute);
      return 2;
    case 0x08:
      if (rest.size() < 4) return 2;
      canvas.cursorToRow(rest[2] - 1);
      canvas.cursorToColumn(rest[3] - 1);
      return 4;
    default:
      return 2;  // a code of a later level: nothing a page keeps
  }
}

}  // namespace

Art importAvatar(std::span<const uint8_t> file, const ImportOptions& options) {
  return readDisplayFile(file, options, Format::Avatar, code);
}

}  // namespace author
