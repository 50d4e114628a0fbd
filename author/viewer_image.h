// The DOS viewer's executable, as every book carries it in its program region.
#pragma once

#include <cstdint>
#include <span>

namespace author {

// The viewer's MZ executable, built for blinking or for bright backgrounds; empty in a build
// without the DOS viewer.
std::span<const uint8_t> viewerProgramImage(bool brightBackgrounds = false);

// True when the book's program region carries the viewer built for bright backgrounds.
bool hasBrightBackgrounds(std::span<const uint8_t> book);

}  // namespace author
