// `screenbook render` from outside: PNG files out, decoded with libpng and compared pixel for
// pixel with images drawn by another renderer, and cell by cell with tables of expected colours.
#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include "author/art.h"
#include "author/book.h"
#include "author/render.h"
#include "tests/render/render_support.h"

namespace {

using render_test::decodePng;
using render_test::pageWithCells;
using render_test::Pixels;
using render_test::readFile;
using render_test::runScreenbook;
using render_test::ScratchDir;
using render_test::writeFile;

const std::string kFixtures = SCREENBOOK_SOURCE_DIR "/tests/render/fixtures/";

// The VGA's default text colours in BIOS order.
constexpr std::array<uint32_t, 16> kVga = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// Renders `page` (a page file) with the options and decodes the result.
Pixels render(const std::vector<uint8_t>& page, const std::vector<std::string>& options) {
  ScratchDir scratch;
  writeFile(scratch / "page.bin", page);
  std::vector<std::string> words = {"render", (scratch / "page.bin").string(), "-o",
                                    (scratch / "out.png").string()};
  words.insert(words.end(), options.begin(), options.end());
  const auto run = runScreenbook(words);
  // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to return
  // pixels. After a failed run without an output file, decodePng throws.
  EXPECT_EQ(run.status, 0) << run.errors;
  return decodePng(scratch / "out.png");
}

// Pixel-for-pixel equality, reporting the first difference by cell.
::testing::AssertionResult samePixels(const Pixels& actual, const Pixels& expected) {
  // The sizes are settled first because the loop below walks both images with the dimensions of
  // `actual`, and Pixels::at does no range check.
  if (actual.width != expected.width || actual.height != expected.height) {
    return ::testing::AssertionFailure()
           << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
           << "x" << expected.height;
  }
  // A width of 640 gives cells of 8 pixels, 720 cells of 9. The image must be at least 80 pixels
  // wide, since the column number below is found by dividing by this.
  const unsigned cellWidth = actual.width / 80;
  long differing = 0;
  std::string first;
  for (unsigned y = 0; y < actual.height; ++y) {
    for (unsigned x = 0; x < actual.width; ++x) {
      if (actual.at(x, y) == expected.at(x, y)) continue;
      // Only the first difference builds the text; later ones are just counted. With 16-line rows
      // and 8-pixel cells, pixel (17,35) is reported as row 35 / 16 + 1 = 3, column 17 / 8 + 1 =
      // 3.
      if (differing++ == 0) {
        first = "first at pixel (" + std::to_string(x) + "," + std::to_string(y) + "), row " +
                std::to_string(y / 16 + 1) + " column " + std::to_string(x / cellWidth + 1);
      }
    }
  }
  if (differing == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differing << " pixels differ, " << first;
}

// --- The fixture page against images drawn by ansilove (see fixtures/make_page.py) ---

struct FixtureCase {
  const char* image;
  std::vector<std::string> options;
};

class FixturePage : public ::testing::TestWithParam<FixtureCase> {};

// The RenderBook tests set one screenbook drawing against another; this test ties such drawings to
// images from another renderer.
TEST_P(FixturePage, MatchesReferenceImagePixelForPixel) {
  const auto page = readFile(kFixtures + "page.bin");
  const Pixels actual = render(page, GetParam().options);
  const Pixels expected = decodePng(kFixtures + GetParam().image);
  // The page has 32 rows: all of them are drawn, not only a screenful.
  EXPECT_EQ(actual.height, 32u * 16);
  EXPECT_TRUE(samePixels(actual, expected));
}

INSTANTIATE_TEST_SUITE_P(Render, FixturePage,
                         ::testing::Values(FixtureCase{"page-8.png", {}},
                                           FixtureCase{"page-9.png", {"--nine"}},
                                           FixtureCase{"page-9-ice.png", {"--nine", "--ice"}},
                                           FixtureCase{"page-9-ice.png", {"--ice", "--nine"}}));

// --- Art with its own font and palette, or colours of its own, against ansilove ---
// (see fixtures/make_art.py)

struct OwnArtCase {
  // Names the art and, with .png added, its reference image: own12.xb is compared with
  // own12.xb.png.
  const char* file;
  std::vector<std::string> options;
  unsigned rows;
  // ansilove draws TundraDraw art without its last row: only its rows are compared.
  unsigned rowsAnsiloveDraws;
};

class OwnArt : public ::testing::TestWithParam<OwnArtCase> {};

TEST_P(OwnArt, MatchesAnsilovePixelForPixel) {
  const OwnArtCase& test = GetParam();
  ScratchDir scratch;
  std::vector<std::string> words = {"render", kFixtures + test.file, "-o",
                                    (scratch / "out.png").string()};
  words.insert(words.end(), test.options.begin(), test.options.end());
  const auto run = runScreenbook(words);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "") << "the font and palette are drawn, nothing to say";
  Pixels actual = decodePng(scratch / "out.png");
  const Pixels expected = decodePng(kFixtures + test.file + ".png");
  // The reference must be a whole number of rows high, as the division below rounds down. That
  // division gives the font's line height: 36 lines over 3 rows would be 12, and 4 rows drawn by
  // render must then be 48 lines high.
  ASSERT_EQ(expected.height, test.rowsAnsiloveDraws * (expected.height / test.rowsAnsiloveDraws));
  const unsigned lineHeight = expected.height / test.rowsAnsiloveDraws;
  EXPECT_EQ(actual.height, test.rows * lineHeight) << "every row at the font's own height";
  // Cuts `actual` down to the rows the reference has. Pixels are stored from the top row down, so
  // shortening the buffer drops only the bottom lines. The minimum keeps a picture that came out
  // too short from being padded, and samePixels then reports its size.
  actual.height = std::min(actual.height, expected.height);
  actual.rgb.resize(3u * actual.width * actual.height);
  EXPECT_TRUE(samePixels(actual, expected));
  // Drawn in the VGA's font and palette the picture would be far off: the case shows it.
  const auto vga = decodePng(kFixtures + "page-8.png");
  // Checks the fixtures and not render, as both images are read from their folder. Only the top
  // line of pixels is compared, and one differing pixel out of 640 is enough to pass.
  long sameAsVga = 0;
  for (unsigned x = 0; x < 640; ++x) sameAsVga += vga.at(x, 0) == expected.at(x, 0) ? 1 : 0;
  EXPECT_LT(sameAsVga, 640);
}

INSTANTIATE_TEST_SUITE_P(
    Render, OwnArt,
    ::testing::Values(OwnArtCase{"own12.xb", {}, 4, 4}, OwnArtCase{"own512.xb", {}, 4, 4},
                      OwnArtCase{"own8.xb", {"--ice"}, 3, 3},
                      OwnArtCase{"own.adf", {"--ice"}, 4, 4}, OwnArtCase{"own.idf", {}, 4, 4},
                      OwnArtCase{"twelve.ans", {}, 4, 4}, OwnArtCase{"twelve.tnd", {}, 4, 3}));

TEST(OwnArtBook, ABookPageIsDrawnFromItsFacts) {
  // The piece packed alone is page 1 of its book, its font and palette in the page's facts:
  // render draws the book's page as ansilove draws the piece.
  for (const char* file : {"own12.xb", "own512.xb", "own.idf"}) {
    ScratchDir scratch;
    const auto book = (scratch / "OWN.EXE").string();
    auto run = runScreenbook({"pack", "-o", book, kFixtures + file});
    ASSERT_EQ(run.status, 0) << run.errors;
    run = runScreenbook({"render", book, "-o", (scratch / "out.png").string()});
    ASSERT_EQ(run.status, 0) << run.errors;
    EXPECT_TRUE(samePixels(decodePng(scratch / "out.png"),
                           decodePng(kFixtures + std::string(file) + ".png")))
        << file;
  }
}

// --- What SAUCE says about drawing: letter spacing and aspect ratio ---

// The fixture page as binary text with a SAUCE record whose flags are `flags`.
std::vector<uint8_t> pageWithSauceFlags(uint8_t flags) {
  // After the EOF byte the record takes 7 bytes of head, 83 of text, 4 of file size, 2 of data and
  // file type, 9 of TInfo and comment count, 1 of flags and 22 more. The sum must stay 128, as a
  // reader finds SAUCE by counting back from the end of the file.
  std::vector<uint8_t> file = readFile(kFixtures + "page.bin");
  // Taken before the EOF byte is added, so the record states the length of the cells alone: 32
  // rows of 160 bytes are 5120.
  const std::size_t size = file.size();
  file.push_back(0x1A);
  const std::string head = "SAUCE00";
  file.insert(file.end(), head.begin(), head.end());
  file.resize(file.size() + 83, ' ');  // title, author, group, date
  // Least significant byte first: 5120 is 1400h and goes out as 00 14 00 00.
  for (int i = 0; i < 4; ++i) file.push_back(static_cast<uint8_t>(size >> (8 * i)));
  file.push_back(5);                // BinaryText
  file.push_back(40);               // 80 columns
  file.resize(file.size() + 9, 0);  // TInfo1-4, no comments
  file.push_back(flags);
  file.resize(file.size() + 22, 0);
  return file;
}

// In the cases below 02h asks for 8 pixels, 04h for 9, 08h for the legacy aspect and 10h for
// square pixels; 0Ch joins 08h and 04h.
struct SpacingCase {
  const char* name;
  uint8_t flags;  // SAUCE flags: bits 1-2 letter spacing, bits 3-4 aspect ratio
  std::vector<std::string> options;
  const char* image;  // drawn as this fixture image
  bool stretched;     // 27 lines for every 20
};

class SauceDrawing : public ::testing::TestWithParam<SpacingCase> {};

// The piece drawn in the book pack makes of it, with the same options: from the page's facts.
Pixels renderPacked(const std::vector<uint8_t>& page, const std::vector<std::string>& options) {
  ScratchDir scratch;
  writeFile(scratch / "page.bin", page);
  // pack gets none of the options, so the file's spacing and aspect can reach the picture only
  // through what pack stored in the book.
  const auto packed = runScreenbook(
      {"pack", "-o", (scratch / "BOOK.EXE").string(), (scratch / "page.bin").string()});
  EXPECT_EQ(packed.status, 0) << packed.errors;
  std::vector<std::string> words = {"render", (scratch / "BOOK.EXE").string(), "-o",
                                    (scratch / "out.png").string()};
  words.insert(words.end(), options.begin(), options.end());
  const auto run = runScreenbook(words);
  EXPECT_EQ(run.status, 0) << run.errors;
  return decodePng(scratch / "out.png");
}

// Draws the piece from the bare file and from its book and wants the same picture, then holds the
// file's picture against the reference. By that chain the book's picture is checked against the
// reference too.
TEST_P(SauceDrawing, IsFollowedUnlessOverridden) {
  const SpacingCase& test = GetParam();
  const Pixels actual = render(pageWithSauceFlags(test.flags), test.options);
  const Pixels expected = decodePng(kFixtures + test.image);
  EXPECT_TRUE(samePixels(renderPacked(pageWithSauceFlags(test.flags), test.options), actual))
      << test.name << ": the piece's book";
  if (!test.stretched) {
    EXPECT_TRUE(samePixels(actual, expected)) << test.name;
    return;
  }
  ASSERT_EQ(actual.width, expected.width) << test.name;
  // Integer division rounds down: the 512 lines of the fixture become 512 * 27 / 20 = 691.
  ASSERT_EQ(actual.height, expected.height * 27 / 20) << test.name;
  long differing = 0;
  for (unsigned y = 0; y < actual.height; ++y)
    for (unsigned x = 0; x < actual.width; ++x)
      differing += actual.at(x, y) != expected.at(x, y * 20 / 27) ? 1 : 0;
  EXPECT_EQ(differing, 0) << test.name;
}

// Options on the command line win over the flags in both directions: 9 pixels asked by the file
// are drawn as 8, 8 as 9, and stretching can be refused or added.
INSTANTIATE_TEST_SUITE_P(
    Render, SauceDrawing,
    ::testing::Values(
        SpacingCase{"no word: 8 pixels", 0x00, {}, "page-8.png", false},
        SpacingCase{"9 pixels", 0x04, {}, "page-9.png", false},
        SpacingCase{"8 pixels", 0x02, {}, "page-8.png", false},
        SpacingCase{"9 asked, 8 given", 0x04, {"--letter-spacing", "8"}, "page-8.png", false},
        SpacingCase{"8 asked, --nine given", 0x02, {"--nine"}, "page-9.png", false},
        SpacingCase{"legacy aspect", 0x08, {}, "page-8.png", true},
        SpacingCase{"legacy aspect and 9 pixels", 0x0C, {}, "page-9.png", true},
        SpacingCase{"legacy aspect refused", 0x08, {"--aspect", "square"}, "page-8.png", false},
        SpacingCase{"square pixels", 0x10, {}, "page-8.png", false},
        SpacingCase{"stretch asked on the command line",
                    0x00,
                    {"--aspect", "legacy"},
                    "page-8.png",
                    true}));

// --- Single cells: palette, attribute bits, blink, iCE, the ninth column ---

struct Probe {
  unsigned x, y;  // pixel in the image; the first cell is x 0-7 (or 0-8), y 0-15
  uint32_t rgb;
};

struct CellCase {
  const char* name;
  // Each pair is a character code, then its attribute: the low four bits are the foreground, the
  // bits above them the background. 1Eh is yellow FFFF55 on blue 0000AA.
  std::vector<std::pair<uint8_t, uint8_t>> cells;  // from column 1 of row 1
  std::vector<std::string> options;
  std::vector<Probe> probes;
};

// Without --ice, bit 7 is left out of the background: CEh gives background 4, AA0000, under
// foreground 14, FFFF55. With --ice it counts, so C7h has background 12, FF5555. In 9-pixel cells,
// x 8 is the first cell's ninth column. There the codes C0h to DFh repeat their eighth column, x
// 7, and other codes get background; the cases probe both ends of that range and BFh just below
// it.
const std::vector<CellCase> kCellCases = {
    {"brown is AA5500, not dark yellow", {{0xDB, 0x06}}, {}, {{3, 8, 0xAA5500}}},
    {"full block shows only the foreground",
     {{0xDB, 0x1E}},
     {},
     {{0, 0, 0xFFFF55}, {7, 15, 0xFFFF55}}},
    {"space shows only the background", {{0x20, 0x5F}}, {}, {{0, 0, 0xAA00AA}, {4, 9, 0xAA00AA}}},
    {"code 00h is blank", {{0x00, 0x4F}}, {}, {{3, 6, 0xAA0000}, {4, 9, 0xAA0000}}},
    {"code FFh is blank", {{0xFF, 0x4F}}, {}, {{3, 6, 0xAA0000}, {4, 9, 0xAA0000}}},
    {"lower half block: background above, foreground below",
     {{0xDC, 0x2C}},
     {},
     {{3, 6, 0x00AA00}, {3, 8, 0xFF5555}}},
    {"left half block", {{0xDD, 0x3E}}, {}, {{3, 5, 0xFFFF55}, {4, 5, 0x00AAAA}}},
    {"blink bit without --ice: glyph shown, background from bits 4-6",
     {{0xDC, 0xCE}},
     {},
     {{3, 2, 0xAA0000}, {3, 12, 0xFFFF55}}},
    {"blink bit on a space without --ice: dark background", {{0x20, 0xF0}}, {}, {{3, 3, 0xAAAAAA}}},
    {"--ice: bit 7 makes the background bright", {{0x20, 0xC7}}, {"--ice"}, {{3, 3, 0xFF5555}}},
    {"--ice: dark grey background from 8",
     {{0xDC, 0x8F}},
     {"--ice"},
     {{3, 2, 0x555555}, {3, 12, 0xFFFFFF}}},
    {"--ice without bit 7 leaves the background dark",
     {{0x20, 0x47}},
     {"--ice"},
     {{3, 3, 0xAA0000}}},
    {"foreground on equal background", {{0x41, 0x77}}, {}, {{3, 6, 0xAAAAAA}, {0, 0, 0xAAAAAA}}},
    {"second cell starts at x 8 in 8-pixel cells",
     {{0x20, 0x10}, {0xDB, 0x0E}},
     {},
     {{7, 4, 0x0000AA}, {8, 4, 0xFFFF55}}},
    {"second cell starts at x 9 in 9-pixel cells",
     {{0x20, 0x10}, {0xDB, 0x0E}},
     {"--nine"},
     {{8, 4, 0x0000AA}, {9, 4, 0xFFFF55}}},
    {"--nine: full block DBh fills the ninth column",
     {{0xDB, 0x1E}},
     {"--nine"},
     {{8, 0, 0xFFFF55}, {8, 15, 0xFFFF55}}},
    {"--nine: C0h, the first line-graphics code, continues its line",
     {{0xC0, 0x1E}},
     {"--nine"},
     {{7, 7, 0xFFFF55}, {8, 7, 0xFFFF55}, {8, 3, 0x0000AA}}},
    {"--nine: C4h horizontal line runs on",
     {{0xC4, 0x2F}},
     {"--nine"},
     {{8, 7, 0xFFFFFF}, {8, 6, 0x00AA00}}},
    {"--nine: DFh, the last line-graphics code, upper half runs on",
     {{0xDF, 0x4E}},
     {"--nine"},
     {{8, 2, 0xFFFF55}, {8, 12, 0xAA0000}}},
    {"--nine: BFh, just below the range, gets background",
     {{0xBF, 0x1E}},
     {"--nine"},
     {{4, 7, 0xFFFF55}, {8, 7, 0x0000AA}}},
    {"--nine: B2h dark shade, lit in column 8, gets background",
     {{0xB2, 0x1E}},
     {"--nine"},
     {{7, 1, 0xFFFF55}, {8, 1, 0x0000AA}}},
    {"--nine: DEh right half ends lit in the ninth column",
     {{0xDE, 0x1E}},
     {"--nine"},
     {{7, 9, 0xFFFF55}, {8, 9, 0xFFFF55}}},
    {"--nine: a letter with column 8 lit (M) gets background",
     {{0x4D, 0x1E}},
     {"--nine"},
     {{7, 3, 0xFFFF55}, {8, 3, 0x0000AA}}},
    {"--nine with --ice together", {{0xDB, 0x9C}}, {"--nine", "--ice"}, {{8, 5, 0xFF5555}}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CellCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const CellCase& c, std::ostream* out) { *out << c.name; }

class RenderCell : public ::testing::TestWithParam<CellCase> {};

TEST_P(RenderCell, DrawsExpectedColours) {
  const CellCase& c = GetParam();
  const Pixels pixels = render(pageWithCells(c.cells), c.options);
  for (const Probe& probe : c.probes) {
    // ASSERT ends the test before Pixels::at, which does not check its range, is asked for a pixel
    // outside the picture.
    ASSERT_LT(probe.x, pixels.width);
    ASSERT_LT(probe.y, pixels.height);
    EXPECT_EQ(pixels.at(probe.x, probe.y), probe.rgb)
        << c.name << ": pixel (" << probe.x << "," << probe.y << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Render, RenderCell, ::testing::ValuesIn(kCellCases),
                         [](const auto& testCase) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, while the case names hold spaces and punctuation, so the index
                           // from 0 is used: case0, case1 and so on.
                           return "case" + std::to_string(testCase.index);
                         });

TEST(RenderPalette, EveryForegroundAndBrightBackground) {
  std::vector<std::pair<uint8_t, uint8_t>> cells;
  for (uint8_t colour = 0; colour < 16; ++colour) cells.push_back({0xDB, colour});
  for (uint8_t colour = 0; colour < 16; ++colour) {
    cells.push_back({0x20, static_cast<uint8_t>(colour << 4)});
  }
  const Pixels pixels = render(pageWithCells(cells), {"--ice"});
  for (unsigned colour = 0; colour < 16; ++colour) {
    // Each probe is near the middle of a cell. Background 12 is in cell 16 + 12 = 28, at x 8 * 28
    // + 4 = 228, and must be FF5555; backgrounds 8 to 15 need the --ice option.
    EXPECT_EQ(pixels.at(8 * colour + 4, 8), kVga[colour]) << "foreground " << colour;
    EXPECT_EQ(pixels.at(8 * (16 + colour) + 4, 8), kVga[colour]) << "background " << colour;
  }
}

TEST(RenderSize, WidthFromCellsHeightFromEveryRow) {
  // No cells are given, so all 61 rows are 00h/00h: the size must come from the page's length and
  // not from what is on it.
  const auto page = pageWithCells({}, 61);
  const Pixels eight = render(page, {});
  EXPECT_EQ(eight.width, 640u);
  EXPECT_EQ(eight.height, 61u * 16);
  const Pixels nine = render(page, {"--nine"});
  EXPECT_EQ(nine.width, 720u);
  EXPECT_EQ(nine.height, 61u * 16);
}

// --- Books: the page asked for, and the same pixels as its rows in a page file ---

std::vector<uint8_t> rowsOf(uint8_t code, uint8_t attribute, std::size_t rows) {
  std::vector<uint8_t> bytes(rows * 160);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    // The code goes up by one with each row, so neighbouring rows differ. The sum is cut to a byte
    // and wraps: from 61h, the row at index 159 gets 61h + 9Fh = 100h, stored as 00h.
    bytes[i] = static_cast<uint8_t>(code + i / 160);
    bytes[i + 1] = attribute;
  }
  return bytes;
}

// Builds a book straight from rows of cells with the author library, without running pack. The
// second member of each Page stays empty, and the program is just six bytes beginning with the MZ
// signature, since the tests hand the book to render as data and do not start it.
std::vector<uint8_t> bookOf(const std::vector<std::vector<uint8_t>>& pageRows) {
  std::vector<author::Page> pages;
  for (const auto& rows : pageRows) pages.push_back({rows, {}});
  const std::vector<uint8_t> program = {'M', 'Z', 0, 0, 1, 0};
  return author::buildContainer(program, pages);
}

// Each page's picture from the book is set against the same rows drawn from a page file, so both
// ways in must agree. The third page also has bit 7 set in its attribute, 9Ah, and is long enough
// for its codes to wrap.
TEST(RenderBook, EachPageAsItsRowsWouldBeDrawn) {
  const std::vector<std::vector<uint8_t>> pages = {rowsOf(0x41, 0x1E, 30), rowsOf(0xB0, 0x4F, 3),
                                                   rowsOf(0x61, 0x9A, 500)};
  ScratchDir scratch;
  writeFile(scratch / "book.exe", bookOf(pages));
  for (std::size_t p = 0; p < pages.size(); ++p) {
    const auto out = (scratch / ("page" + std::to_string(p + 1) + ".png")).string();
    const auto run = runScreenbook(
        {"render", (scratch / "book.exe").string(), "--page", std::to_string(p + 1), "-o", out});
    ASSERT_EQ(run.status, 0) << run.errors;
    const Pixels fromBook = decodePng(out);
    EXPECT_EQ(fromBook.height, pages[p].size() / 160 * 16) << "page " << p + 1;
    EXPECT_TRUE(samePixels(fromBook, render(pages[p], {}))) << "page " << p + 1;
  }
}

// The first and last line of pixels of a PNG as the VGA palette's indices of their colours,
// read a line at a time (the image may be too large to hold whole), with its size.
struct FirstAndLast {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> first, last;
};

// Reads row by row because decodePng would hold the whole picture: 640 * 1048560 pixels of 3 bytes
// are about 2 GB.
FirstAndLast firstAndLastLines(const std::filesystem::path& path) {
  FirstAndLast lines;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) throw std::runtime_error("cannot open " + path.string());
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a non-zero value, so the cleanup and the
  // throw are in this branch. The jump point has to be set before the calls that read the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    throw std::runtime_error(path.string() + ": libpng cannot read it");
  }
  png_init_io(png, file);
  // By default libpng refuses images more than 1,000,000 pixels wide or high, and the tall picture
  // has 1,048,560 lines. The limit is checked as the header is read, so it has to be raised before
  // png_read_info.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  png_set_packing(png);  // one byte a pixel
  lines.width = png_get_image_width(png, info);
  lines.height = png_get_image_height(png, info);
  // The file's palette entries as VGA colours (a picture of few colours has a palette of
  // its own; 255: a colour the VGA palette has not).
  png_colorp entries = nullptr;
  // Stays 0 if the file has no palette; every index then maps to 255.
  int count = 0;
  png_get_PLTE(png, info, &entries, &count);
  // 256 entries, so a pixel byte of any value is a valid index when the lines are translated.
  std::vector<uint8_t> vga(256, 255);
  for (int i = 0; i < count; ++i) {
    for (std::size_t c = 0; c < 16; ++c) {
      const auto& rgb = author::vgaPalette()[c];
      if (rgb.red == entries[i].red && rgb.green == entries[i].green && rgb.blue == entries[i].blue)
        vga[static_cast<std::size_t>(i)] = static_cast<uint8_t>(c);
    }
  }
  // One byte a pixel is enough for palette images of up to 8 bits once packing is set; a line of
  // RGB would need three.
  std::vector<uint8_t> line(lines.width);
  for (unsigned y = 0; y < lines.height; ++y) {
    png_read_row(png, line.data(), nullptr);
    // Turns palette indices into VGA colour numbers in place. The buffer is used again for each
    // line, so the first is copied out at y 0 and the last is what remains after the loop.
    for (uint8_t& pixel : line) pixel = vga[pixel];
    if (y == 0) lines.first = line;
  }
  lines.last = line;
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return lines;
}

TEST(RenderBook, APageOfTheMostRowsATableAddresses) {
  // 65535 rows make an image of more than a million lines, which libpng writes only when
  // asked to; the rows are drawn a line at a time and the image never held whole.
  auto rows = rowsOf(0x20, 0x10, 65535);  // spaces on blue
  for (std::size_t i = rows.size() - 160; i < rows.size(); i += 2) {
    rows[i] = 0xDB;  // the last row: full blocks in white on red
    rows[i + 1] = 0x4F;
  }
  // Puts the space back in the rows above the last, as rowsOf raised the code with each row. The
  // bound stops before the last 160 bytes, which hold the full blocks.
  for (std::size_t i = 0; i + 160 < rows.size(); i += 2) rows[i] = 0x20;
  ScratchDir scratch;
  writeFile(scratch / "tall.exe", bookOf({rows}));
  const auto run = runScreenbook(
      {"render", (scratch / "tall.exe").string(), "-o", (scratch / "tall.png").string()});
  ASSERT_EQ(run.status, 0) << run.errors;
  const FirstAndLast lines = firstAndLastLines(scratch / "tall.png");
  EXPECT_EQ(lines.width, 640u);
  EXPECT_EQ(lines.height, 65535u * 16);
  // Index 1 is the blue background of attribute 10h, and 15 the white foreground of 4Fh, which a
  // full block shows alone. The colour of the last line thus tells that the final row was drawn.
  EXPECT_EQ(lines.first, std::vector<uint8_t>(640, 1));
  EXPECT_EQ(lines.last, std::vector<uint8_t>(640, 15));
}

TEST(RenderBook, PageOneWithoutPageOption) {
  ScratchDir scratch;
  // The two pages have 2 and 5 rows, so drawing the wrong one already fails on the picture's size.
  const auto first = rowsOf(0xC9, 0x1B, 2);
  writeFile(scratch / "book.exe", bookOf({first, rowsOf(0x30, 0x07, 5)}));
  const auto run = runScreenbook(
      {"render", (scratch / "book.exe").string(), "-o", (scratch / "p.png").string()});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(samePixels(decodePng(scratch / "p.png"), render(first, {})));
}

// --- Page sources: every format the importers read, drawn as the rows they give ---

// A SAUCE record (with its EOF byte) for binary text of `width` columns, flags as given.
std::vector<uint8_t> sauceForBinary(unsigned width, uint8_t flags) {
  // Offsets are counted from the S of SAUCE: the text fields end at 89, the file size is at 90,
  // the data type at 94, the file type at 95 and the flags at 105. The size field stays 0.
  std::vector<uint8_t> record(128, ' ');
  const std::string head = "SAUCE00";
  std::copy(head.begin(), head.end(), record.begin());
  std::fill(record.begin() + 90, record.end(), 0);
  record[94] = 5;  // BinaryText
  // Binary text stores half its width here, so only even widths come out exactly: 40 gives 20 and
  // 100 gives 50.
  record[95] = static_cast<uint8_t>(width / 2);
  record[105] = flags;
  // Goes in last, because it moves every offset used above up by one; the result is 129 bytes.
  record.insert(record.begin(), 0x1A);
  return record;
}

// Takes the bytes as they are, with no conversion. A literal passed in ends at its first zero
// byte, as the std::string is made from a C string.
std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The width only changes how the cells are read: the 480 bytes that rowsOf makes for 3 rows of 80
// columns are 6 rows at width 40.
std::vector<uint8_t> withSauce(std::vector<uint8_t> cells, unsigned width, uint8_t flags) {
  const auto sauce = sauceForBinary(width, flags);
  cells.insert(cells.end(), sauce.begin(), sauce.end());
  return cells;
}

struct SourceCase {
  const char* fileName;
  std::vector<uint8_t> bytes;
  const char* note;  // expected on standard error, or empty
  // Drawn with bit 7 as a bright background, as the book pack makes of it is shown.
  bool brightBackgrounds = false;
};

// wide.bin holds 2 * 100 * 2 = 400 bytes, two rows of 100 cells, and must give a note about its
// width. ice.bin asks for bright backgrounds with bit 0 of its SAUCE flags, ice.ans with the
// sequence ESC[?33h, so their pictures are compared with ones drawn with --ice.
const std::vector<SourceCase> kSources = {
    {"art.ans", bytesOf("\x1b[1;33;44mAB\r\n\x1b[0;5;31mblink\x1b[2;10Hx\x1a"), ""},
    {"notes.txt", bytesOf("plain text\non two lines\n"), ""},
    {"utf8.txt", bytesOf("\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97 box\n"), ""},
    {"narrow.bin", withSauce(rowsOf(0xB1, 0x2E, 3), 40, 0), ""},
    {"wide.bin", withSauce(std::vector<uint8_t>(2 * 100 * 2, 0xDB), 100, 0),
     "100 columns, wider than 80"},
    {"ice.bin", withSauce(rowsOf(0x20, 0xC0, 1), 80, 1), "", true},
    {"ice.ans", bytesOf("\x1b[?33h\x1b[0;5;41mbright red\r\n"), "", true},
    {"plain.xb",
     [] {
       // An 11-byte XBIN header: the name, the EOF byte, width 2 and height 1 with the low byte
       // first, font height 16, and flags 0 for no palette, font or compression. The four bytes
       // added after it are the two cells.
       std::vector<uint8_t> xbin = {'X', 'B', 'I', 'N', 0x1A, 2, 0, 1, 0, 16, 0};
       for (uint8_t byte : std::initializer_list<uint8_t>{0xDB, 0x1C, 0x41, 0x5E})
         xbin.push_back(byte);
       return xbin;
     }(),
     ""},
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.fileName; }

class RenderSource : public ::testing::TestWithParam<SourceCase> {};

// The expected rows come from the author library called in the test itself, so this covers how
// render picks an importer and draws its rows, not whether the importer reads the format
// correctly.
TEST_P(RenderSource, DrawsTheRowsTheImporterGives) {
  const SourceCase& c = GetParam();
  ScratchDir scratch;
  writeFile(scratch / c.fileName, c.bytes);
  const auto run = runScreenbook(
      {"render", (scratch / c.fileName).string(), "-o", (scratch / "out.png").string()});
  ASSERT_EQ(run.status, 0) << run.errors;
  // An empty note is a demand too: standard error must then be empty.
  if (*c.note) {
    EXPECT_NE(run.errors.find(c.note), std::string::npos) << run.errors;
  } else {
    EXPECT_EQ(run.errors, "");
  }
  const auto format = author::detectFormat(c.fileName, c.bytes);
  // The rows have to be 80 columns wide here, because render() below writes them to page.bin with
  // nothing that tells another width.
  const auto rows = author::fitToColumns(author::importSource(format, c.bytes));
  ASSERT_FALSE(rows.empty());
  EXPECT_TRUE(samePixels(decodePng(scratch / "out.png"),
                         render(rows, c.brightBackgrounds ? std::vector<std::string>{"--ice"}
                                                          : std::vector<std::string>{})));
}

INSTANTIATE_TEST_SUITE_P(Render, RenderSource, ::testing::ValuesIn(kSources),
                         [](const auto& testCase) {
                           return "case" + std::to_string(testCase.index);
                         });

TEST(RenderSource, FormatAndEncodingReadTheArtAsAsked) {
  ScratchDir scratch;
  const auto run = [&](const std::vector<std::string>& words) {
    std::vector<std::string> all = {"render"};
    all.insert(all.end(), words.begin(), words.end());
    return runScreenbook(all);
  };
  const auto in = [&](const char* name) { return (scratch / name).string(); };
  // ANSI in a file whose name says binary text.
  const auto ansi = bytesOf("\x1b[1;33;44mANSI\r\n");
  // The same 16 bytes under two names. As binary text they are not a whole 160-byte row, hence
  // status 1 by name alone, while --format ans must give the same picture as the .ans file.
  writeFile(scratch / "art.bin", ansi);
  writeFile(scratch / "art.ans", ansi);
  EXPECT_EQ(run({in("art.bin"), "-o", in("by-name.png")}).status, 1);
  ASSERT_EQ(run({in("art.bin"), "--format", "ans", "-o", in("asked.png")}).status, 0);
  ASSERT_EQ(run({in("art.ans"), "-o", in("ansi.png")}).status, 0);
  EXPECT_TRUE(samePixels(decodePng(scratch / "asked.png"), decodePng(scratch / "ansi.png")));
  // A UTF-8 double-line corner, read as the three code page 437 characters of its bytes.
  writeFile(scratch / "box.ans", bytesOf("\xe2\x95\x94\r\n"));
  ASSERT_EQ(run({in("box.ans"), "--encoding", "cp437", "-o", in("cp437.png")}).status, 0);
  // One row of blank cells in light grey on black. Codes are at the even offsets, so the first
  // three cells are at 0, 2 and 4.
  std::vector<uint8_t> cells(160);
  for (std::size_t i = 0; i < cells.size(); i += 2) cells[i] = 0x20, cells[i + 1] = 0x07;
  cells[0] = 0xE2, cells[2] = 0x95, cells[4] = 0x94;
  EXPECT_TRUE(samePixels(decodePng(scratch / "cp437.png"), render(cells, {})));
  ASSERT_EQ(run({in("box.ans"), "--encoding", "utf-8", "-o", in("utf8.png")}).status, 0);
  // E2 95 94 is U+2554 in UTF-8, which code page 437 has at C9h: the three bytes become one cell,
  // and the next two cells go back to spaces.
  cells[0] = 0xC9, cells[2] = 0x20, cells[4] = 0x20;
  EXPECT_TRUE(samePixels(decodePng(scratch / "utf8.png"), render(cells, {})));
  // A file no format tells is said so, without a format of its own.
  writeFile(scratch / "noise.dat", {0x01, 0x02, 0x03, 0x9B, 0x00});
  const auto noise = run({in("noise.dat"), "-o", in("noise.png")});
  EXPECT_EQ(noise.status, 1);
  EXPECT_TRUE(noise.errors.find(in("noise.dat") + ": not a format") != std::string::npos)
      << noise.errors;
  // An option value that is not known is a mistake in the command line and gives status 2, where a
  // file that cannot be read as art gives 1.
  for (const char* wrong : {"--format", "--encoding"})
    EXPECT_EQ(run({in("art.ans"), wrong, "gif", "-o", in("x.png")}).status, 2) << wrong;
}

TEST(RenderSource, EveryMistakeOfAPageFileHasALineOfItsOwn) {
  ScratchDir scratch;
  // Two mistakes on two lines, an unknown name in braces and a tab. Both must be reported in one
  // run, so reading may not stop at the first.
  writeFile(scratch / "two.page", bytesOf("{bogus}x\n\tTab\n"));
  const auto run = runScreenbook(
      {"render", (scratch / "two.page").string(), "-o", (scratch / "out.png").string()});
  EXPECT_EQ(run.status, 1);
  const std::string prefix = "screenbook render: " + (scratch / "two.page").string() + ": ";
  EXPECT_NE(run.errors.find(prefix + "page page: line 1: 'bogus'"), std::string::npos)
      << run.errors;
  EXPECT_NE(run.errors.find("\n" + prefix + "line 2: a tab"), std::string::npos) << run.errors;
  // The doubled backslash makes this a search for the four characters \x0A: the break between the
  // messages must be a real one, not printed in escaped form.
  EXPECT_EQ(run.errors.find("\\x0A"), std::string::npos) << run.errors;
  EXPECT_FALSE(std::filesystem::exists(scratch / "out.png"));
}

TEST(RenderSource, NarrowBinaryIsFilledToEightyColumns) {
  // 40 columns of light shade in yellow on green, then blank light grey on black cells.
  ScratchDir scratch;
  writeFile(scratch / "narrow.bin", withSauce(rowsOf(0xDB, 0x2E, 1), 40, 0));
  const auto run = runScreenbook(
      {"render", (scratch / "narrow.bin").string(), "-o", (scratch / "out.png").string()});
  ASSERT_EQ(run.status, 0) << run.errors;
  const Pixels pixels = decodePng(scratch / "out.png");
  EXPECT_EQ(pixels.width, 640u);
  EXPECT_EQ(pixels.height, 32u);  // 160 bytes at 40 columns: two rows
  // DBh is a full block, so a filled cell shows only the foreground of 2Eh, FFFF55. x 8 * 39 + 4 =
  // 316 lies in column 40, the last of the art, and 8 * 40 + 4 = 324 in the first column added to
  // it.
  EXPECT_EQ(pixels.at(8 * 39 + 4, 4), 0xFFFF55u);
  EXPECT_EQ(pixels.at(8 * 40 + 4, 4), 0x000000u);
}

// --- Refusals: message, status, and no output file ---

struct Refusal {
  const char* name;
  std::vector<uint8_t> input;      // written as in.bin, unless `inputPath` names another file
  std::vector<std::string> words;  // "IN" and "OUT" stand for the input and output paths
  int status;
  const char* message;
};

// The pages have 4 and 6 rows, so the table's firstRow values are 0, 4 and 10, at offsets 12003,
// 12008 and 12013, with pageCount at 12002. A patch replaces a single byte at an offset from the
// start of the file and must lie inside it.
std::vector<uint8_t> bookWithTable(const std::vector<std::pair<std::size_t, uint8_t>>& patches,
                                   std::size_t dropBytes = 0) {
  auto book = bookOf({rowsOf(0x41, 0x07, 4), rowsOf(0x42, 0x07, 6)});
  for (const auto& [offset, value] : patches) book[offset] = value;
  // Shortens the file from its end. Dropping 161 bytes takes the last of the 10 rows and one byte
  // of the ninth, which leaves 8 whole rows where page 2 needs 10.
  book.resize(book.size() - dropBytes);
  return book;
}

// Status 2 goes with a command line that is wrong in itself, status 1 with one that fails on the
// files or pages it names. Writing 0 at 12008 leaves page 1 running from row 0 to row 0, and
// writing 9 at 12003 makes it start after its end at row 4.
const std::vector<Refusal> kRefusals = {
    {"no input", {}, {"render", "-o", "OUT"}, 2, "no BOOK or PAGEFILE given"},
    {"no output", pageWithCells({}), {"render", "IN"}, 2, "no output file given (-o OUT.png)"},
    {"-o without value", pageWithCells({}), {"render", "IN", "-o"}, 2, "option -o needs a value"},
    {"one input twice",
     pageWithCells({}),
     {"render", "IN", "IN", "-o", "OUT"},
     2,
     "would both be drawn to"},
    {"unknown option",
     pageWithCells({}),
     {"render", "IN", "--nein", "-o", "OUT"},
     2,
     "unknown option '--nein'"},
    {"page zero",
     pageWithCells({}),
     {"render", "IN", "--page", "0", "-o", "OUT"},
     2,
     "--page wants a page number from 1, not '0'"},
    {"page not a number",
     pageWithCells({}),
     {"render", "IN", "--page", "2x", "-o", "OUT"},
     2,
     "--page wants a page number from 1, not '2x'"},
    {"page given twice",
     pageWithCells({}),
     {"render", "IN", "--page", "1", "--page", "1", "-o", "OUT"},
     2,
     "option --page given twice"},
    {"missing input file", {}, {"render", "MISSING", "-o", "OUT"}, 1, "cannot open"},
    {"directory as input", {}, {"render", "DIR", "-o", "OUT"}, 1, "dir: is a folder"},
    {"empty page file", {}, {"render", "IN", "-o", "OUT"}, 1, "in.bin: bin page: no rows"},
    {"page file with a partial row",
     std::vector<uint8_t>(170, 7),
     {"render", "IN", "-o", "OUT"},
     1,
     "170 bytes of cells are not a whole number of 80-column rows"},
    {"page file has no page 2",
     pageWithCells({}),
     {"render", "IN", "--page", "2", "-o", "OUT"},
     1,
     "a page source holds one page; there is no page 2"},
    {"book page past the last",
     bookWithTable({}),
     {"render", "IN", "--page", "3", "-o", "OUT"},
     1,
     "there is no page 3; the book has 2 pages"},
    {"book with pageCount 0",
     bookWithTable({{12002, 0}}),
     {"render", "IN", "-o", "OUT"},
     1,
     "pageCount 0 at offset 12002 is not 1 to 44"},
    {"book with pageCount 45",
     bookWithTable({{12002, 45}}),
     {"render", "IN", "-o", "OUT"},
     1,
     "pageCount 45 at offset 12002 is not 1 to 44"},
    {"book page with no rows",
     bookWithTable({{12008, 0}}),
     {"render", "IN", "-o", "OUT"},
     1,
     "page 1 starts at row 0 but the next entry's firstRow (offset 12008) is 0"},
    {"book page running backwards",
     bookWithTable({{12003, 9}}),
     {"render", "IN", "-o", "OUT"},
     1,
     "page 1 starts at row 9 but the next entry's firstRow (offset 12008) is 4"},
    {"book shorter than its table says",
     bookWithTable({}, 161),
     {"render", "IN", "--page", "2", "-o", "OUT"},
     1,
     "page 2 ends at row 10 (firstRow at offset 12013) but the file holds only 8 whole rows"},
    {"output folder missing",
     pageWithCells({}),
     {"render", "IN", "-o", "NOWHERE"},
     1,
     "out.png: cannot write"},
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class RenderRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(RenderRefusal, SaysWhatIsWrongAndWritesNothing) {
  const Refusal& r = GetParam();
  ScratchDir scratch;
  // Written for every case, even with no bytes: that empty file is the input of the "empty page
  // file" case. missing.bin is not created.
  writeFile(scratch / "in.bin", r.input);
  std::filesystem::create_directory(scratch / "dir");
  const auto out = scratch / "out.png";
  std::vector<std::string> words;
  // Only a word that is exactly one of the placeholders is replaced; options and their values pass
  // through. The paths are filled in here because the scratch folder does not exist when the table
  // is built.
  for (const auto& word : r.words) {
    if (word == "IN")
      words.push_back((scratch / "in.bin").string());
    else if (word == "OUT")
      words.push_back(out.string());
    else if (word == "MISSING")
      words.push_back((scratch / "missing.bin").string());
    else if (word == "DIR")
      words.push_back((scratch / "dir").string());
    else if (word == "NOWHERE")
      words.push_back((scratch / "no" / "such" / "out.png").string());
    else
      words.push_back(word);
  }
  const auto run = runScreenbook(words);
  EXPECT_EQ(run.status, r.status) << r.name << ": " << run.errors;
  EXPECT_NE(run.errors.find(r.message), std::string::npos)
      << r.name << ": stderr was: " << run.errors;
  // With start position 0, rfind can match only at the very beginning, so standard error has to
  // start with this prefix.
  EXPECT_EQ(run.errors.rfind("screenbook render: ", 0), 0u) << run.errors;
  EXPECT_FALSE(std::filesystem::exists(out)) << r.name;
}

INSTANTIATE_TEST_SUITE_P(Render, RenderRefusal, ::testing::ValuesIn(kRefusals),
                         [](const auto& testCase) {
                           return "case" + std::to_string(testCase.index);
                         });

}  // namespace
