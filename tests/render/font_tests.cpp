// The font reader: glyphs placed by the PSF's Unicode table, fonts it refuses, and the
// carried VGA font's code page 437 layout checked against shapes every CP437 font shares.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "author/render.h"

namespace {

using author::Font;
using author::parsePsfFont;
using author::RenderError;

// A PSF1 font of 256 glyphs whose glyph g is filled with the byte g, listing for each glyph
// the code points in `table[g]` (empty list: FFFFh alone).
std::vector<uint8_t> psf(const std::vector<std::vector<uint16_t>>& table, uint8_t mode = 0x02,
                         uint8_t height = 16) {
  std::vector<uint8_t> bytes = {0x36, 0x04, mode, height};
  for (unsigned glyph = 0; glyph < 256; ++glyph) {
    bytes.insert(bytes.end(), height, static_cast<uint8_t>(glyph));
  }
  for (unsigned glyph = 0; glyph < 256 && !table.empty(); ++glyph) {
    if (glyph < table.size()) {
      for (uint16_t unit : table[glyph]) {
        bytes.push_back(static_cast<uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
      }
    }
    bytes.push_back(0xFF);
    bytes.push_back(0xFF);
  }
  return bytes;
}

// Code page 437 as Unicode, code 00h to FFh (00h listed as U+0000, which no table needs).
constexpr char16_t kCp437Chars[] =
    u"\u0000☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼ !\"#$%&'()*+,-./0123456789:;<=>?"
    u"@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂"
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
const std::u16string_view kCp437(kCp437Chars, 256);

// A table in which glyph g + offset draws code page 437 code g.
std::vector<std::vector<uint16_t>> shiftedTable(unsigned offset, unsigned glyphs = 256) {
  std::vector<std::vector<uint16_t>> table(glyphs);
  for (unsigned code = 0; code < 256; ++code) table[(code + offset) % glyphs] = {kCp437[code]};
  return table;
}

TEST(FontTable, Cp437ListHasEveryCode) { ASSERT_EQ(std::size(kCp437Chars), 257u); }

TEST(FontTable, GlyphsGoWhereTheUnicodeTableSays) {
  auto table = shiftedTable(100);
  // Real tables list more than one character for some glyphs, and combining sequences after
  // FFFEh, which are no characters of their own: "A" with an acute accent must not take "A".
  table[(0x41 + 100) % 256].push_back(0x0391);  // Greek capital alpha looks the same
  table[(0x42 + 100) % 256].insert(table[(0x42 + 100) % 256].end(), {0xFFFE, 0x0041, 0x0301});
  const Font font = parsePsfFont(psf(table));
  for (unsigned code = 1; code < 256; ++code) {
    EXPECT_EQ(font.glyphs[code][0], (code + 100) % 256) << "code " << code;
  }
  // Code 00h is blank whatever glyph the table gives it.
  for (uint8_t line : font.glyphs[0]) EXPECT_EQ(line, 0);
}

TEST(FontTable, WithoutTableTheFontsOwnOrder) {
  const Font font = parsePsfFont(psf({}, 0x00));
  for (unsigned code = 1; code < 256; ++code) EXPECT_EQ(font.glyphs[code][7], code);
}

TEST(FontTable, FiveHundredTwelveGlyphFontsPlaceFromTheSecondHalf) {
  // Glyph 256 + c draws code c; its pixels hold the byte c + 1 to tell them from the first half.
  std::vector<uint8_t> bytes = {0x36, 0x04, 0x03, 16};
  for (unsigned glyph = 0; glyph < 512; ++glyph) {
    bytes.insert(bytes.end(), 16, static_cast<uint8_t>(glyph < 256 ? 0 : glyph - 255));
  }
  const auto table = shiftedTable(256, 512);
  for (const auto& list : table) {
    for (uint16_t unit : list)
      bytes.insert(bytes.end(), {uint8_t(unit & 0xFF), uint8_t(unit >> 8)});
    bytes.insert(bytes.end(), {0xFF, 0xFF});
  }
  const Font font = parsePsfFont(bytes);
  for (unsigned code = 1; code < 256; ++code) {
    EXPECT_EQ(font.glyphs[code][3], static_cast<uint8_t>(code + 1)) << "code " << code;
  }
}

struct BadFont {
  const char* name;
  std::vector<uint8_t> bytes;
  const char* message;
};

class FontRefusal : public ::testing::TestWithParam<BadFont> {};

TEST_P(FontRefusal, SaysWhatIsWrong) {
  try {
    parsePsfFont(GetParam().bytes);
    FAIL() << GetParam().name << ": accepted";
  } catch (const RenderError& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().message), std::string::npos)
        << GetParam().name << ": " << error.what();
  }
}

std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, std::size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    Font, FontRefusal,
    ::testing::Values(
        BadFont{"empty", {}, "not a PSF version 1 font"},
        BadFont{"PSF2 magic", {0x72, 0xB5, 0x4A, 0x86, 0, 0, 0, 0}, "not a PSF version 1 font"},
        BadFont{"8x14 glyphs", psf({}, 0x00, 14), "glyphs are 14 rows high at byte 3"},
        BadFont{"glyphs cut short", truncated(psf({}, 0x00), 1), "too short for 256 glyphs"},
        BadFont{"table cut inside a list", truncated(psf(shiftedTable(0)), 1),
                "Unicode table ends inside the list of glyph 255"},
        BadFont{"table without code 02h", psf({{0x0000}, {0x263A}}),
                "no glyph for code 02h (U+263B) in the Unicode table"}),
    [](const auto& testCase) { return "case" + std::to_string(testCase.index); });

// --- The carried font: shapes that every code page 437 font draws alike ---

struct Shape {
  uint8_t code;
  const char* name;
  std::vector<int> lines;  // 16 rows expected; -1 where fonts differ (the middle row)
};

const std::vector<Shape> kShapes = {
    {0xDB, "full block", std::vector<int>(16, 0xFF)},
    {0xDC,
     "lower half block",
     {0, 0, 0, 0, 0, 0, 0, -1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0xDF,
     "upper half block",
     {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, -1, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0xDD, "left half block", std::vector<int>(16, 0xF0)},
    {0xDE, "right half block", std::vector<int>(16, 0x0F)},
    {0xB3, "vertical line", std::vector<int>(16, 0x18)},
    {0xC4, "horizontal line", {0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0}},
    {0xC5,
     "cross",
     {0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0xFF, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18,
      0x18}},
    {0xBA, "double vertical", std::vector<int>(16, 0x36)},
    {0x20, "space", std::vector<int>(16, 0)},
    {0xFF, "non-breaking space", std::vector<int>(16, 0)},
    {0x00, "code 00h", std::vector<int>(16, 0)},
};

TEST(VgaFont, CodePage437ShapesAtTheirCodes) {
  const Font& font = author::vgaFont();
  for (const Shape& shape : kShapes) {
    for (unsigned line = 0; line < 16; ++line) {
      if (shape.lines[line] < 0) continue;
      EXPECT_EQ(font.glyphs[shape.code][line], shape.lines[line])
          << shape.name << " (" << int{shape.code} << ") line " << line;
    }
  }
}

TEST(VgaFont, ShadesGrowDarkerAndLettersDiffer) {
  const Font& font = author::vgaFont();
  auto lit = [&](uint8_t code) {
    int count = 0;
    for (uint8_t line : font.glyphs[code]) count += __builtin_popcount(line);
    return count;
  };
  EXPECT_LT(lit(0xB0), lit(0xB1));
  EXPECT_LT(lit(0xB1), lit(0xB2));
  EXPECT_LT(lit(0xB2), lit(0xDB));
  // Upper and lower case, digits: no two of them share a glyph.
  for (unsigned a = 0x30; a < 0x7B; ++a) {
    for (unsigned b = a + 1; b < 0x7B; ++b) {
      if (!std::isalnum(static_cast<int>(a)) || !std::isalnum(static_cast<int>(b))) continue;
      EXPECT_NE(font.glyphs[a], font.glyphs[b]) << char(a) << " and " << char(b);
    }
  }
}

}  // namespace
