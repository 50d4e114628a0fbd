// The PNG writer in the process: the line-by-line writer against the whole image written at
// once, at every setting render and its benchmark use, and the pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/render.h"
#include "tests/render/render_support.h"

namespace {

// Rows of shaded blocks, line drawing and letters in random colours; the same for a seed.
std::vector<uint8_t> variedRows(std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  const uint8_t codes[] = {0x20, 0x41, 0x67, 0xB0, 0xB1, 0xB2, 0xC4, 0xC5, 0xDB, 0xDC, 0xDF};
  std::vector<uint8_t> page(rows * author::kRowBytes);
  for (std::size_t i = 0; i < page.size(); i += 2) {
    page[i] = codes[random() % std::size(codes)];
    page[i + 1] = static_cast<uint8_t>(random() % 8 == 0 ? random() : page[i > 1 ? i - 1 : 1]);
  }
  return page;
}

std::vector<uint8_t> streamed(const std::vector<uint8_t>& rows,
                              const author::RenderOptions& options,
                              const author::PngCompression& compression,
                              unsigned threads = author::kPngThreadsAuto) {
  std::vector<uint8_t> png;
  author::writePng(
      rows, options,
      [&png](std::span<const uint8_t> bytes) { png.insert(png.end(), bytes.begin(), bytes.end()); },
      author::vgaFont(), compression, threads);
  return png;
}

// The file decoded by another reader shows the drawn picture's colours, pixel for pixel.
void expectPixelsOf(const author::IndexedImage& image, const std::vector<uint8_t>& png) {
  render_test::ScratchDir scratch;
  render_test::writeFile(scratch / "out.png", png);
  const auto decoded = render_test::decodePng(scratch / "out.png");
  ASSERT_EQ(decoded.width, image.width);
  ASSERT_EQ(decoded.height, image.height);
  std::size_t wrong = 0;
  for (unsigned y = 0; y < image.height; ++y) {
    for (unsigned x = 0; x < image.width; ++x) {
      const auto& rgb = author::vgaPalette()[image.pixels[y * image.width + x]];
      const uint32_t expected = (uint32_t{rgb.red} << 16) | (uint32_t{rgb.green} << 8) | rgb.blue;
      if (decoded.at(x, y) != expected) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

struct WriterCase {
  const char* name;
  author::RenderOptions options;
  author::PngCompression compression;
};

// A font of 512 characters (attribute bit 3 picks the second 256, colours 8-15 show as 0-7)
// whose glyphs are random lines, and of 256 random glyphs of 14 lines.
author::PageFont randomFont(uint16_t characters, uint8_t height) {
  std::mt19937 random(characters + height);
  author::PageFont font;
  font.height = height;
  font.characters = characters;
  font.glyphs.resize(std::size_t{characters} * height);
  for (uint8_t& line : font.glyphs) line = static_cast<uint8_t>(random());
  return font;
}

const WriterCase kWriterCases[] = {
    {"EightPixelRenderSetting", {}, author::kPngCompression},
    {"TwoCharacterSets", {.pageFont = randomFont(512, 16)}, author::kPngCompression},
    {"TwoCharacterSetsNinePixelIce",
     {.nineDotCells = true, .brightBackgrounds = true, .pageFont = randomFont(512, 16)},
     author::kPngCompression},
    {"FourteenLinesNinePixelLegacyAspect",
     {.nineDotCells = true, .pageFont = randomFont(256, 14), .legacyAspect = true},
     author::kPngCompression},
    {"NinePixelRenderSetting", {.nineDotCells = true}, author::kPngCompression},
    {"NinePixelIceRenderSetting",
     {.nineDotCells = true, .brightBackgrounds = true},
     author::kPngCompression},
    {"LevelOne", {}, {.level = 1}},
    {"LevelThree", {.nineDotCells = true}, {.level = 3}},
    {"LevelNine", {}, {.level = 9}},
};

class PngWriter : public ::testing::TestWithParam<WriterCase> {};

// 300 rows make several 64 KiB IDAT chunks, so that chunk boundaries are crossed too.
TEST_P(PngWriter, LineByLineIsTheWholeImageWrittenAtOnce) {
  const WriterCase& c = GetParam();
  const auto rows = variedRows(300, 7);
  const auto lineByLine = streamed(rows, c.options, c.compression);
  const auto whole = author::encodePng(author::renderRows(rows, c.options), c.compression);
  ASSERT_GT(lineByLine.size(), 2u * 65536u);
  EXPECT_EQ(lineByLine, whole);
}

TEST_P(PngWriter, PixelsReadBackAreTheDrawnOnes) {
  const WriterCase& c = GetParam();
  const auto rows = variedRows(30, 11);
  const auto image = author::renderRows(rows, c.options);
  expectPixelsOf(image, streamed(rows, c.options, c.compression));
}

INSTANTIATE_TEST_SUITE_P(Render, PngWriter, ::testing::ValuesIn(kWriterCases),
                         [](const auto& param) { return std::string(param.param.name); });

// The settings give different files (the setting reaches zlib), each one the same every time.
TEST(PngWriterSettings, EachSettingItsOwnBytesEveryTime) {
  const auto rows = variedRows(100, 3);
  const auto chosen = streamed(rows, {}, author::kPngCompression);
  EXPECT_EQ(chosen, streamed(rows, {}, author::kPngCompression));
  EXPECT_NE(chosen, streamed(rows, {}, {.level = 6}));
  EXPECT_LT(streamed(rows, {}, {.level = 9}).size(), streamed(rows, {}, {.level = 1}).size());
}

// A picture of at most four colours is written at the fewest bits a pixel that hold them,
// over a palette of those colours alone; the pixels read back are the drawn ones, and the
// line-by-line writer (which tells the colours from the cells) makes the same file as the
// whole image written at once (which tells them from the pixels).
struct FewColoursCase {
  const char* name;
  std::vector<uint8_t> rows;
  author::RenderOptions options;
  int bitDepth;
};

// Rows of `cells` (character, attribute) over and over.
std::vector<uint8_t> rowsOf(std::size_t rows,
                            const std::vector<std::pair<uint8_t, uint8_t>>& cells) {
  std::vector<uint8_t> page(rows * author::kRowBytes);
  for (std::size_t i = 0; i < page.size() / 2; ++i) {
    page[2 * i] = cells[i % cells.size()].first;
    page[2 * i + 1] = cells[i % cells.size()].second;
  }
  return page;
}

// A font whose glyphs are blank but 'A', all of whose lines are set.
author::PageFont filledFont() {
  author::PageFont font;
  font.glyphs.assign(256 * 16, 0);
  std::fill_n(font.glyphs.begin() + 0x41 * 16, 16, uint8_t{0xFF});
  return font;
}

// A font whose glyphs are blank but 'A', whose only line is its last, all set.
author::PageFont lastLineFont() {
  author::PageFont font;
  font.glyphs.assign(256 * 16, 0);
  font.glyphs[0x41 * 16 + 15] = 0xFF;
  return font;
}

std::vector<FewColoursCase> fewColoursCases() {
  std::vector<FewColoursCase> cases;
  cases.push_back({"OneColour", rowsOf(25, {{0x20, 0x07}}), {}, 1});
  cases.push_back({"GreyTextOnBlack", rowsOf(40, {{'H', 0x07}, {'i', 0x07}, {' ', 0x07}}), {}, 1});
  cases.push_back({"ThreeColours", rowsOf(30, {{'a', 0x07}, {0xB1, 0x0F}, {' ', 0x07}}), {}, 2});
  // Blinking cells show their background from bits 4-6; bright backgrounds from 4-7.
  cases.push_back({"FourWithBrightBackgrounds",
                   rowsOf(30, {{'x', 0x9E}, {'y', 0x07}}),
                   {.brightBackgrounds = true},
                   2});
  cases.push_back({"FourWithBlinking", rowsOf(30, {{'x', 0x9E}, {'y', 0x07}, {'z', 0x1E}}), {}, 2});
  cases.push_back({"FiveColours", rowsOf(30, {{'a', 0x07}, {'b', 0x1E}, {'c', 0x2C}}), {}, 4});
  // The ninth column repeats a line-drawing glyph's eighth (C0h-DFh), elsewhere shows the
  // background: a glyph of all lines set fills its cell in 8-pixel cells, not in 9-pixel
  // ones unless it is one of those.
  author::RenderOptions filled{.pageFont = filledFont()};
  author::RenderOptions filledNine{.nineDotCells = true, .pageFont = filledFont()};
  cases.push_back({"FilledEightPixels", rowsOf(25, {{'A', 0x1E}, {'A', 0x2C}}), filled, 1});
  cases.push_back({"FilledNinePixels", rowsOf(25, {{'A', 0x1E}, {'A', 0x2C}}), filledNine, 2});
  cases.push_back({"FullBlocksNinePixels",
                   rowsOf(25, {{0xDB, 0x1E}, {0xDB, 0x2C}}),
                   {.nineDotCells = true},
                   1});
  // The legacy aspect's stretch leaves the last line of a page of one row undrawn: a colour
  // shown only there is not in the picture.
  author::RenderOptions stretched{.pageFont = lastLineFont(), .legacyAspect = true};
  author::RenderOptions square{.pageFont = lastLineFont()};
  cases.push_back({"LastLineUndrawn", rowsOf(1, {{'A', 0x0C}, {' ', 0x07}}), stretched, 1});
  cases.push_back({"LastLineDrawn", rowsOf(1, {{'A', 0x0C}, {'A', 0x1A}}), square, 2});
  return cases;
}

TEST(PngWriterColours, FewColoursAtTheFewestBits) {
  for (const FewColoursCase& c : fewColoursCases()) {
    SCOPED_TRACE(c.name);
    const auto image = author::renderRows(c.rows, c.options);
    const auto png = streamed(c.rows, c.options, author::kPngCompression);
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], c.bitDepth);  // IHDR's bit depth
    EXPECT_EQ(png[25], 3);           // colour-mapped
    EXPECT_EQ(png, author::encodePng(image, author::kPngCompression));
    expectPixelsOf(image, png);
  }
}

// Every thread budget gives the same file: one thread compresses every band itself, each
// the next part of one stream; more hand the bands round, each band a stream of its own begun
// from the 32 KiB before it. A picture of at most 64 KiB of scanlines is one band (12 rows of
// 8-pixel cells, 321 bytes a line, 5,136 a row; 11 rows of 9-pixel ones), one row more makes
// two, a screenful two, and a tall page has many bands of 256 KiB, so every slot is used
// again and again; at render's setting and at zlib's fastest and slowest levels (whose match
// searches hash the data differently); each read back.
TEST(PngWriterThreads, TheBudgetChangesNoByte) {
  struct BandCase {
    std::size_t rows;
    author::RenderOptions options;
    author::PngCompression compression = author::kPngCompression;
  };
  const BandCase cases[] = {{1, {}},
                            {12, {}},
                            {13, {}},
                            {11, {.nineDotCells = true}},
                            {12, {.nineDotCells = true}},
                            {25, {}},
                            {400, {}},
                            {400, {}, {.level = 1}},
                            {400, {.nineDotCells = true}, {.level = 9}}};
  for (const BandCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + (c.options.nineDotCells ? " rows, 9 pixels" : " rows") +
                 ", level " + std::to_string(c.compression.level));
    const auto rows = variedRows(c.rows, 5);
    const auto automatic = streamed(rows, c.options, c.compression);
    for (const unsigned threads : {1u, 2u, 3u, 4u, 9u}) {
      EXPECT_EQ(streamed(rows, c.options, c.compression, threads), automatic)
          << threads << " threads";
    }
    const auto image = author::renderRows(rows, c.options);
    EXPECT_EQ(author::encodePng(image, c.compression), automatic);
    expectPixelsOf(image, automatic);
  }
}

}  // namespace
