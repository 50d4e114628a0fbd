// Code page 437 as the PC's character generator draws it, in Unicode.
#pragma once

#include <cstdint>
#include <string>

#include "textmode/cp437.h"

namespace machine::terminal {

// The character the PC shows for `code`: the control range 01h-1Fh as its glyphs, 7Fh as
// the house, 00h and FFh as a blank. Never a control character.
char32_t cp437ToUnicode(uint8_t code);

using textmode::appendUtf8;

// Appends the UTF-8 of what the PC shows for `code`.
void appendCp437(std::string& out, uint8_t code);

}  // namespace machine::terminal
