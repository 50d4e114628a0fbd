// ANSI art into cells: a table of input bytes against the cells they must give.
#include <gtest/gtest.h>

#include "author/art.h"
#include "helpers.h"
#include "sauce.h"

namespace {

// Feeds ANSI byte strings to author::importAnsi and checks the art it returns: rows, cells, the
// bright background flag, problems and the SAUCE record. Cells lie row after row, two bytes each,
// the character and then its attribute, so every test finds a cell at (row * width + column) * 2.
// The table test covers single sequences at width 80 with default options; the tests after it
// cover what needs options, a SAUCE record or a look at the problem list. Each test builds its own
// input and shares no state with the others.
struct Cell {
  int row, column;  // from 0
  char character;
  // The low four bits are the foreground, bits 4 to 6 the background, and bit 7 is blink or a
  // bright background. Colours are in VGA order, where blue is 1 and red 4, while ANSI has red 1
  // and blue 4: ESC[44;33m gives 0x16, blue behind brown. Bold adds 8 to the foreground, so 1;31
  // gives 0x0C.
  uint8_t attribute;
};

// The row count must match exactly, but only the listed cells are compared, so a case has to list
// a blank cell to prove that nothing was drawn there.
struct AnsiCase {
  const char* name;
  // Built from a literal, the string ends at the first zero byte, so a case written that way
  // cannot hold one. A literal is split where a hex escape is followed by a character that is also
  // a hex digit: "\x1a" "CD" in one piece would be read as a single escape.
  std::string input;
  std::size_t rows;
  std::vector<Cell> cells;
  // A case that leaves this out still checks that the flag stays off. It tells whether bit 7 means
  // a bright background: 0x87 with false is blinking gray, 0x97 with true is gray on bright blue.
  bool brightBackgrounds = false;
};

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

TEST(ImportAnsi, GivesTheCellsOfEachCase) {
  // Escape sequences count rows and columns from 1 and the expected cells from 0, so ESC[3;10H
  // puts X at {2, 9}. Palette numbers 0 to 15 are in ANSI order too: 48;5;12 is 4 + 8, bright
  // blue, which becomes 9 in the high bits, 0x97. Number 196 is pure red (255,0,0), 85 away from
  // dark red (170,0,0) in one channel but from bright red (255,85,85) in two, hence 0x04.
  const std::vector<AnsiCase> cases = {
      {"plain text", "AB", 1, {{0, 0, 'A', 0x07}, {0, 1, 'B', 0x07}, {0, 2, ' ', 0x07}}},
      {"CR LF", "A\r\nB", 2, {{0, 0, 'A', 0x07}, {1, 0, 'B', 0x07}}},
      {"LF alone goes to column 1 too", "AB\nC", 2, {{1, 0, 'C', 0x07}, {1, 1, ' ', 0x07}}},
      {"CR alone overwrites", "AB\rC", 1, {{0, 0, 'C', 0x07}, {0, 1, 'B', 0x07}}},
      {"tab to column 9", "\tX", 1, {{0, 8, 'X', 0x07}}},
      {"cursor forward", "\x1b[5CX", 1, {{0, 5, 'X', 0x07}, {0, 0, ' ', 0x07}}},
      {"cursor forward, no count", "\x1b[CX", 1, {{0, 1, 'X', 0x07}}},
      {"cursor forward stops at column 80", "\x1b[200CX", 1, {{0, 79, 'X', 0x07}}},
      {"cursor back", "ABC\x1b[2DX", 1, {{0, 1, 'X', 0x07}, {0, 2, 'C', 0x07}}},
      {"cursor down", "A\x1b[2BX", 3, {{2, 1, 'X', 0x07}}},
      {"cursor up stops at row 1", "\x1b[5AX", 1, {{0, 0, 'X', 0x07}}},
      {"cursor up over drawn rows", "A\r\nB\x1b[AX", 2, {{0, 1, 'X', 0x07}, {1, 0, 'B', 0x07}}},
      {"cursor position", "\x1b[3;10HX", 3, {{2, 9, 'X', 0x07}}},
      {"cursor position with f", "\x1b[2;2fX", 2, {{1, 1, 'X', 0x07}}},
      {"cursor home", "AB\x1b[HX", 1, {{0, 0, 'X', 0x07}}},
      {"column absolute", "\x1b[10GX", 1, {{0, 9, 'X', 0x07}}},
      {"save and restore", "AB\x1b[sCD\x1b[uX", 1, {{0, 2, 'X', 0x07}, {0, 3, 'D', 0x07}}},
      {"bold red", "\x1b[1;31mR", 1, {{0, 0, 'R', 0x0C}}},
      {"brown on blue", "\x1b[44;33mY", 1, {{0, 0, 'Y', 0x16}}},
      {"bold brown is yellow", "\x1b[1;33mY", 1, {{0, 0, 'Y', 0x0E}}},
      {"colour order swaps blue and red", "\x1b[34;41mb", 1, {{0, 0, 'b', 0x41}}},
      {"cyan on magenta", "\x1b[36;45mc", 1, {{0, 0, 'c', 0x53}}},
      {"reset",
       "\x1b[1;31mA\x1b[0mB\x1b[32m\x1b[mC",
       1,
       {{0, 0, 'A', 0x0C}, {0, 1, 'B', 0x07}, {0, 2, 'C', 0x07}}},
      {"bold off keeps the colour",
       "\x1b[1;32mA\x1b[22mB",
       1,
       {{0, 0, 'A', 0x0A}, {0, 1, 'B', 0x02}}},
      {"blink is bit 7", "\x1b[5;37;40mZ", 1, {{0, 0, 'Z', 0x87}}},
      {"blink off", "\x1b[5mA\x1b[25mB", 1, {{0, 0, 'A', 0x87}, {0, 1, 'B', 0x07}}},
      {"inverse", "\x1b[7mA", 1, {{0, 0, 'A', 0x70}}},
      {"bright foreground codes", "\x1b[92mA", 1, {{0, 0, 'A', 0x0A}}},
      {"bright background codes are iCE", "\x1b[104mZ", 1, {{0, 0, 'Z', 0x97}}, true},
      {"iCE switched on by ?33h", "\x1b[?33h\x1b[5;44mZ", 1, {{0, 0, 'Z', 0x97}}, true},
      {"wrap at column 80", repeat('a', 80) + "b", 2, {{0, 79, 'a', 0x07}, {1, 0, 'b', 0x07}}},
      // The wrap after a full row waits for what follows, as terminals wrap: a line end takes
      // its place, a character or a cursor move makes it.
      {"a full row and CR LF leave no blank row",
       repeat('a', 80) + "\r\nb",
       2,
       {{0, 79, 'a', 0x07}, {1, 0, 'b', 0x07}}},
      {"a full row and LF leave no blank row", repeat('a', 80) + "\nb", 2, {{1, 0, 'b', 0x07}}},
      {"full rows and CR LF, row after row",
       repeat('a', 80) + "\r\n" + repeat('c', 80) + "\r\n" + "d",
       3,
       {{1, 0, 'c', 0x07}, {1, 79, 'c', 0x07}, {2, 0, 'd', 0x07}}},
      {"a full row and CR, then text, goes on the next row",
       repeat('a', 80) + "\rb",
       2,
       {{0, 0, 'a', 0x07}, {1, 0, 'b', 0x07}}},
      {"a full row and a cursor move start from the next row",
       repeat('a', 80) + "\x1b[2Cb",
       2,
       {{1, 0, ' ', 0x07}, {1, 2, 'b', 0x07}}},
      {"erase to the end of the row",
       "ABCDE\x1b[3D\x1b[K",
       1,
       {{0, 1, 'B', 0x07}, {0, 2, ' ', 0x07}, {0, 4, ' ', 0x07}}},
      {"erase in the current colours",
       "ABC\r\x1b[44m\x1b[K",
       1,
       {{0, 0, ' ', 0x17}, {0, 79, ' ', 0x17}}},
      {"erase to the start of the row",
       "ABCDE\x1b[2D\x1b[1K",
       1,
       {{0, 0, ' ', 0x07}, {0, 3, ' ', 0x07}, {0, 4, 'E', 0x07}}},
      {"erase the whole row", "ABC\x1b[2K", 1, {{0, 0, ' ', 0x07}, {0, 2, ' ', 0x07}}},
      {"erase the screen and go home",
       "ABC\r\nDEF\x1b[2JX",
       2,
       {{0, 0, 'X', 0x07}, {0, 1, ' ', 0x07}, {1, 0, ' ', 0x07}}},
      {"erase below",
       "ABC\r\nDEF\x1b[1;2H\x1b[J",
       2,
       {{0, 0, 'A', 0x07}, {0, 1, ' ', 0x07}, {1, 0, ' ', 0x07}}},
      {"1Ah ends the file",
       "AB\x1a"
       "CD",
       1,
       {{0, 1, 'B', 0x07}, {0, 2, ' ', 0x07}}},
      {"sequences it does not keep change nothing",
       "\x1b[?7h\x1b[1;2;3tA\x1b[6n",
       1,
       {{0, 0, 'A', 0x07}, {0, 1, ' ', 0x07}}},
      {"CP437 bytes are kept", "\xC9\xCD\xBB", 1, {{0, 0, '\xC9', 0x07}, {0, 2, '\xBB', 0x07}}},
      {"many parameters",
       "\x1b[0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;1;31mR",
       1,
       {{0, 0, 'R', 0x07}}},
      {"256 colours: one of the 16", "\x1b[38;5;9mR", 1, {{0, 0, 'R', 0x0C}}},
      {"256 colours: the 5 does not blink", "\x1b[38;5;2mG", 1, {{0, 0, 'G', 0x02}}},
      {"256 colours: background in ANSI order", "\x1b[48;5;4mB", 1, {{0, 0, 'B', 0x17}}},
      {"256 colours: the cube's red is nearest the dark red",
       "\x1b[38;5;196mR",
       1,
       {{0, 0, 'R', 0x04}}},
      {"256 colours: a gray", "\x1b[38;5;250mg", 1, {{0, 0, 'g', 0x07}}},
      {"256 colours: a code after it is read", "\x1b[38;5;1;1mR", 1, {{0, 0, 'R', 0x0C}}},
      {"256 colours: a bright background is iCE", "\x1b[48;5;12mZ", 1, {{0, 0, 'Z', 0x97}}, true},
      {"24-bit foreground", "\x1b[38;2;255;255;85mY", 1, {{0, 0, 'Y', 0x0E}}},
      {"24-bit background", "\x1b[48;2;0;0;170mB", 1, {{0, 0, 'B', 0x17}}},
      {"24-bit with colons", "\x1b[38:2:0:170:0mG", 1, {{0, 0, 'G', 0x02}}},
      {"OSC ended by BEL is skipped",
       "\x1b]0;a title\x07"
       "A",
       1,
       {{0, 0, 'A', 0x07}, {0, 1, ' ', 0x07}}},
      {"OSC ended by ESC \\ is skipped",
       "\x1b]8;;http://example.org/\x1b\\A",
       1,
       {{0, 0, 'A', 0x07}, {0, 1, ' ', 0x07}}},
      {"DCS is skipped",
       "\x1bPq#0;2;0;0;0#0!10~\x1b\\A",
       1,
       {{0, 0, 'A', 0x07}, {0, 1, ' ', 0x07}}},
      {"APC, PM and SOS are skipped",
       "\x1b_Gf=24\x1b\\\x1b^pm\x1b\\\x1bXsos\x1b\\A",
       1,
       {{0, 0, 'A', 0x07}, {0, 1, ' ', 0x07}}},
      {"a character set escape is skipped",
       "\x1b(BA\x1b)0B",
       1,
       {{0, 0, 'A', 0x07}, {0, 1, 'B', 0x07}, {0, 2, ' ', 0x07}}},
      {"ESC 7 and ESC 8 save and restore",
       "AB\x1b"
       "7CD\x1b"
       "8X",
       1,
       {{0, 2, 'X', 0x07}, {0, 3, 'D', 0x07}}},
      {"?33l after ?33h: bit 7 blinks again", "\x1b[?33h\x1b[?33l\x1b[5mZ", 1, {{0, 0, 'Z', 0x87}}},
      {"?33h drawn with, ?33l at the end",
       "\x1b[?33h\x1b[5;44mZ\x1b[?33l",
       1,
       {{0, 0, 'Z', 0x97}},
       true},
      {"UTF-8 box drawing and blocks",
       "\xe2\x95\x94\xe2\x95\x90\xe2\x96\x88"
       "A",
       1,
       {{0, 0, '\xC9', 0x07}, {0, 1, '\xCD', 0x07}, {0, 2, '\xDB', 0x07}, {0, 3, 'A', 0x07}}},
  };
  // All cases run inside one test, so each message carries the case's name. A failed ASSERT leaves
  // the whole test and the later cases do not run; a failed EXPECT goes on.
  for (const auto& test : cases) {
    const auto art = author::importAnsi(author_test::bytes(test.input));
    // Must hold before the cells are looked up, since the offset below is worked out with a width
    // of 80.
    ASSERT_EQ(art.width, 80) << test.name;
    EXPECT_EQ(art.rows(), test.rows) << test.name;
    EXPECT_EQ(art.brightBackgrounds, test.brightBackgrounds) << test.name;
    for (const auto& cell : test.cells) {
      // Row 2, column 9 gives (160 + 9) * 2 = 338 for the character and 339 for its attribute.
      const auto at = static_cast<std::size_t>((cell.row * 80 + cell.column) * 2);
      // The vector's [] does not check its range, so a case that yields too few rows has to stop
      // here; at + 1 covers both bytes of the cell.
      ASSERT_LT(at + 1, art.cells.size()) << test.name;
      // Where char is signed, '\xC9' is -55 and would not equal the stored 0xC9 without the cast.
      EXPECT_EQ(art.cells[at], static_cast<uint8_t>(cell.character))
          << test.name << " at row " << cell.row + 1 << " column " << cell.column + 1;
      EXPECT_EQ(art.cells[at + 1], cell.attribute)
          << test.name << " at row " << cell.row + 1 << " column " << cell.column + 1;
    }
  }
}

TEST(ImportAnsi, CharactersOutsideCodePage437AreNamedByLineAndColumn) {
  const auto art =
      author::importAnsi(author_test::bytes("ok\r\n\x1b[1mab\xe2\x98\x83"
                                            "c\xe2\x98\x83"));
  ASSERT_EQ(art.rows(), 2u);
  // Second row, third cell: 160 bytes for the first row, then two cells of two bytes. The
  // character's three UTF-8 bytes take one cell, so 'c' follows directly at 160 + 6.
  EXPECT_EQ(art.cells[160 + 4], '?');
  EXPECT_EQ(art.cells[160 + 6], 'c');
  ASSERT_FALSE(art.problems.empty());
  EXPECT_EQ(art.problems[0].kind, author::ProblemKind::Unmappable);
  // The column counts the line's input, not its cells: ESC[1m takes columns 1 to 4, 'a' is 5, 'b'
  // 6 and the character 7, though it is drawn in the third cell.
  EXPECT_EQ(art.problems[0].place, "line 2, column 7");
  // The same character comes twice on the line; the second is folded into this problem as "1
  // more", and the place stays that of the first.
  EXPECT_EQ(art.problems[0].text,
            "a character (U+2603) that code page 437 has not (and 1 more); shown as '?'");
}

TEST(ImportAnsi, TheEncodingCanBeGiven) {
  // Left to the importer these three bytes are one box drawing character, as the table's UTF-8
  // case shows; read as code page 437 they are three cells, at offsets 0, 2 and 4.
  const auto utf8 = author_test::bytes("\xe2\x95\x94");
  author::ImportOptions cp437;
  cp437.encoding = author::Encoding::Cp437;
  const auto asBytes = author::importAnsi(utf8, cp437);
  EXPECT_EQ(asBytes.cells[0], 0xE2);
  EXPECT_EQ(asBytes.cells[2], 0x95);
  EXPECT_EQ(asBytes.cells[4], 0x94);

  author::ImportOptions forced;
  forced.encoding = author::Encoding::Utf8;
  // C9 opens a two-byte UTF-8 sequence, but 'B' cannot continue it. Only C9 turns into '?', and
  // 'B' is still read as a character of its own.
  const auto art = author::importAnsi(author_test::bytes("A\xC9"
                                                         "B"),
                                      forced);
  EXPECT_EQ(art.cells[2], '?');
  EXPECT_EQ(art.cells[4], 'B');
  ASSERT_EQ(art.problems.size(), 1u);
  EXPECT_EQ(art.problems[0].kind, author::ProblemKind::Unmappable);
  EXPECT_EQ(art.problems[0].place, "line 1, column 2");
  EXPECT_EQ(author::importAnsi(author_test::bytes("A\xC9"
                                                  "B"))
                .cells[2],
            0xC9)
      << "bytes that are not UTF-8 are code page 437 unless told";
}

TEST(ImportAnsi, CellsInOtherColoursAreCountedWhereTheyTakeTheNearest) {
  author::ImportOptions nearest;
  // With own colours off the art must carry no palette, and each colour is mapped to one of the
  // 16.
  nearest.ownColours = false;
  // Four of the five cells count: 'a' and 'b' for their 24-bit foreground, 'd' for background 17,
  // and 'e' because that background is still set, although its foreground 9 is one of the 16. 'c'
  // comes after a reset and does not count.
  const auto art = author::importAnsi(
      author_test::bytes("\x1b[38;2;255;128;64mab\x1b[0mc\x1b[48;5;17md\x1b[38;5;9me"), nearest);
  EXPECT_FALSE(art.palette);
  // The attribute of 'a': (255,128,64) lies nearest to bright red (255,85,85), which is 0x0C.
  EXPECT_EQ(art.cells[1], 0x0C);
  ASSERT_EQ(art.problems.size(), 1u);
  EXPECT_EQ(art.problems[0].kind, author::ProblemKind::Colours);
  EXPECT_EQ(art.problems[0].text,
            "4 cells in colours outside the VGA's 16, drawn in the nearest of them");
}

TEST(ImportAnsi, StripsSauceAndTakesItsWidthAndIceFlag) {
  author_test::SauceFields fields;
  fields.title = "Sunrise";
  fields.author = "ansi artist";
  fields.group = "our group";
  // The record's first number is the width and its second the line count, read back below through
  // width() and lines(). Bit 0 of the flags switches on bright backgrounds.
  fields.tInfo1 = 40;
  fields.tInfo2 = 2;
  fields.flags = 1;
  fields.comments = {"first comment", "second comment"};
  const auto file = author_test::withSauce(author_test::bytes(std::string(41, 'x')), fields);
  const auto art = author::importAnsi(file);
  EXPECT_EQ(art.width, 40);
  EXPECT_EQ(art.rows(), 2u) << "41 characters wrap at the record's width of 40";
  EXPECT_TRUE(art.brightBackgrounds);
  // Steps by two to look at characters only. The second row holds one 'x' and 39 blanks, so any
  // other character would come from the record or its comments.
  for (std::size_t i = 0; i < art.cells.size(); i += 2)
    EXPECT_TRUE(art.cells[i] == 'x' || art.cells[i] == ' ')
        << "SAUCE bytes shown at cell " << i / 2;
  ASSERT_TRUE(art.sauce);
  EXPECT_EQ(art.sauce->title, "Sunrise");
  EXPECT_EQ(art.sauce->author, "ansi artist");
  EXPECT_EQ(art.sauce->group, "our group");
  EXPECT_EQ(art.sauce->date, "20261231");
  EXPECT_EQ(art.sauce->width(), 40);
  EXPECT_EQ(art.sauce->lines(), 2);
  EXPECT_EQ(art.sauce->comments, (std::vector<std::string>{"first comment", "second comment"}));
}

TEST(ImportAnsi, WiderThan80IsSaid) {
  author_test::SauceFields fields;
  fields.tInfo1 = 132;
  const auto art = author::importAnsi(author_test::withSauce(author_test::bytes("A"), fields));
  // The width is kept as the record gives it, not cut to 80; the problem only reports it.
  EXPECT_EQ(art.width, 132);
  ASSERT_EQ(art.problems.size(), 1u);
  EXPECT_EQ(art.problems[0].kind, author::ProblemKind::Wide);
}

TEST(ImportAnsi, CursorMovesPastTheLastRowAreHeldThereAlike) {
  // Four different moves, each aimed past the row limit, must end in the same place with the same
  // report.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"cursor down", "\x1b[99999BX"},
      {"cursor position", "\x1b[70000;1HX"},
      {"next line", "\x1b[99999EX"},
      {"row absolute", "\x1b[70000dX"},
  };
  for (const auto& [name, input] : cases) {
    // 'X' shows where the held move landed; 'Y' shows that text goes on to the next column of that
    // row.
    const auto art = author::importAnsi(author_test::bytes(input + "Y"));
    ASSERT_EQ(art.rows(), static_cast<std::size_t>(author::kImportRowLimit)) << name;
    // The limit counts rows, so the last one starts at (limit - 1) * 160 bytes; the row check
    // above has to pass before this offset is used.
    const std::size_t last = static_cast<std::size_t>(author::kImportRowLimit - 1) * 160;
    EXPECT_EQ(art.cells[last], 'X') << name << ": the text after the move is kept";
    EXPECT_EQ(art.cells[last + 2], 'Y') << name;
    ASSERT_EQ(art.problems.size(), 1u) << name;
    EXPECT_EQ(art.problems[0].kind, author::ProblemKind::Rows) << name;
    EXPECT_NE(art.problems[0].text.find("held at row 65535"), std::string::npos)
        << name << ": " << art.problems[0].text;
  }
}

TEST(ImportAnsi, CutsOffFarRowsInsteadOfGrowingWithoutEnd) {
  // The first move, 65000 down from the top, stays below row 65535, so 'X' is drawn on a row
  // within range; the second aims past it. Only the upper bound on rows is checked here, not the
  // exact count.
  const auto art = author::importAnsi(author_test::bytes("\x1b[65000BX\x1b[99999;1HY"));
  EXPECT_LE(art.rows(), static_cast<std::size_t>(author::kImportRowLimit));
  ASSERT_FALSE(art.problems.empty());
  EXPECT_EQ(art.problems[0].kind, author::ProblemKind::Rows);
}

}  // namespace
