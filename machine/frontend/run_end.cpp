/*
 * Compares the final screen with the starting one to find the text a program left behind, and
 * reduces its status to a host exit code.
 */
#include "machine/frontend/run_end.h"

#include <cstring>

#include "machine/machine.h"
#include "textmode/cp437.h"

namespace machine::frontend {

std::string endText(const uint8_t* screen, int rows, const std::vector<uint8_t>& startScreen) {
  int first = -1;
  int last = -1;
  for (int row = 0; row < rows; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * kRowBytes;
    // A row the starting screen does not fully hold counts as changed; testing the size first
    // keeps memcmp within the vector.
    if (at + kRowBytes > startScreen.size() ||
        std::memcmp(screen + at, startScreen.data() + at, kRowBytes) != 0) {
      if (first < 0) first = row;
      last = row;
    }
  }
  std::string text;
  if (first < 0) return text;
  // Unchanged rows in between are kept: changes in rows 3 and 6 give rows 3 to 6.
  for (int row = first; row <= last; ++row) {
    const std::size_t at = static_cast<std::size_t>(row) * kRowBytes;
    std::string line;
    for (int column = 0; column < kColumns; ++column) {
      const uint8_t code = screen[at + static_cast<std::size_t>(column) * 2];
      // 00h and FFh (a no-break space on the PC) are the PC's empty cell: plain blanks.
      textmode::appendUtf8(line,
                           code == 0x00 || code == 0xFF ? U' ' : textmode::cp437ToUnicode(code));
    }
    // On a blank line the search gives npos, and npos + 1 wraps to 0, which erases it all.
    line.erase(line.find_last_not_of(' ') + 1);
    text += line + "\n";
  }
  return text;
}

int exitStatus(int status, int successStatus) {
  const int low = status & 0xFF;
  return low == successStatus ? 0 : low;
}

}  // namespace machine::frontend
