// The DOS viewer's executables, as every book carries one in its program region.
#pragma once

#include <cstdint>
#include <span>

namespace author {

// The viewer's MZ executable: the one that shows attribute bit 7 as a bright background
// (the VGA's blink bit off while it runs, iCE colours) or the one that leaves the bit
// blinking. Empty in a build without the DOS viewer.
std::span<const uint8_t> viewerProgramImage(bool brightBackgrounds = false);

// Whether a book's program region says it shows bright backgrounds: the mark in its MZ
// header (textmode/book_layout.h, docs/dos.md). False for any other program and for bytes
// too short to hold the mark.
bool hasBrightBackgrounds(std::span<const uint8_t> book);

}  // namespace author
