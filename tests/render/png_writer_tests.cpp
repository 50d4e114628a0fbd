// The PNG writer in the process: the line-by-line writer against the whole image written at
// once, at every setting render and its benchmark use, and the pixels read back.
#include <gtest/gtest.h>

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

struct WriterCase {
  const char* name;
  author::RenderOptions options;
  author::PngCompression compression;
};

const WriterCase kWriterCases[] = {
    {"EightPixelRenderSetting", {}, author::kPngCompression},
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
  render_test::ScratchDir scratch;
  render_test::writeFile(scratch / "out.png", streamed(rows, c.options, c.compression));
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

// Every thread budget gives the same file: one thread compresses every band itself, more
// hand the bands round; a tall page has many bands, so every slot is used again and again.
TEST(PngWriterThreads, TheBudgetChangesNoByte) {
  const auto rows = variedRows(400, 5);
  const auto automatic = streamed(rows, {}, author::kPngCompression);
  ASSERT_GT(automatic.size(), 3u * 65536u);  // 2 MB of scanlines: 31 bands
  for (const unsigned threads : {1u, 2u, 3u, 4u, 9u}) {
    EXPECT_EQ(streamed(rows, {}, author::kPngCompression, threads), automatic)
        << threads << " threads";
  }
}

}  // namespace
