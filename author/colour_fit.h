// A page's 16 colours from the colours its cells are drawn in: art that gives colours as RGB
// (24-bit and 256-colour ANSI, PabloDraw's colour codes, xterm palette changes, TundraDraw)
// gets exactly its colours where it uses at most 16, else the 16 that fit it best.
#pragma once

#include <cstdint>
#include <span>

#include "author/art.h"
#include "textmode/vga_palette.h"

namespace author {

// The colours of one cell where the source gave them as RGB. `given` bit 0: the foreground
// is `foreground`, bit 1: the background is `background`; a colour not given is the one the
// cell's attribute selects from the base palette.
struct CellColours {
  textmode::Rgb foreground, background;
  uint8_t given = 0;
};

// How fitPalette treats colours that the base palette has not.
enum class ColourFit {
  Own,      // the page gets a palette of its own: its colours, or the 16 nearest them
  Nearest,  // each is drawn in the nearest of the VGA's 16, and the cells that moved counted
};

// Rewrites the attributes of `art` (cells of art.width columns) for the colours `colours`
// (one a cell, or none at all) over `base`, the palette the attributes select from, and sets
// art.palette (none where the page's colours are the VGA's own) and art.brightBackgrounds (a
// background from the upper 8 needs bit 7 as a bright background). Colours moved to a colour
// near them are said as a "colours" problem with the error that is left.
void fitPalette(Art& art, std::span<const CellColours> colours, const Palette& base, ColourFit fit);

// The 16 colours (at most `count`, fewer where there are fewer) that fit `colours` (each
// with a weight: the cells drawn in it) best: median cut, then k-means rounds over the
// weighted colours. Exposed for the tests.
struct WeightedColour {
  textmode::Rgb colour;
  uint64_t weight = 0;
};
std::vector<textmode::Rgb> bestColours(std::span<const WeightedColour> colours, std::size_t count);

// Squared distance in RGB.
inline long colourDistance(textmode::Rgb a, textmode::Rgb b) {
  const long dr = long{a.red} - b.red, dg = long{a.green} - b.green, db = long{a.blue} - b.blue;
  return dr * dr + dg * dg + db * db;
}

// The VGA's 16 text colours as a Palette.
inline const Palette& vgaColours() { return textmode::kVgaPalette; }

}  // namespace author
