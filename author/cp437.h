// Code page 437, the PC's character set, against Unicode.
#pragma once

#include <cstdint>
#include <string>

namespace author {

// The code point a CP437 byte shows as; 01h-1Fh and 7Fh are the PC's glyphs, 00h is U+0000.
char32_t cp437ToUnicode(uint8_t byte);

// The CP437 byte that shows `codePoint`, or -1 when there is none. Besides the table's own
// code points it takes a few look-alikes (Greek beta and mu, the ohm sign, U+00A0).
int unicodeToCp437(char32_t codePoint);

// Appends `codePoint` to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

}  // namespace author
