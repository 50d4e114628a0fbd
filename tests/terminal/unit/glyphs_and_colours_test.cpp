// The CP437 table and the attribute's colours.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "machine/terminal/colours.h"
#include "machine/terminal/cp437.h"

namespace machine::terminal {
namespace {

// Compares the code page 437 table, the UTF-8 encoder and the colour functions with literal
// expected values. The glyph tests take a code to a Unicode character and a character to bytes;
// the colour tests take palette numbers and attribute bytes to RGB values, ANSI indices and SGR
// strings. Rows are checked with EXPECT macros, so a wrong row is reported and the rows after it
// still run.
struct GlyphCase {
  uint8_t code;
  char32_t expected;
};

TEST(Cp437, GlyphsOfTheCharacterGenerator) {
  const GlyphCase cases[] = {
      {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'}, {0x07, U'\u2022'},
      {0x08, U'\u25D8'}, {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x1B, U'\u2190'},
      {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},      {0x7F, U'\u2302'},
      {0x80, U'\u00C7'}, {0x9E, U'\u20A7'}, {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'},
      {0xC9, U'\u2554'}, {0xDB, U'\u2588'}, {0xDF, U'\u2580'}, {0xE0, U'\u03B1'}, {0xE1, U'\u00DF'},
      {0xE6, U'\u00B5'}, {0xF9, U'\u2219'}, {0xFA, U'\u00B7'}, {0xFE, U'\u25A0'}, {0xFF, U' '},
  };
  for (const GlyphCase& c : cases) {
    EXPECT_EQ(cp437ToUnicode(c.code), c.expected) << "code " << int(c.code);
  }
}

// The range test covers the C0 controls, DEL and the C1 controls, which a terminal may act on
// instead of drawing.
TEST(Cp437, NoCodeBecomesAControlCharacterAndAllButTheBlanksDiffer) {
  std::set<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t shown = cp437ToUnicode(static_cast<uint8_t>(code));
    EXPECT_FALSE(shown < 0x20 || (shown >= 0x7F && shown < 0xA0)) << "code " << code;
    // These three codes show as a space, so inserting them would count as repeats. That leaves 256
    // - 3 = 253 distinct glyphs.
    if (code != 0x00 && code != 0x20 && code != 0xFF) {
      EXPECT_TRUE(seen.insert(shown).second) << "code " << code << " repeats a glyph";
    }
  }
  EXPECT_EQ(seen.size(), 253u);
}

// One row for each UTF-8 length, from one byte to four. U+00C7 splits into 00011 and 000111,
// giving C3 87.
TEST(Cp437, Utf8Encoding) {
  const struct {
    char32_t code;
    std::string bytes;
  } cases[] = {{U'A', "A"},
               {U'\u00C7', "\xC3\x87"},
               {U'\u2591', "\xE2\x96\x91"},
               {U'\U0001F600', "\xF0\x9F\x98\x80"}};
  for (const auto& c : cases) {
    std::string out;
    appendUtf8(out, c.code);
    EXPECT_EQ(out, c.bytes);
  }
}

// The two orders swap the red and blue bits: BIOS 1 (blue) is ANSI 4, and BIOS 9 is 8 + 1, so 8 +
// 4 = 12. Colour 6 breaks the pattern of its neighbours, with green at 0x55 to make brown.
TEST(Colours, VgaPaletteAndAnsiOrder) {
  const struct {
    int bios;
    Rgb rgb;
    int ansi;
  } cases[] = {
      {0, {0, 0, 0}, 0},
      {1, {0, 0, 0xAA}, 4},
      {2, {0, 0xAA, 0}, 2},
      {3, {0, 0xAA, 0xAA}, 6},
      {4, {0xAA, 0, 0}, 1},
      {5, {0xAA, 0, 0xAA}, 5},
      {6, {0xAA, 0x55, 0}, 3},
      {7, {0xAA, 0xAA, 0xAA}, 7},
      {8, {0x55, 0x55, 0x55}, 8},
      {9, {0x55, 0x55, 0xFF}, 12},
      {10, {0x55, 0xFF, 0x55}, 10},
      {11, {0x55, 0xFF, 0xFF}, 14},
      {12, {0xFF, 0x55, 0x55}, 9},
      {13, {0xFF, 0x55, 0xFF}, 13},
      {14, {0xFF, 0xFF, 0x55}, 11},
      {15, {0xFF, 0xFF, 0xFF}, 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vgaColour(c.bios), c.rgb) << "colour " << c.bios;
    EXPECT_EQ(ansiIndex(c.bios), c.ansi) << "colour " << c.bios;
  }
}

// Bit 7 of the attribute is blink or a bright background, depending on the second setting. In 0x9C
// the foreground 12 becomes ANSI 9, so 91; the background is 1 with blink (5 and 44), or 9 without
// it (104).
TEST(Colours, SgrSequences) {
  const ColourSettings ansi{ColourDepth::kAnsi16, false};
  const ColourSettings ansiIce{ColourDepth::kAnsi16, true};
  const ColourSettings rgb{ColourDepth::kTrueColour, false};
  const ColourSettings rgbIce{ColourDepth::kTrueColour, true};
  const struct {
    uint8_t attribute;
    ColourSettings settings;
    std::string sgr;
  } cases[] = {
      {0x07, ansi, "\x1b[0;37;40m"},
      {0x1E, ansi, "\x1b[0;93;44m"},
      {0x4F, ansi, "\x1b[0;97;41m"},
      {0x36, ansi, "\x1b[0;33;46m"},
      {0x9C, ansi, "\x1b[0;5;91;44m"},
      {0x9C, ansiIce, "\x1b[0;91;104m"},
      {0xF0, ansiIce, "\x1b[0;30;107m"},
      {0x07, rgb, "\x1b[0;38;2;170;170;170;48;2;0;0;0m"},
      {0x6E, rgb, "\x1b[0;38;2;255;255;85;48;2;170;85;0m"},
      {0xC1, rgb, "\x1b[0;5;38;2;0;0;170;48;2;170;0;0m"},
      {0xC1, rgbIce, "\x1b[0;38;2;0;0;170;48;2;255;85;85m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sgrSequence(c.attribute, c.settings), c.sgr) << "attribute " << int(c.attribute);
  }
}

// A change has no leading reset, so blink needs its own off code, 25. From 0x07 to 0xCE blink,
// foreground and background all differ, and equal pens give an empty string.
TEST(Colours, ChangesSayOnlyWhatChanged) {
  const ColourSettings ansi{ColourDepth::kAnsi16, false};
  const struct {
    uint8_t from;
    uint8_t to;
    std::string sgr;
  } cases[] = {
      {0x07, 0x07, ""},        {0x17, 0x1E, "\x1b[93m"}, {0x17, 0x47, "\x1b[41m"},
      {0x17, 0x97, "\x1b[5m"}, {0x97, 0x17, "\x1b[25m"}, {0x07, 0xCE, "\x1b[5;93;41m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sgrChange(penFor(c.from, ansi), penFor(c.to, ansi), ansi), c.sgr)
        << int(c.from) << " to " << int(c.to);
  }
}

// Null is what getenv returns for an unset variable, and it must fall back to 16 colours like an
// unknown value.
TEST(Colours, DepthFromColorterm) {
  EXPECT_EQ(depthFromColorterm("truecolor"), ColourDepth::kTrueColour);
  EXPECT_EQ(depthFromColorterm("24bit"), ColourDepth::kTrueColour);
  EXPECT_EQ(depthFromColorterm("256color"), ColourDepth::kAnsi16);
  EXPECT_EQ(depthFromColorterm(""), ColourDepth::kAnsi16);
  EXPECT_EQ(depthFromColorterm(nullptr), ColourDepth::kAnsi16);
}

}  // namespace
}  // namespace machine::terminal
