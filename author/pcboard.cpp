// PCBoard: the BBS's display files, text with @X colour codes (@X1F: background 1, foreground
// F), @CLS@ to clear the screen and @POS:n@ to move to column n.
#include <cctype>
#include <string>

#include "author/art.h"
#include "author/canvas.h"

namespace author {

namespace {

int hexValue(uint8_t b) {
  if (b >= '0' && b <= '9') return b - '0';
  if (b >= 'A' && b <= 'F') return b - 'A' + 10;
  if (b >= 'a' && b <= 'f') return b - 'a' + 10;
  return -1;
}

bool startsWith(std::span<const uint8_t> rest, std::string_view word) {
  if (rest.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::toupper(rest[i]) != word[i]) return false;
  return true;
}

// The bytes an @ code at the start of `rest` takes, acted on; 0 when it is text.
std::size_t code(std::span<const uint8_t> rest, DisplayState& state) {
  if (rest[0] != '@') return 0;
  if (startsWith(rest, "@X") && rest.size() >= 4 && hexValue(rest[2]) >= 0 &&
      hexValue(rest[3]) >= 0) {
    state.attribute = static_cast<uint8_t>(hexValue(rest[2]) << 4 | hexValue(rest[3]));
    return 4;
  }
  if (startsWith(rest, "@CLS@")) {
    state.canvas.settle();
    state.canvas.clear(state.attribute);
    return 5;
  }
  if (startsWith(rest, "@POS:")) {
    std::size_t end = 5;
    int column = 0;
    while (end < rest.size() && end < 9 && std::isdigit(rest[end]))
      column = column * 10 + (rest[end++] - '0');
    if (end > 5 && end < rest.size() && rest[end] == '@') {
      state.canvas.settle();
      state.canvas.cursorToColumn(column - 1);
      return end + 1;
    }
  }
  return 0;  // other @ codes (@USER@, @PAUSE@) name what a BBS fills in: shown as written
}

}  // namespace

Art importPCBoard(std::span<const uint8_t> file, const ImportOptions& options) {
  return readDisplayFile(file, options, Format::PCBoard, code);
}

}  // namespace author
