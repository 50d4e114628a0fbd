// PCBoard, Avatar, Artworx, iCE Draw and TundraDraw sources into cells; how a format is told;
// colours outside the VGA's 16.
#include "author/formats.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "author/art.h"
#include "author/pack.h"
#include "author/render.h"
#include "helpers.h"
#include "sauce.h"
#include "textmode/cp437.h"
#include "textmode/vga_palette.h"

namespace {

using author_test::bytes;
using Bytes = std::vector<uint8_t>;

// One cell an importer must produce. A case lists just the cells that prove its point; the others
// in the picture go unchecked.
struct Cell {
  int row, column;  // from 0
  uint8_t character;
  uint8_t attribute;
};

// One input and what must come of it: rows is the full height of the picture, so a case also fails
// when an importer adds a row too many at the end.
struct FormatCase {
  const char* name;
  Bytes input;
  std::size_t rows;
  std::vector<Cell> cells;
};

// Checks one case against an imported picture. The ASSERT leaves just this function, so a cell
// outside the picture ends its own case and the caller goes on with the next one. The messages
// count rows and columns from 1.
void expectCells(const author::Art& art, const FormatCase& test) {
  EXPECT_EQ(art.rows(), test.rows) << test.name;
  for (const auto& cell : test.cells) {
    // Cells lie row by row, two bytes each, character then attribute. In a picture 80 wide, row 1
    // column 19 is at (80 + 19) * 2 = 198. The width comes from the picture, so narrow ones are
    // indexed correctly too.
    const std::size_t at =
        (static_cast<std::size_t>(cell.row) * static_cast<std::size_t>(art.width) +
         static_cast<std::size_t>(cell.column)) *
        2;
    ASSERT_LT(at + 1, art.cells.size()) << test.name;
    EXPECT_EQ(art.cells[at], cell.character)
        << test.name << " at row " << cell.row + 1 << " column " << cell.column + 1;
    EXPECT_EQ(art.cells[at + 1], cell.attribute)
        << test.name << " at row " << cell.row + 1 << " column " << cell.column + 1;
  }
}

// Joins byte strings so that the cases below can build files from parts. The left side is taken by
// value and returned, so a chain such as header + cells + tail leaves its named parts unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The VGA's own font and palette as files carry them.
Bytes standardFont() {
  // 256 glyphs of 16 bytes, one byte for each scan line, 4096 bytes in all. Glyph n therefore
  // starts at byte 16 * n, which the tests use to change a single letter.
  Bytes out;
  for (const auto& glyph : author::vgaFont().glyphs)
    out.insert(out.end(), glyph.begin(), glyph.end());
  return out;
}

Bytes standardPalette() {
  Bytes out;
  // Files carry 6 bits for each gun, so the 8-bit values lose their low two bits: AAh becomes 42,
  // 55h 21 and FFh 63. Sixteen colours make 48 bytes.
  for (const textmode::Rgb& c : textmode::kVgaPalette)
    for (uint8_t v : {c.red, c.green, c.blue}) out.push_back(static_cast<uint8_t>(v >> 2));
  return out;
}

// Looks for the kind of problem and not its text, so a test can ask about colours while other
// problems are present or absent.
bool hasProblem(const author::Art& art, author::ProblemKind kind) {
  return std::any_of(art.problems.begin(), art.problems.end(),
                     [&](const author::Problem& p) { return p.kind == kind; });
}

// Covers the @ codes of PCBoard, where anything that is not a complete known code must come
// through as plain text, and the wrap at column 80, which waits until something more is written.
TEST(ImportPCBoard, GivesTheCellsOfEachCase) {
  // In @X1F the first digit is the background and the second the foreground, which together are
  // attribute 1Fh. @POS: counts from 1, so @POS:10@ puts the next character in column 9 counted
  // from 0. @CLS@ blanks the cells but keeps the rows already made: "abc", "def" and @CLS@ still
  // give 2 rows. After exactly 80 columns it gives 1 row, because the wrap was still waiting; an
  // @X there changes the colour without bringing the wrap about.
  const std::vector<FormatCase> cases = {
      {"plain text in light gray", bytes("AB"), 1, {{0, 0, 'A', 0x07}, {0, 1, 'B', 0x07}}},
      {"@X sets background then foreground",
       bytes("@X1Fa@X4eb"),
       1,
       {{0, 0, 'a', 0x1F}, {0, 1, 'b', 0x4E}}},
      {"@X with bit 7", bytes("@X8Fz"), 1, {{0, 0, 'z', 0x8F}}},
      {"@X without two hex digits is text",
       bytes("@XZ1"),
       1,
       {{0, 0, '@', 0x07}, {0, 1, 'X', 0x07}, {0, 2, 'Z', 0x07}}},
      {"CR LF", bytes("@X02a\r\nb"), 2, {{0, 0, 'a', 0x02}, {1, 0, 'b', 0x02}}},
      {"@CLS@ clears and homes",
       bytes("abc\r\ndef@CLS@X"),
       2,
       {{0, 0, 'X', 0x07}, {0, 1, ' ', 0x07}, {1, 0, ' ', 0x07}}},
      {"@cls@ in lower case too", bytes("ab@cls@X"), 1, {{0, 0, 'X', 0x07}, {0, 1, ' ', 0x07}}},
      {"@POS:n@ moves to column n", bytes("a@POS:10@b"), 1, {{0, 0, 'a', 0x07}, {0, 9, 'b', 0x07}}},
      {"@POS: past column 80 stops there", bytes("@POS:200@b"), 1, {{0, 79, 'b', 0x07}}},
      {"@POS: without its @ is text", bytes("@POS:5x"), 1, {{0, 0, '@', 0x07}, {0, 5, '5', 0x07}}},
      {"other @ codes are text", bytes("@USER@"), 1, {{0, 0, '@', 0x07}, {0, 1, 'U', 0x07}}},
      {"1Ah ends the file",
       bytes("a\x1a"
             "b"),
       1,
       {{0, 0, 'a', 0x07}, {0, 1, ' ', 0x07}}},
      {"wraps at column 80", bytes(std::string(80, 'x') + "y"), 2, {{1, 0, 'y', 0x07}}},
      // A line of exactly 80 columns and its line end are one move to the next row, as a
      // terminal wraps only when something follows on the row.
      {"80 columns then CR LF",
       bytes(std::string(80, 'x') + "\r\n" + std::string(80, 'x') + "\r\ny"),
       3,
       {{0, 79, 'x', 0x07}, {1, 0, 'x', 0x07}, {2, 0, 'y', 0x07}}},
      {"80 columns then LF", bytes(std::string(80, 'x') + "\ny"), 2, {{1, 0, 'y', 0x07}}},
      {"80 columns, @X, then CR LF",
       bytes(std::string(80, 'x') + "@X1F\r\ny"),
       2,
       {{1, 0, 'y', 0x1F}}},
      {"80 columns then @POS:n@", bytes(std::string(80, 'x') + "@POS:3@y"), 2, {{1, 2, 'y', 0x07}}},
      {"80 columns then @CLS@", bytes(std::string(80, 'x') + "@CLS@y"), 1, {{0, 0, 'y', 0x07}}},
  };
  for (const auto& test : cases) expectCells(author::importPCBoard(test.input), test);
}

// Avatar codes start with 16h and a second byte, except 19h (repeat) and 0Ch (clear). The cases
// follow the cursor through each of them, then try them with the cursor waiting at the end of a
// full row.
TEST(ImportAvatar, GivesTheCellsOfEachCase) {
  // ^V^A keeps 7 bits, so 9Eh becomes 1Eh; blinking needs ^V^B, which turns the same 1Eh into 9Eh.
  // ^V^H counts from 1: 3, 5 is row 2, column 4 from 0. ^V^E after "ab" steps back onto the b, L
  // replaces it, and ^V^F then skips column 2, so R lands in column 3. An unknown code is dropped
  // with its second byte: the 0Ah after ^V is no line feed and the picture stays at one row.
  const std::vector<FormatCase> cases = {
      {"plain text", bytes("AB"), 1, {{0, 0, 'A', 0x07}}},
      {"^V^A sets the attribute", Bytes{0x16, 0x01, 0x1E, 'a'}, 1, {{0, 0, 'a', 0x1E}}},
      {"^V^A masks bit 7", Bytes{0x16, 0x01, 0x9E, 'a'}, 1, {{0, 0, 'a', 0x1E}}},
      {"^V^B turns blink on", Bytes{0x16, 0x01, 0x1E, 0x16, 0x02, 'a'}, 1, {{0, 0, 'a', 0x9E}}},
      {"^Y repeats",
       Bytes{'a', 0x19, 0xDB, 3, 'b'},
       1,
       {{0, 1, 0xDB, 0x07}, {0, 3, 0xDB, 0x07}, {0, 4, 'b', 0x07}}},
      {"^V^H goes to row and column", Bytes{0x16, 0x08, 3, 5, 'x'}, 3, {{2, 4, 'x', 0x07}}},
      {"^V^C up, ^V^D down",
       Bytes{'\n', '\n', 0x16, 0x03, 'u', 0x16, 0x04, 'd'},
       3,
       {{1, 0, 'u', 0x07}, {2, 1, 'd', 0x07}}},
      {"^V^E left, ^V^F right",
       Bytes{'a', 'b', 0x16, 0x05, 'L', 0x16, 0x06, 'R'},
       1,
       {{0, 1, 'L', 0x07}, {0, 3, 'R', 0x07}}},
      {"^V^G clears to the row's end",
       Bytes{'a', 'b', 'c', '\r', 0x16, 0x01, 0x40, 0x16, 0x07},
       1,
       {{0, 0, ' ', 0x40}, {0, 79, ' ', 0x40}}},
      {"^L clears, homes, sets cyan",
       Bytes{'a', '\n', 'b', 0x0C, 'x'},
       2,
       {{0, 0, 'x', 0x03}, {0, 1, ' ', 0x03}, {1, 0, ' ', 0x03}}},
      {"unknown ^V codes are left out", Bytes{0x16, 0x0A, 'a'}, 1, {{0, 0, 'a', 0x07}}},
      {"wraps at column 80", bytes(std::string(80, 'x') + "y"), 2, {{1, 0, 'y', 0x07}}},
      {"80 columns then CR LF",
       bytes(std::string(80, 'x') + "\r\n" + std::string(80, 'x') + "\r\ny"),
       3,
       {{0, 79, 'x', 0x07}, {1, 0, 'x', 0x07}, {2, 0, 'y', 0x07}}},
      {"80 columns, ^V^A, then CR LF",
       bytes(std::string(80, 'x')) + Bytes{0x16, 0x01, 0x1E, '\r', '\n', 'y'},
       2,
       {{1, 0, 'y', 0x1E}}},
      {"80 columns then ^Y",
       bytes(std::string(80, 'x')) + Bytes{0x19, 'r', 2},
       2,
       {{1, 0, 'r', 0x07}, {1, 1, 'r', 0x07}}},
      {"80 columns then ^V^F right",
       bytes(std::string(80, 'x')) + Bytes{0x16, 0x06, 'y'},
       2,
       {{1, 1, 'y', 0x07}}},
      {"80 columns then ^L",
       bytes(std::string(80, 'x')) + Bytes{0x0C, 'y'},
       1,
       {{0, 0, 'y', 0x03}}},
  };
  for (const auto& test : cases) expectCells(author::importAvatar(test.input), test);
}

// Builds an Artworx file: a version byte of 1, 64 colours of 3 bytes, the font, then the cells.
// That puts the palette at byte 1, the font at byte 1 + 192 = 193 and the cells at 193 + 4096 =
// 4289.
Bytes artworx(const Bytes& palette64, const Bytes& font, const Bytes& cells) {
  return Bytes{1} + palette64 + font + cells;
}

// The 64 EGA colours: each of 6 bits two-level per gun (rgbRGB), in 6-bit steps.
Bytes egaPalette() {
  Bytes out;
  for (int i = 0; i < 64; ++i) {
    // One gun's 6-bit level: its high bit adds 42 and its low bit 21, so the levels are 0, 21, 42
    // and 63. Entry 20 is 010100 in binary, the low green bit and the high red bit: red 42, green
    // 21, blue 0, which is brown.
    auto gun = [&](int high, int low) {
      return static_cast<uint8_t>(((i >> high) & 1) * 42 + ((i >> low) & 1) * 21);
    };
    out.push_back(gun(2, 5));
    out.push_back(gun(1, 4));
    out.push_back(gun(0, 3));
  }
  return out;
}

// With the standard palette and font the cells must come back byte for byte and without any
// problem reported.
TEST(ImportArtworx, ReadsTheCellsAfterPaletteAndFont) {
  const Bytes cells = author_test::rows(2, 'A', 0x1F);
  const auto art = author::importArtworx(artworx(egaPalette(), standardFont(), cells));
  EXPECT_EQ(art.width, 80);
  ASSERT_EQ(art.rows(), 2u);
  EXPECT_EQ(art.cells, cells);
  EXPECT_TRUE(art.problems.empty()) << art.problems[0].text;
}

TEST(ImportArtworx, AShortLastRowIsFilledAndOwnFontAndPaletteAreKept) {
  Bytes palette = egaPalette();
  // Three bytes an entry, and + 1 is the green gun: it goes from 21 to 42.
  palette[3 * 20 + 1] = 42;  // brown made yellowish
  Bytes font = standardFont();
  // Inverts the top scan line of the letter A, enough to make the font differ from the VGA's own.
  font[16 * 'A'] ^= 0xFF;
  // A single cell after the header: the other 79 columns of the row must be filled with blanks
  // instead of being refused or left out.
  const auto art = author::importArtworx(artworx(palette, font, Bytes{'x', 0x4E}));
  ASSERT_EQ(art.rows(), 1u);
  EXPECT_EQ(art.cells[0], 'x');
  EXPECT_EQ(art.cells[1], 0x4E);
  EXPECT_EQ(art.cells[2], ' ');
  EXPECT_TRUE(art.problems.empty()) << art.problems[0].text;
  // ASSERT and not EXPECT, because the next lines read through the optional palette; the same
  // holds for the font below.
  ASSERT_TRUE(art.palette);
  EXPECT_EQ(art.palette->place, "byte 1");
  // Brown is entry 20 of the 64: its 6-bit 42 green is AAh.
  EXPECT_EQ(art.palette->colours[6], (textmode::Rgb{0xAA, 0xAA, 0x00}));
  // Colour 1 was left alone and must still be the usual blue: a changed entry may affect its own
  // colour and no other.
  EXPECT_EQ(art.palette->colours[1], (textmode::Rgb{0x00, 0x00, 0xAA}));
  ASSERT_TRUE(art.font);
  EXPECT_EQ(art.font->place, "byte 193");
  EXPECT_EQ(art.font->height, 16);
  EXPECT_EQ(art.font->glyphs, font);
}

TEST(ImportArtworx, AHeaderCutShortIsAnError) {
  // The version byte, palette and font take 4289 bytes, so 1000 bytes end inside the font.
  EXPECT_THROW(author::importArtworx(Bytes(1000, 0)), author::ImportError);
}

// Builds the 12-byte header. right and bottom are the last column and row counted from 0, low byte
// first, so 79 stands for a picture 80 columns wide.
Bytes iceDrawHeader(uint16_t right, uint16_t bottom) {
  return Bytes{0x04,
               '1',
               '.',
               '4',
               0,
               0,
               0,
               0,
               static_cast<uint8_t>(right),
               static_cast<uint8_t>(right >> 8),
               static_cast<uint8_t>(bottom),
               static_cast<uint8_t>(bottom >> 8)};
}

TEST(ImportIceDraw, GivesTheCellsOfEachCase) {
  // Font and palette close the file with a fixed 4096 + 48 = 4144 bytes. The cells have no length
  // of their own: they are what lies between the 12-byte header and this tail.
  const Bytes tail = standardFont() + standardPalette();
  // A run is 01h 00h, a 16-bit count with its low byte first, then one cell to repeat. 100 cells
  // fill row 0 and columns 0 to 19 of row 1, so z follows in column 20. In the narrow picture 41
  // cells at 40 a row make two rows although the header's bottom is 0: the height comes from the
  // cells. Unwritten cells at the end of a row become blanks in 07h.
  const std::vector<FormatCase> cases = {
      {"plain cells",
       iceDrawHeader(79, 0) + Bytes{'a', 0x1F, 'b', 0xCE} + tail,
       1,
       {{0, 0, 'a', 0x1F}, {0, 1, 'b', 0xCE}, {0, 2, ' ', 0x07}}},
      {"a run of 100 cells",
       iceDrawHeader(79, 1) + Bytes{0x01, 0x00, 100, 0, 0xDB, 0x4F, 'z', 0x02} + tail,
       2,
       {{0, 0, 0xDB, 0x4F}, {1, 19, 0xDB, 0x4F}, {1, 20, 'z', 0x02}, {1, 21, ' ', 0x07}}},
      {"a narrow picture",
       iceDrawHeader(39, 0) + Bytes{0x01, 0x00, 41, 0, 'n', 0x07} + tail,
       2,
       {{0, 39, 'n', 0x07}, {1, 0, 'n', 0x07}, {1, 1, ' ', 0x07}}},
  };
  for (const auto& test : cases) {
    const auto art = author::importIceDraw(test.input);
    // These files use bit 7 of an attribute for a bright background and not for blinking, so CEh
    // in the first case is kept as it is and the picture must say so.
    EXPECT_TRUE(art.brightBackgrounds) << test.name;
    EXPECT_TRUE(art.problems.empty()) << test.name << ": " << art.problems[0].text;
    expectCells(art, test);
  }
  // Index 2 is the narrow picture, whose right column 39 means 40 columns. Keep it third if cases
  // are added.
  EXPECT_EQ(author::importIceDraw(cases[2].input).width, 40);
}

TEST(ImportIceDraw, OwnFontAndPaletteAreKeptAndCutFilesRefused) {
  Bytes palette = standardPalette();
  // The red gun of colour 0, so the palette is no longer the VGA's and must be kept with the
  // picture.
  palette[0] = 10;
  const auto art =
      author::importIceDraw(iceDrawHeader(79, 0) + Bytes{'a', 7} + Bytes(4096, 0x55) + palette);
  EXPECT_TRUE(art.problems.empty()) << art.problems[0].text;
  ASSERT_TRUE(art.font);
  // The header takes 12 bytes and the single cell 2, so the font starts at byte 14 and the palette
  // at 14 + 4096 = 4110.
  EXPECT_EQ(art.font->place, "byte 14");
  EXPECT_EQ(art.font->glyphs, Bytes(4096, 0x55));
  ASSERT_TRUE(art.palette);
  EXPECT_EQ(art.palette->place, "byte 4110");
  EXPECT_EQ(art.palette->colours[0], (textmode::Rgb{0x28, 0, 0}));  // 6-bit 10 is 28h
  EXPECT_EQ(art.palette->colours[15], (textmode::Rgb{0xFF, 0xFF, 0xFF}));
  // Three ways for a file to end too early: no room for the tail after the header, a run with 3 of
  // its 6 bytes, and a lone character without its attribute. Where a run or cell is at fault the
  // message must give its byte, 12 being the first after the header.
  const std::vector<std::pair<Bytes, std::string>> refused = {
      {iceDrawHeader(79, 0), "no iCE Draw header"},
      {iceDrawHeader(79, 0) + Bytes{0x01, 0x00, 5} + standardFont() + standardPalette(),
       "the run at byte 12 is cut short"},
      {iceDrawHeader(79, 0) + Bytes{'a'} + standardFont() + standardPalette(),
       "half a cell at byte 12"},
  };
  for (const auto& [input, message] : refused) {
    try {
      author::importIceDraw(input);
      // Reached when no exception came, so a file that is wrongly accepted fails the test as well.
      ADD_FAILURE() << "accepted: " << message;
    } catch (const author::ImportError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
    }
  }
}

// Puts the 9-byte signature, 18h and then TUNDRA24, in front of the records.
Bytes tundra(const Bytes& records) {
  return Bytes{0x18, 'T', 'U', 'N', 'D', 'R', 'A', '2', '4'} + records;
}

// A colour as the records store it: four bytes, the first of them 0, then red, green and blue.
Bytes rgb(uint8_t r, uint8_t g, uint8_t b) { return Bytes{0, r, g, b}; }

// Covers the records that set colours or the position, and the plain bytes between them, which are
// characters in the colours last set.
TEST(ImportTundraDraw, GivesTheCellsOfEachCase) {
  // Record 2 carries a foreground, 4 a background, and 6 both with the foreground first: AA0000h
  // on 00AAAAh is red on cyan, attribute 34h. The colour stays in force, so y after x is 0Eh too.
  // Record 1 gives row and column as four bytes each, high byte first and counted from 0: 2 and 5
  // make a picture of 3 rows. Unlike in the PCBoard cases, CR, LF and 1Ah are drawn here.
  const std::vector<FormatCase> cases = {
      {"characters in light gray on black", tundra(bytes("ab")), 1, {{0, 1, 'b', 0x07}}},
      {"foreground record",
       tundra(Bytes{2, 'x'} + rgb(0xFF, 0xFF, 0x55) + bytes("y")),
       1,
       {{0, 0, 'x', 0x0E}, {0, 1, 'y', 0x0E}}},
      {"background record", tundra(Bytes{4, 'x'} + rgb(0, 0, 0xAA)), 1, {{0, 0, 'x', 0x17}}},
      {"both",
       tundra(Bytes{6, 'x'} + rgb(0xAA, 0, 0) + rgb(0, 0xAA, 0xAA)),
       1,
       {{0, 0, 'x', 0x34}}},
      {"position record",
       tundra(Bytes{1, 0, 0, 0, 2, 0, 0, 0, 5} + bytes("p")),
       3,
       {{2, 5, 'p', 0x07}}},
      {"control bytes are characters",
       tundra(Bytes{'\r', '\n', 0x1A}),
       1,
       {{0, 0, '\r', 0x07}, {0, 1, '\n', 0x07}, {0, 2, 0x1A, 0x07}}},
      {"wraps at column 80", tundra(bytes(std::string(81, 'w'))), 2, {{1, 0, 'w', 0x07}}},
  };
  for (const auto& test : cases) {
    const auto art = author::importTundraDraw(test.input);
    // The colours in these cases are exactly those of the VGA, so no cell may be reported as drawn
    // in a substitute.
    EXPECT_FALSE(hasProblem(art, author::ProblemKind::Colours)) << test.name;
    expectCells(art, test);
  }
}

TEST(ImportTundraDraw, OtherColoursTakeTheNearestWhereAskedAndTheCellsAreCounted) {
  // Orange nearest to light red, a dark navy nearest to blue; two cells in the first, one after.
  author::ImportOptions nearest;
  // Turns off the page's own palette, which leaves the importer the 16 VGA colours to choose from.
  nearest.ownColours = false;
  const auto art = author::importTundraDraw(
      tundra(Bytes{6, 'a'} + rgb(0xFF, 0x80, 0x40) + rgb(0x10, 0x10, 0x90) + bytes("b") +
             Bytes{6, 'c'} + rgb(0xFF, 0xFF, 0xFF) + rgb(0, 0, 0)),
      nearest);
  EXPECT_FALSE(art.palette);
  ASSERT_EQ(art.rows(), 1u);
  // Attributes are the odd bytes: cells 1, 3 and 5 belong to a, b and c. Light red is 12 and blue
  // is 1, so a and b are 1Ch; b has no record of its own and inherits a's colours. White on black
  // is exact, so c is 0Fh and stays out of the count of 2.
  EXPECT_EQ(art.cells[1], 0x1C);
  EXPECT_EQ(art.cells[3], 0x1C);
  EXPECT_EQ(art.cells[5], 0x0F);
  ASSERT_TRUE(hasProblem(art, author::ProblemKind::Colours));
  EXPECT_EQ(art.problems.back().text,
            "2 cells in colours outside the VGA's 16, drawn in the nearest of them");
  // FFFF55h is yellow, colour 14. As a background it needs all four high bits: Eh with the default
  // light gray 7 gives E7h. Read as a blinking attribute that would be a brown background, hence
  // the flag checked below.
  const auto bright =
      author::importTundraDraw(tundra(Bytes{4, 'x'} + rgb(0xFF, 0xFF, 0x55)), nearest);
  EXPECT_EQ(bright.cells[1], 0xE7);
  EXPECT_TRUE(bright.brightBackgrounds) << "a bright background takes bit 7";
}

TEST(ImportTundraDraw, ARecordCutShortIsAnError) {
  // A foreground record takes 6 bytes: its number, the character and a four-byte colour. This one
  // ends after two bytes of the colour.
  EXPECT_THROW(author::importTundraDraw(tundra(Bytes{2, 'x', 0, 0})), author::ImportError);
  // The name without the 18h in front of it is not the signature.
  EXPECT_THROW(author::importTundraDraw(bytes("TUNDRA24")), author::ImportError);
}

TEST(NearestVgaColour, EachOfTheSixteenIsItselfAndOthersTheNearest) {
  // Each VGA colour has distance 0 to itself, so it must map to its own number.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(textmode::nearestVgaColour(textmode::vgaColour(i)), i);
  // AAAA00h shows why brown needs a case of its own: colour 6 is AA5500h, so the green is off by
  // 55h, and it is still nearer than yellow, which is off by as much in all three guns.
  const std::vector<std::pair<textmode::Rgb, int>> cases = {
      {{0x10, 0x10, 0x10}, 0}, {{0x00, 0x00, 0x80}, 1}, {{0xAA, 0xAA, 0x00}, 6},
      {{0xC0, 0xC0, 0xC0}, 7}, {{0x60, 0x60, 0x60}, 8}, {{0xFF, 0xE0, 0x40}, 14},
      {{0x80, 0x00, 0x80}, 5}, {{0xF0, 0xF0, 0xF0}, 15}};
  // The int{} in the message makes the guns print as numbers; a uint8_t would be written as a
  // character.
  for (const auto& [colour, index] : cases)
    EXPECT_EQ(textmode::nearestVgaColour(colour), index)
        << int{colour.red} << "," << int{colour.green} << "," << int{colour.blue};
}

// Checks what decides when the clues disagree or are missing: signature, file name, SAUCE record,
// then the content itself.
TEST(DetectFormat, SignaturesNamesSauceAndContent) {
  // File type 4 of the character formats is PCBoard. For binary text, data type 5, the file type
  // is half the width, so 40 stands for 80 columns.
  author_test::SauceFields pcb;
  pcb.fileType = 4;
  author_test::SauceFields binary;
  binary.dataType = 5;
  binary.fileType = 40;
  // art.bin with an iCE Draw header is iCE Draw, so a signature outweighs the ending. With a known
  // ending, a content of just x is enough: the name is believed and the content not examined
  // further. Files called noname have no ending and fall back on the SAUCE record or on what they
  // contain, such as an escape sequence, an @X code or ^V^A. Automatic as a result means that no
  // format was recognised.
  const std::vector<std::tuple<std::string, Bytes, author::Format>> cases = {
      {"art.bin", iceDrawHeader(79, 0), author::Format::IceDraw},
      {"art", tundra({}), author::Format::TundraDraw},
      {"A.PCB", bytes("x"), author::Format::PCBoard},
      {"a.avt", bytes("x"), author::Format::Avatar},
      {"a.adf", bytes("x"), author::Format::Artworx},
      {"a.idf", bytes("x"), author::Format::IceDraw},
      {"a.tnd", bytes("x"), author::Format::TundraDraw},
      {"a.ice", bytes("x"), author::Format::Ansi},
      {"noname", author_test::withSauce(bytes("x"), pcb), author::Format::PCBoard},
      {"noname", author_test::withSauce(Bytes(7, 1), binary), author::Format::Binary},
      {"noname", bytes("a\x1b[1mb"), author::Format::Ansi},
      {"noname", bytes("\x01@X1Fhi"), author::Format::PCBoard},
      {"noname", Bytes{0x16, 0x01, 0x1F, 'h'}, author::Format::Avatar},
      {"noname", bytes("line\r\nline\t\xC9\xCD\n"), author::Format::Text},
      {"noname", author_test::rows(1, 'A', 0x01), author::Format::Binary},
      {"photo.png",
       Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 0x0D, 'I', 'H', 'D', 'R'},
       author::Format::Automatic},
      {"noname", Bytes{0x01, 0x02, 0x03}, author::Format::Automatic},
  };
  for (const auto& [name, content, format] : cases)
    EXPECT_EQ(author::detectFormat(name, content), format)
        << name << " read as " << author::formatName(author::detectFormat(name, content));
}

// Automatic is not a format to read by, so importSource must refuse it. The whole text is compared
// because it lists the names users may give to --format; a new format has to be added here as
// well.
TEST(ImportSource, NoKnownFormatIsRefusedNamingTheFormatsKnown) {
  try {
    author::importSource(author::Format::Automatic, Bytes{1, 2, 3});
    ADD_FAILURE() << "accepted";
  } catch (const author::ImportError& error) {
    EXPECT_EQ(std::string(error.what()),
              "not a format screenbook reads (bin, ans, xb, txt, page, pcb, avt, adf, idf or "
              "tnd), by its name or its content; --format NAME reads it as one of them");
  }
  // Each name must lead to a format and back to the same name. The optional is read without a
  // check, so a name the table does not know may not be listed here.
  for (const char* name : {"bin", "ans", "xb", "txt", "page", "pcb", "avt", "adf", "idf", "tnd"})
    EXPECT_EQ(author::formatName(*author::formatFromName(name)), name);
}

}  // namespace

namespace {

// An XBin of 80 x 1 cells carrying `font` (8x16, 256 glyphs) and no palette.
Bytes xbinWithFont(const Bytes& font) {
  // Eleven bytes: the XBIN mark with 1Ah, width 80 and height 1 with their low bytes first, font
  // height 16, and the flags. Bit 1 of the flags announces a font and bit 0, clear here, a
  // palette. The font must come before the cells.
  Bytes header = {'X', 'B', 'I', 'N', 0x1A, 80, 0, 1, 0, 16, 0x02};
  return header + font + author_test::rows(1, 'F', 0x1E);
}

TEST(PackFormats, AFontThatIsExactlyTheVgasOwnChangesNothingInEveryFormat) {
  // XBin, ADF and IDF each carry a font; the VGA's own is none, any other glyph makes the
  // page's own.
  Bytes changed = standardFont();
  changed[16 * 'A' + 3] ^= 0x18;
  const Bytes idfTail = standardPalette();
  // For each format, the same picture twice: once with the VGA's font and once with the changed
  // one. Palettes are standard or absent, so the font is the single thing that can give a page
  // something of its own.
  const struct {
    const char* file;
    Bytes standard, own;
  } cases[] = {
      {"art.xb", xbinWithFont(standardFont()), xbinWithFont(changed)},
      {"art.adf", artworx(egaPalette(), standardFont(), author_test::rows(1, 'F', 0x1E)),
       artworx(egaPalette(), changed, author_test::rows(1, 'F', 0x1E))},
      {"art.idf", iceDrawHeader(79, 0) + Bytes{'F', 0x1E} + standardFont() + idfTail,
       iceDrawHeader(79, 0) + Bytes{'F', 0x1E} + changed + idfTail},
  };
  for (const auto& c : cases) {
    author_test::Scratch dir;
    dir.write(c.file, c.standard);
    auto run = author_test::screenbook({"pack", "-o", "OUT.EXE", c.file}, dir.path());
    EXPECT_EQ(run.status, 0) << c.file << ": " << run.err;
    // Packing must not mention the font at all when it is the VGA's, neither as a problem nor as a
    // note.
    EXPECT_EQ(run.err.find("font"), std::string::npos) << c.file << ": " << run.err;
    const auto standardBook = author_test::readAll(dir / "OUT.EXE");
    EXPECT_TRUE(author::readContainer(standardBook).facts.empty())
        << c.file << ": a book without facts, as before";
    // The source is overwritten under the same name, while the second book goes to OWN.EXE so that
    // the first result is not mistaken for it.
    dir.write(c.file, c.own);
    run = author_test::screenbook({"pack", "-o", "OWN.EXE", c.file}, dir.path());
    EXPECT_EQ(run.status, 0) << c.file << ": " << run.err;
    const auto ownBook = author_test::readAll(dir / "OWN.EXE");
    const auto container = author::readContainer(ownBook);
    // Guards facts[0]. There is one page, so one set of facts, and its font must be the changed
    // one down to the last byte.
    ASSERT_EQ(container.facts.size(), 1u) << c.file;
    ASSERT_TRUE(container.facts[0].font) << c.file;
    EXPECT_EQ(container.facts[0].font->glyphs, changed) << c.file;
  }
}

TEST(FormatTable, EveryLookUpFindsWhatItsRowSays) {
  // Names, endings (in any case), SAUCE types and signatures each lead back to their row's
  // format, and the list users see names every format.
  const std::string listed = author::knownFormatNames();
  // Walks the table itself and not a list kept here, so a format added to the table is tested
  // without touching this loop.
  for (const author::FormatRow& row : author::formatTable()) {
    const std::string name(row.name);
    EXPECT_EQ(author::formatFromName(name), row.format) << name;
    EXPECT_EQ(author::formatName(row.format), row.name);
    EXPECT_NE(listed.find(name), std::string::npos) << listed;
    for (const std::string_view ending : row.endings) {
      std::string upper = "PIECE" + std::string(ending);
      // toupper is defined for values of unsigned char; passing a negative char would be
      // undefined, hence the cast before the call.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      EXPECT_EQ(author::formatFromFileName(upper), row.format) << upper;
    }
    for (const author::SauceType& type : row.sauceTypes) {
      author::Sauce sauce;
      sauce.dataType = type.dataType;
      // A row without a file type stands for any file type of its data type; 0 is tried in its
      // place.
      sauce.fileType = type.fileType.value_or(0);
      EXPECT_EQ(author::formatFromSauce(sauce), row.format) << name;
    }
    for (const std::string_view signature : row.signatures) {
      const Bytes start(signature.begin(), signature.end());
      // The name ends in .bin on purpose: the signature must win over an ending that points to
      // another format.
      EXPECT_EQ(author::detectFormat("piece.bin", start), row.format) << name;
    }
    EXPECT_NE(row.read, nullptr) << name;
  }
}

// Runs the pack command on the same two files with and without options, and looks at the exit
// status, the message and the bytes written.
TEST(PackFormats, UnknownContentIsRefusedAndFormatAndEncodingOverride) {
  author_test::Scratch dir;
  dir.write("blob", Bytes{1, 2, 3, 4});
  // E2h 95h 94h is one character in UTF-8, U+2554, and three in code page 437. The escape sequence
  // after it sets the foreground to red 255, green 128, blue 64, which is not among the VGA's 16
  // colours.
  dir.write("u.ans", bytes("\xe2\x95\x94\x1b[38;2;255;128;64mab\r\n"));
  auto run = author_test::screenbook({"pack", "-o", "out.exe", "blob"}, dir.path());
  // Status 1 is for a source that cannot be used; a wrong option value gives 2 further down.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("blob: not a format screenbook reads (bin, ans, xb, txt, page, pcb, avt, "
                         "adf, idf or tnd)"),
            std::string::npos)
      << run.err;
  // A refused source must not leave a book behind, not even a partial one.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.exe"));

  // The same four bytes pass once the format is named, since nothing is left to be recognised.
  run = author_test::screenbook({"pack", "--format", "ans", "-o", "out.exe", "blob"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;

  run = author_test::screenbook({"pack", "-o", "out.exe", "u.ans"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("colours"), std::string::npos) << "the page gets its colour" << run.err;
  const auto utf8Book = author_test::readAll(dir / "out.exe");
  const auto utf8Container = author::readContainer(utf8Book);
  ASSERT_EQ(utf8Container.facts.size(), 1u);
  ASSERT_TRUE(utf8Container.facts[0].palette);
  const auto& colours = *utf8Container.facts[0].palette;
  // Row data starts at 12228. The box character is the first cell, so a is the second, with its
  // character at + 2 and its attribute at + 3. The low four bits are the foreground, the number of
  // the colour to look up in the page's palette.
  const std::size_t foreground = utf8Book[12228 + 3] & 15u;  // of 'a'
  // Three bytes a colour with 8 bits for each gun: the exact values of the escape sequence must
  // arrive, not the nearest VGA colour.
  EXPECT_EQ(colours[3 * foreground], 255);
  EXPECT_EQ(colours[3 * foreground + 1], 128);
  EXPECT_EQ(colours[3 * foreground + 2], 64);
  ASSERT_GT(utf8Book.size(), 12228u);
  EXPECT_EQ(utf8Book[12228], 0xC9) << "U+2554 read through the code page";

  run = author_test::screenbook({"pack", "--encoding", "cp437", "-o", "out.exe", "u.ans"},
                                dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  const auto cp437Book = author_test::readAll(dir / "out.exe");
  ASSERT_GT(cp437Book.size(), 12232u);
  // Read as code page 437 the three bytes are three cells, so E2h is the first character and 95h,
  // two bytes on, the second. With UTF-8 the same place held C9h.
  EXPECT_EQ(cp437Book[12228], 0xE2);
  EXPECT_EQ(cp437Book[12230], 0x95);

  run = author_test::screenbook({"pack", "--encoding", "latin1", "-o", "out.exe", "u.ans"},
                                dir.path());
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--encoding takes cp437 or utf-8"), std::string::npos) << run.err;
}

}  // namespace

namespace {

// A record's every field as `info` shows it: the text fields decoded as code page 437.
TEST(Sauce, EveryFieldInWords) {
  // The text is given as code page 437 bytes and expected back as UTF-8: C9h CDh become the double
  // box lines and 01h the smiling face. The empty second comment must survive between the other
  // two, or the line count would no longer match.
  author_test::SauceFields fields;
  fields.title = "\xC9\xCD Sunrise \x01";
  fields.author = "artist";
  fields.group = "group";
  fields.date = "19960704";
  fields.tInfo1 = 80;
  fields.tInfo2 = 40;
  fields.flags = 0x01 | 0x04 | 0x10;  // iCE, 9-pixel letters, square pixels
  fields.comments = {"first \xB0\xB1\xB2", "", "third"};
  auto file = author_test::withSauce(bytes("x"), fields);
  const std::string font = "IBM VGA";
  // The font name is the last field of the record, 22 bytes long, and the record ends the file.
  // Writing at end - 22 therefore fills that field; 7 characters are replaced and the rest of it
  // stays.
  std::copy(font.begin(), font.end(), file.end() - 22);
  const auto split = author::splitSauce(file);
  ASSERT_TRUE(split.sauce);
  const author::Sauce& s = *split.sauce;
  EXPECT_EQ(s.version, "00");
  EXPECT_EQ(s.title, "╔═ Sunrise ☺");
  EXPECT_EQ(s.author, "artist");
  EXPECT_EQ(s.group, "group");
  EXPECT_EQ(s.dateText(), "1996-07-04");
  EXPECT_EQ(s.dataTypeName(), "Character");
  EXPECT_EQ(s.fileTypeName(), "ANSi");
  // The size in the record is that of the content in front of it, here the single x.
  EXPECT_EQ(s.fileSize, 1u);
  EXPECT_TRUE(s.hasTextFlags());
  EXPECT_TRUE(s.brightBackgrounds());
  EXPECT_EQ(s.letterSpacing(), "9 pixels");
  EXPECT_EQ(s.aspectRatio(), "square pixels");
  EXPECT_EQ(s.fontName, "IBM VGA");
  EXPECT_EQ(s.typeInfo(), (std::vector<std::pair<std::string, int>>{{"width", 80}, {"lines", 40}}));
  EXPECT_EQ(s.comments, (std::vector<std::string>{"first ░▒▓", "", "third"}));
  EXPECT_EQ(s.commentLinesDeclared, 3u);
}

TEST(Sauce, TypesFlagsAndDatesInWords) {
  // One record and the words each of its fields must turn into.
  struct Case {
    uint8_t dataType, fileType, flags;
    std::string date;
    std::string dataName, fileName, spacing, aspect, dateText;
  };
  // Bits 1 and 2 of the flags are the letter spacing and bits 3 and 4 the aspect ratio: 02h is 8
  // pixels, 08h stretched, and both bits set, as in 06h and 18h, is invalid. A date gets its
  // dashes when it has 8 digits; the one with 7 is shown as it stands. For binary text the file
  // type 40 is doubled to 80 columns. XBin has no file types, so its name is empty and not
  // unknown.
  const std::vector<Case> cases = {
      {1, 4, 0x02, "20261231", "Character", "PCBoard", "8 pixels", "not given", "2026-12-31"},
      {1, 5, 0x08, "2026123", "Character", "Avatar", "not given",
       "stretched (for a legacy screen's tall pixels)", "2026123"},
      {1, 8, 0x06 | 0x18, "", "Character", "TundraDraw", "invalid (11)", "invalid (11)", ""},
      {1, 9, 0, "", "Character", "unknown (9)", "not given", "not given", ""},
      {5, 40, 0, "", "BinaryText", "80 columns", "not given", "not given", ""},
      {6, 0, 0, "", "XBin", "", "not given", "not given", ""},
      {2, 10, 0, "", "Bitmap", "PNG", "not given", "not given", ""},
      {4, 18, 0, "", "Audio", "SMP16", "not given", "not given", ""},
      {7, 0, 0, "", "Archive", "ZIP", "not given", "not given", ""},
      {9, 1, 0, "", "unknown (9)", "unknown (1)", "not given", "not given", ""},
  };
  for (const auto& c : cases) {
    author_test::SauceFields fields;
    fields.dataType = c.dataType;
    fields.fileType = c.fileType;
    fields.flags = c.flags;
    fields.date = c.date;
    const auto sauce = author::splitSauce(author_test::withSauce(bytes("x"), fields)).sauce;
    ASSERT_TRUE(sauce) << c.dataName;
    EXPECT_EQ(sauce->dataTypeName(), c.dataName);
    EXPECT_EQ(sauce->fileTypeName(), c.fileName) << c.dataName;
    EXPECT_EQ(sauce->letterSpacing(), c.spacing) << c.fileName;
    EXPECT_EQ(sauce->aspectRatio(), c.aspect) << c.fileName;
    EXPECT_EQ(sauce->dateText(), c.dateText) << c.fileName;
  }
}

}  // namespace

namespace {

// Parses a book file, writes it and parses the result, so reader and writer must agree on the
// format and encoding words.
TEST(BookFileFormats, TheNewFormatsAndTheEncodingRoundTrip) {
  // Page b is called .txt but is given format tnd: the word in the book file must be kept,
  // whatever the name suggests.
  const std::string text =
      "screenbook book\n"
      "page a.pcb format pcb\n"
      "page b.txt format tnd encoding utf-8\n"
      "page c.ans encoding cp437\n";
  const author::BookFile book = author::parseBookFile(text, "book.txt");
  ASSERT_EQ(book.pages.size(), 3u);
  EXPECT_EQ(book.pages[0].format, author::Format::PCBoard);
  EXPECT_EQ(book.pages[1].format, author::Format::TundraDraw);
  EXPECT_EQ(book.pages[1].import.encoding, author::Encoding::Utf8);
  EXPECT_EQ(book.pages[2].import.encoding, author::Encoding::Cp437);
  // The written text is not compared, so its layout may differ from the input as long as it means
  // the same.
  const author::BookFile again = author::parseBookFile(author::writeBookFile(book), "again.txt");
  ASSERT_EQ(again.pages.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(again.pages[i].format, book.pages[i].format) << i;
    EXPECT_EQ(again.pages[i].import.encoding, book.pages[i].import.encoding) << i;
  }
  // latin1 is not one of the encodings, and an unknown word must stop the parse instead of being
  // passed over.
  EXPECT_THROW(author::parseBookFile("screenbook book\npage a encoding latin1\n", "b"),
               author::PackError);
  try {
    author::parseBookFile("screenbook book\npage a format gif\n", "b");
    ADD_FAILURE() << "format gif accepted";
  } catch (const author::PackError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("is not bin, ans, xb, txt, page, pcb, avt, adf, idf "
                        "or tnd"),
              std::string::npos)
        << error.what();
  }
}

}  // namespace

namespace {

// decodeUtf8 reads one character at the given position. On success it moves the position past the
// bytes used; on failure it returns nothing and leaves the position where it was, so the caller
// decides how to go on.
TEST(DecodeUtf8, TakesWhatIsUtf8AndNothingElse) {
  struct Case {
    const char* name;
    Bytes input;
    std::optional<char32_t> decoded;
    std::size_t length;  // bytes taken
  };
  // E2h 95h 94h gives 2, 15h and 14h as its parts, joined 2554h. F4h 90h would be 110000h, one
  // past the last code point. C0h AFh spells 2Fh, a slash, in two bytes where one is enough, and
  // such long forms must be refused. EDh A0h 80h and EDh BFh BFh are D800h and DFFFh, the first
  // and last surrogates. In E2h 41h 41h the length is right but the second byte is no
  // continuation.
  const std::vector<Case> cases = {
      {"ASCII", {'A'}, U'A', 1},
      {"two bytes", {0xC3, 0xA9}, U'é', 2},
      {"three bytes", {0xE2, 0x95, 0x94}, U'╔', 3},
      {"four bytes", {0xF0, 0x9F, 0x98, 0x80}, char32_t{0x1F600}, 4},
      {"the last code point", {0xF4, 0x8F, 0xBF, 0xBF}, char32_t{0x10FFFF}, 4},
      {"past the last code point", {0xF4, 0x90, 0x80, 0x80}, std::nullopt, 0},
      {"overlong slash", {0xC0, 0xAF}, std::nullopt, 0},
      {"overlong three bytes", {0xE0, 0x80, 0xAF}, std::nullopt, 0},
      {"overlong four bytes", {0xF0, 0x80, 0x80, 0xAF}, std::nullopt, 0},
      {"a surrogate", {0xED, 0xA0, 0x80}, std::nullopt, 0},
      {"the last surrogate", {0xED, 0xBF, 0xBF}, std::nullopt, 0},
      {"a stray continuation", {0x80}, std::nullopt, 0},
      {"cut short", {0xE2, 0x95}, std::nullopt, 0},
      {"not continued", {0xE2, 0x41, 0x41}, std::nullopt, 0},
      {"FFh", {0xFF}, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // Starts at 0 anew for each case, so that its value afterwards is the number of bytes taken.
    std::size_t at = 0;
    EXPECT_EQ(textmode::decodeUtf8(c.input, at), c.decoded) << c.name;
    EXPECT_EQ(at, c.length) << c.name;
  }
  std::string out;
  // The way back, with one character each of 1, 2, 3 and 4 bytes, appended to the same string: 10
  // bytes in all.
  for (char32_t c : {U'A', U'é', U'╔', char32_t{0x1F600}}) textmode::appendUtf8(out, c);
  EXPECT_EQ(out, "Aé╔\xF0\x9F\x98\x80");
}

}  // namespace
