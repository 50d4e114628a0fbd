#include "machine/terminal/cp437.h"

namespace machine::terminal {

char32_t cp437ToUnicode(uint8_t code) {
  // 00h and FFh (a no-break space on the PC) go out as plain blanks: a terminal shows neither
  // a NUL nor U+00A0 as the PC's empty cell.
  if (code == 0x00 || code == 0xFF) return U' ';
  return textmode::cp437ToUnicode(code);
}

void appendCp437(std::string& out, uint8_t code) { appendUtf8(out, cp437ToUnicode(code)); }

}  // namespace machine::terminal
