/*
 * Turns text-mode attribute bytes into SGR escape sequences for the terminal. An attribute is
 * split into a pen, whose colour numbers become either 24-bit RGB from the settings' palette or
 * one of 16 ANSI codes, as the depth setting says. A sequence sets everything from an attribute or
 * just the difference between two pens; the caller must know which pen the terminal has.
 */
#include "machine/terminal/colours.h"

#include <cstring>

namespace machine::terminal {

namespace {

void appendNumber(std::string& out, int value) { out += std::to_string(value); }

void appendRgb(std::string& out, const char* lead, const Rgb& colour) {
  out += lead;
  appendNumber(out, colour.red);
  out += ';';
  appendNumber(out, colour.green);
  out += ';';
  appendNumber(out, colour.blue);
}

}  // namespace

Pen penFor(uint8_t attribute, const ColourSettings& settings) {
  Pen pen;
  pen.foreground = attribute & 0x0F;
  // Bit 7 means blink or a bright background, never both: 0x9E is yellow on colour 1, blinking, or
  // on colour 9, steady.
  pen.blink = !settings.brightBackgrounds && (attribute & 0x80) != 0;
  pen.background = settings.brightBackgrounds ? (attribute >> 4) & 0x0F : (attribute >> 4) & 0x07;
  return pen;
}

namespace {

// The BIOS colour of the 16 nearest what colour `bios` shows (itself in the VGA's colours).
int nearestOfSixteen(int bios, const ColourSettings& settings) {
  const Rgb shown = settings.colours[static_cast<std::size_t>(bios & 15)];
  return shown == vgaColour(bios) ? bios : textmode::nearestVgaColour(shown);
}

void appendForeground(std::string& out, int bios, const ColourSettings& settings) {
  if (settings.depth == ColourDepth::kTrueColour) {
    appendRgb(out, "38;2;", settings.colours[static_cast<std::size_t>(bios & 15)]);
  } else {
    const int ansi = ansiIndex(nearestOfSixteen(bios, settings));
    // The bright half has its own range of codes: ansi 3 gives 33, ansi 12 gives 94.
    appendNumber(out, ansi < 8 ? 30 + ansi : 90 + ansi - 8);
  }
}

void appendBackground(std::string& out, int bios, const ColourSettings& settings) {
  if (settings.depth == ColourDepth::kTrueColour) {
    appendRgb(out, "48;2;", settings.colours[static_cast<std::size_t>(bios & 15)]);
  } else {
    const int ansi = ansiIndex(nearestOfSixteen(bios, settings));
    appendNumber(out, ansi < 8 ? 40 + ansi : 100 + ansi - 8);
  }
}

}  // namespace

std::string sgrSequence(uint8_t attribute, const ColourSettings& settings) {
  const Pen pen = penFor(attribute, settings);
  // The leading 0 resets all attributes, so the result doesn't depend on what was set before.
  std::string out = "\x1b[0;";
  if (pen.blink) out += "5;";
  appendForeground(out, pen.foreground, settings);
  out += ';';
  appendBackground(out, pen.background, settings);
  out += 'm';
  return out;
}

// Returns an empty string for equal pens. Pens hold colour numbers, so a changed palette or depth
// goes unnoticed here.
std::string sgrChange(const Pen& from, const Pen& to, const ColourSettings& settings) {
  std::string out;
  auto separate = [&out] { out += out.empty() ? "\x1b[" : ";"; };
  if (from.blink != to.blink) {
    separate();
    // With no reset in this sequence, blink has to be turned off explicitly by 25.
    out += to.blink ? "5" : "25";
  }
  if (from.foreground != to.foreground) {
    separate();
    appendForeground(out, to.foreground, settings);
  }
  if (from.background != to.background) {
    separate();
    appendBackground(out, to.background, settings);
  }
  if (!out.empty()) out += 'm';
  return out;
}

// The match is exact and case-sensitive; null or other values give 16 colours.
ColourDepth depthFromColorterm(const char* colorterm) {
  if (colorterm != nullptr &&
      (std::strcmp(colorterm, "truecolor") == 0 || std::strcmp(colorterm, "24bit") == 0)) {
    return ColourDepth::kTrueColour;
  }
  return ColourDepth::kAnsi16;
}

}  // namespace machine::terminal
