// The colour text attribute as SGR parameters: the VGA palette in 24-bit colour, or the 16
// ANSI colours; bit 7 as blink or (iCE colours) as the bright half of the background.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "textmode/vga_palette.h"

namespace machine::terminal {

enum class ColourDepth : uint8_t { kAnsi16, kTrueColour };

struct ColourSettings {
  ColourDepth depth = ColourDepth::kAnsi16;
  bool brightBackgrounds = false;  // bit 7 brightens the background instead of blinking
  // What colours 0-15 show (the page's own where it has them): written as 24-bit colour, or
  // as the nearest of the 16 ANSI colours.
  std::array<textmode::Rgb, 16> colours = textmode::kVgaPalette;
};

using textmode::Rgb;
// The VGA's 16 colours in BIOS order (0 black, 1 blue, ... 6 brown, ... 15 white).
using textmode::vgaColour;
// ANSI colour number (0-7, +8 for the bright half) of a BIOS colour index.
using textmode::ansiIndex;

// What an attribute shows: blink, and the foreground and background as BIOS colour indices.
struct Pen {
  bool blink = false;
  uint8_t foreground = 7;
  uint8_t background = 0;
  bool operator==(const Pen&) const = default;
};

Pen penFor(uint8_t attribute, const ColourSettings& settings);

// The whole SGR sequence that sets the pen for `attribute`, starting from a reset:
// ESC [ 0 ; ... m.
std::string sgrSequence(uint8_t attribute, const ColourSettings& settings);

// The shortest SGR sequence that changes the pen from `from` to `to` (empty when equal).
std::string sgrChange(const Pen& from, const Pen& to, const ColourSettings& settings);

// Chooses the colour depth from the environment's COLORTERM value (may be null).
ColourDepth depthFromColorterm(const char* colorterm);

}  // namespace machine::terminal
