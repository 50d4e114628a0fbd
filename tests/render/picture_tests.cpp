// Pictures for galleries from outside: `render --scale N` against the page drawn at scale 1,
// `--thumbnail WIDTH` on pages whose average colour is known, and many inputs into a folder
// in one process against each drawn alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/render/render_support.h"

namespace {

using render_test::decodePng;
using render_test::Pixels;
using render_test::readFile;
using render_test::runScreenbook;
using render_test::ScratchDir;
using render_test::writeFile;

// Rows of 80 cells from a function of (row, column) giving the character and attribute.
template <typename Cell>
std::vector<uint8_t> pageOf(std::size_t rows, const Cell& cell) {
  std::vector<uint8_t> page(rows * 160);
  for (std::size_t row = 0; row < rows; ++row) {
    for (std::size_t column = 0; column < 80; ++column) {
      const auto [code, attribute] = cell(row, column);
      page[row * 160 + 2 * column] = code;
      page[row * 160 + 2 * column + 1] = attribute;
    }
  }
  return page;
}

// Letters, blocks and line drawing in changing colours: every pixel of a cell matters.
std::vector<uint8_t> variedPage(std::size_t rows) {
  return pageOf(rows, [](std::size_t row, std::size_t column) {
    const uint8_t codes[] = {'A', 'g', 0xB1, 0xC4, 0xC5, 0xDC, 0x03, '#'};
    return std::pair<uint8_t, uint8_t>{codes[(row * 7 + column) % 8],
                                       static_cast<uint8_t>(row * 13 + column * 5)};
  });
}

Pixels drawn(const ScratchDir& scratch, const std::vector<uint8_t>& page,
             const std::vector<std::string>& options, const std::string& name) {
  writeFile(scratch / (name + ".bin"), page);
  std::vector<std::string> words = {"render", (scratch / (name + ".bin")).string(), "-o",
                                    (scratch / (name + ".png")).string()};
  words.insert(words.end(), options.begin(), options.end());
  const auto run = runScreenbook(words);
  EXPECT_EQ(run.status, 0) << run.errors;
  return decodePng(scratch / (name + ".png"));
}

// Each pixel of the page a square of N x N: the picture at (x, y) is the page at (x/N, y/N).
TEST(RenderScale, EveryPixelASquareOfTheScale) {
  ScratchDir scratch;
  const auto page = variedPage(7);
  for (const bool nine : {false, true}) {
    std::vector<std::string> base;
    if (nine) base.push_back("--nine");
    const Pixels one = drawn(scratch, page, base, "one");
    for (const unsigned scale : {2u, 3u, 8u}) {
      auto options = base;
      options.insert(options.end(), {"--scale", std::to_string(scale)});
      const Pixels big = drawn(scratch, page, options, "big");
      ASSERT_EQ(big.width, one.width * scale);
      ASSERT_EQ(big.height, one.height * scale);
      std::size_t wrong = 0;
      for (unsigned y = 0; y < big.height; ++y)
        for (unsigned x = 0; x < big.width; ++x)
          wrong += big.at(x, y) != one.at(x / scale, y / scale);
      EXPECT_EQ(wrong, 0u) << "scale " << scale << (nine ? " nine" : "");
    }
  }
}

double linear(double srgb) {
  const double v = srgb / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double srgb(double light) {
  return 255.0 * (light <= 0.0031308 ? 12.92 * light : 1.055 * std::pow(light, 1 / 2.4) - 0.055);
}

// A flat colour stays that colour; white and black cells side by side average in light, as
// the eye sees them from afar (sRGB 188, not 128, for half white).
TEST(RenderThumbnail, KeepsTheColoursLook) {
  ScratchDir scratch;
  const auto blue = pageOf(25, [](std::size_t, std::size_t) {
    return std::pair<uint8_t, uint8_t>{0x20, 0x17};  // background 1: 0000AA
  });
  const Pixels flat = drawn(scratch, blue, {"--thumbnail", "100"}, "flat");
  ASSERT_EQ(flat.width, 100u);
  for (unsigned y = 0; y < flat.height; ++y)
    for (unsigned x = 0; x < flat.width; ++x) ASSERT_EQ(flat.at(x, y), 0x0000AAu) << x << "," << y;

  // Columns of full blocks, white and red by turns; 40 pixels wide: a pixel a pair of cells.
  const auto pairs = pageOf(25, [](std::size_t, std::size_t column) {
    return std::pair<uint8_t, uint8_t>{0xDB, column % 2 == 0 ? uint8_t{0x0F} : uint8_t{0x04}};
  });
  const Pixels mixed = drawn(scratch, pairs, {"--thumbnail", "40"}, "mixed");
  ASSERT_EQ(mixed.width, 40u);
  ASSERT_EQ(mixed.height, 25u * 16 * 40 / 640);
  // Half the light white FFFFFF, half red AA0000.
  const double red = (linear(255) + linear(0xAA)) / 2;
  const double green = linear(255) / 2;
  const double blueLight = linear(255) / 2;
  const auto expected = [](double light) { return static_cast<int>(std::lround(srgb(light))); };
  for (unsigned y = 0; y < mixed.height; ++y) {
    for (unsigned x = 0; x < mixed.width; ++x) {
      const uint32_t pixel = mixed.at(x, y);
      ASSERT_NEAR(static_cast<int>(pixel >> 16), expected(red), 1) << x << "," << y;
      ASSERT_NEAR(static_cast<int>((pixel >> 8) & 255), expected(green), 1) << x << "," << y;
      ASSERT_NEAR(static_cast<int>(pixel & 255), expected(blueLight), 1) << x << "," << y;
    }
  }
}

// A tall piece's thumbnail shows its first 50 rows: the rows below (green here) never show.
TEST(RenderThumbnail, ATallPieceIsCutAtFiftyRows) {
  ScratchDir scratch;
  for (const std::size_t rows : {10u, 50u, 51u, 400u}) {
    const auto page = pageOf(rows, [](std::size_t row, std::size_t) {
      return std::pair<uint8_t, uint8_t>{0x20, row < 50 ? uint8_t{0x40} : uint8_t{0x20}};
    });
    const Pixels thumbnail = drawn(scratch, page, {"--thumbnail", "160"}, "tall");
    const std::size_t shown = std::min<std::size_t>(rows, 50);
    EXPECT_EQ(thumbnail.height, shown * 16 * 160 / 640) << rows;
    std::size_t notRed = 0;
    for (unsigned y = 0; y < thumbnail.height; ++y)
      for (unsigned x = 0; x < thumbnail.width; ++x) notRed += thumbnail.at(x, y) != 0xAA0000u;
    EXPECT_EQ(notRed, 0u) << rows << " rows";
  }
}

TEST(RenderPictureOptions, OutOfRangeIsAUsageErrorAndWritesNothing) {
  ScratchDir scratch;
  writeFile(scratch / "page.bin", variedPage(2));
  const std::vector<std::vector<std::string>> cases = {
      {"--scale", "1"},       {"--scale", "9"},     {"--scale", "2x"},
      {"--thumbnail", "8"},   {"--thumbnail", "0"}, {"--scale", "2", "--thumbnail", "80"},
      {"--thumbnail", "700"}, {"--jobs", "2"},
  };
  for (const auto& options : cases) {
    std::vector<std::string> words = {"render", (scratch / "page.bin").string(), "-o",
                                      (scratch / "out.png").string()};
    words.insert(words.end(), options.begin(), options.end());
    const auto run = runScreenbook(words);
    EXPECT_NE(run.status, 0) << options.front() << " " << options[1];
    EXPECT_NE(run.errors.find("screenbook render: "), std::string::npos) << run.errors;
    EXPECT_FALSE(std::filesystem::exists(scratch / "out.png")) << options.front();
  }
}

// Many inputs in one process give each the bytes it gets alone, whatever the workers; a
// broken input is named, fails the run, and stops no other.
TEST(RenderMany, EachFileAsDrawnAloneAndABadOneNamed) {
  ScratchDir scratch;
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < 9; ++i) {
    const std::string name = "piece" + std::to_string(i) + ".bin";
    writeFile(scratch / name, variedPage(1 + i * 37));
    inputs.push_back((scratch / name).string());
  }
  writeFile(scratch / "broken.bin", std::vector<uint8_t>(161, 0x41));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--thumbnail", "120"}, {"--scale", "2"}}) {
    std::vector<std::vector<uint8_t>> alone;
    for (const auto& input : inputs) {
      std::vector<std::string> words = {"render", input, "-o", (scratch / "alone.png").string()};
      words.insert(words.end(), options.begin(), options.end());
      ASSERT_EQ(runScreenbook(words).status, 0);
      alone.push_back(readFile(scratch / "alone.png"));
    }
    for (const std::string jobs : {"1", "3", "16"}) {
      const auto out = scratch / ("many" + jobs);
      std::vector<std::string> words = {"render"};
      words.insert(words.end(), inputs.begin(), inputs.begin() + 4);
      words.push_back((scratch / "broken.bin").string());
      words.insert(words.end(), inputs.begin() + 4, inputs.end());
      words.insert(words.end(), {"--jobs", jobs, "-o", out.string()});
      words.insert(words.end(), options.begin(), options.end());
      const auto run = runScreenbook(words);
      EXPECT_EQ(run.status, 1) << run.errors;
      EXPECT_NE(run.errors.find("broken.bin"), std::string::npos) << run.errors;
      EXPECT_FALSE(std::filesystem::exists(out / "broken.bin.png"));
      // Written at once on many threads, each picture has the mode a new file gets.
      const mode_t mask = ::umask(0);
      ::umask(mask);
      const auto expectedMode = static_cast<std::filesystem::perms>(0666 & ~mask);
      for (std::size_t i = 0; i < inputs.size(); ++i) {
        const auto name = std::filesystem::path(inputs[i]).filename().string() + ".png";
        EXPECT_EQ(readFile(out / name), alone[i]) << name << " with --jobs " << jobs;
        EXPECT_EQ(std::filesystem::status(out / name).permissions(), expectedMode) << name;
      }
    }
  }
  // Two inputs of one name would be one picture: refused before anything is drawn.
  std::filesystem::create_directories(scratch / "other");
  writeFile(scratch / "other" / "piece0.bin", variedPage(3));
  const auto run =
      runScreenbook({"render", inputs[1], inputs[0], (scratch / "other" / "piece0.bin").string(),
                     "-o", (scratch / "clash").string()});
  EXPECT_EQ(run.status, 2) << run.errors;
  EXPECT_FALSE(std::filesystem::exists(scratch / "clash" / "piece1.bin.png"));
}

// Drawn again over its own pictures, a folder is drawn as before; a picture that would land
// on one of the inputs (by its name, a hard link to it, a link to it) is refused, named, and
// nothing is drawn or touched.
TEST(RenderMany, AgainOverItsPicturesButNeverOverAnInput) {
  ScratchDir scratch;
  std::vector<std::string> inputs;
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string name = "piece" + std::to_string(i) + ".bin";
    writeFile(scratch / name, variedPage(2 + i * 11));
    inputs.push_back((scratch / name).string());
  }
  const auto out = scratch / "out";
  std::vector<std::string> words = {"render"};
  words.insert(words.end(), inputs.begin(), inputs.end());
  words.insert(words.end(), {"-o", out.string()});
  ASSERT_EQ(runScreenbook(words).status, 0);
  const auto first = readFile(out / "piece3.bin.png");
  const auto again = runScreenbook(words);
  EXPECT_EQ(again.status, 0) << again.errors;
  EXPECT_EQ(readFile(out / "piece3.bin.png"), first);

  // x.bin is drawn to FOLDER/x.bin.png, which is the other input `other`, or a hard link or a
  // link to it.
  const auto page = variedPage(4);
  writeFile(scratch / "x.bin", variedPage(3));
  std::filesystem::create_directories(scratch / "named");
  writeFile(scratch / "named" / "x.bin.png", page);
  std::filesystem::create_directories(scratch / "hard");
  writeFile(scratch / "other.bin", page);
  std::filesystem::create_hard_link(scratch / "other.bin", scratch / "hard" / "x.bin.png");
  std::filesystem::create_directories(scratch / "linked");
  std::filesystem::create_symlink(scratch / "other.bin", scratch / "linked" / "x.bin.png");
  const struct {
    std::filesystem::path folder;
    std::filesystem::path other;
  } cases[] = {{scratch / "named", scratch / "named" / "x.bin.png"},
               {scratch / "hard", scratch / "other.bin"},
               {scratch / "linked", scratch / "other.bin"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder.string());
    const auto run = runScreenbook({"render", inputs[0], (scratch / "x.bin").string(),
                                    c.other.string(), "-o", c.folder.string()});
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(
        run.errors.find((c.folder / "x.bin.png").string() + ": is the input " + c.other.string()),
        std::string::npos)
        << run.errors;
    EXPECT_EQ(readFile(c.other), page);
    EXPECT_FALSE(std::filesystem::exists(c.folder / "piece0.bin.png"));
  }
}

}  // namespace
