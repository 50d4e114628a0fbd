// The VGA's sixteen text colours and the order ANSI terminals number them in.
#pragma once

#include <array>
#include <cstdint>

namespace textmode {

struct Rgb {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
  friend constexpr bool operator==(const Rgb&, const Rgb&) = default;
};

// The VGA's default text palette in BIOS order (0 black, 1 blue, ... 6 brown, ... 15 white);
// brown is AA5500, not the AAAA00 the 00/AA/55/FF levels alone would give.
inline constexpr std::array<Rgb, 16> kVgaPalette = {{{0x00, 0x00, 0x00},
                                                     {0x00, 0x00, 0xAA},
                                                     {0x00, 0xAA, 0x00},
                                                     {0x00, 0xAA, 0xAA},
                                                     {0xAA, 0x00, 0x00},
                                                     {0xAA, 0x00, 0xAA},
                                                     {0xAA, 0x55, 0x00},
                                                     {0xAA, 0xAA, 0xAA},
                                                     {0x55, 0x55, 0x55},
                                                     {0x55, 0x55, 0xFF},
                                                     {0x55, 0xFF, 0x55},
                                                     {0x55, 0xFF, 0xFF},
                                                     {0xFF, 0x55, 0x55},
                                                     {0xFF, 0x55, 0xFF},
                                                     {0xFF, 0xFF, 0x55},
                                                     {0xFF, 0xFF, 0xFF}}};

constexpr Rgb vgaColour(int biosIndex) {
  return kVgaPalette[static_cast<unsigned>(biosIndex) & 15];
}

// The BIOS colour (0-15) nearest to `colour`, by squared distance in RGB; the lower index
// where two are as near.
constexpr int nearestVgaColour(Rgb colour) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    const long dr = long{colour.red} - kVgaPalette[static_cast<unsigned>(i)].red;
    const long dg = long{colour.green} - kVgaPalette[static_cast<unsigned>(i)].green;
    const long db = long{colour.blue} - kVgaPalette[static_cast<unsigned>(i)].blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) best = i, bestDistance = distance;
  }
  return best;
}

// The BIOS packs a colour's bits blue-green-red, ANSI numbers them red-green-blue: blue and
// red, cyan and brown trade places. The exchange is its own inverse, so the one table turns
// either order into the other.
inline constexpr std::array<uint8_t, 8> kBiosToAnsi = {0, 4, 2, 6, 1, 5, 3, 7};

// ANSI colour number (0-7, +8 for the bright half) of a BIOS colour index, and back.
constexpr int ansiIndex(int biosIndex) {
  return kBiosToAnsi[static_cast<unsigned>(biosIndex) & 7] | (biosIndex & 8);
}
constexpr int biosIndexOfAnsi(int ansiColour) { return ansiIndex(ansiColour); }

}  // namespace textmode
