// The glyphs pages are drawn with: 8x16 fonts read from PSF files, and the VGA ROM font the
// program carries.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "author/render_error.h"

namespace author {

inline constexpr unsigned kGlyphHeight = 16;
inline constexpr unsigned kGlyphWidth = 8;

// 256 glyphs of 16 rows, one byte a row, most significant bit the leftmost pixel, indexed by
// the character code of code page 437.
struct Font {
  std::array<std::array<uint8_t, kGlyphHeight>, 256> glyphs{};
};

// Reads a PSF version 1 font of 8x16 glyphs and lays its glyphs out in code page 437 order:
// through the font's Unicode table where it has one (every code 01h-FFh must be found
// there), in the font's own order where it has none. Code 00h is always blank. Throws
// RenderError naming what is wrong and where.
Font parsePsfFont(std::span<const uint8_t> psf);

// The VGA ROM font that the program carries (Debian's console-data default8x16).
const Font& vgaFont();

}  // namespace author
