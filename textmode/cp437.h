// Code page 437, the PC's character set, against Unicode, and UTF-8 both ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace textmode {

// The code point a CP437 byte stands for: 01h-1Fh and 7Fh are the PC's glyphs there, 00h is
// U+0000 and FFh the no-break space U+00A0. Users that draw cells show 00h and FFh as blanks.
char32_t cp437ToUnicode(uint8_t byte);

// The CP437 byte that shows `codePoint`, or -1 when there is none. Besides the table's own
// code points it takes a few look-alikes (Greek beta and mu, the ohm sign, U+00A0).
int unicodeToCp437(char32_t codePoint);

// Appends `codePoint` to `out` as UTF-8.
void appendUtf8(std::string& out, char32_t codePoint);

// Decodes one UTF-8 sequence at `at`; returns the code point and advances past it, or nullopt
// (and leaves `at`) when the bytes there are not UTF-8: a stray continuation byte, a sequence
// cut short, an overlong form, a surrogate or a code point past U+10FFFF.
std::optional<char32_t> decodeUtf8(std::span<const uint8_t> bytes, std::size_t& at);

// True when all of `bytes` is UTF-8 by decodeUtf8.
bool isUtf8(std::span<const uint8_t> bytes);

}  // namespace textmode
