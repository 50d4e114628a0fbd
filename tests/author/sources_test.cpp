// XBin, binary text, plain text, SAUCE and the .page format into cells.
#include <gtest/gtest.h>

#include "author/art.h"
#include "helpers.h"
#include "sauce.h"

namespace {

using author_test::bytes;

// Feeds small handmade files to the importers and checks the cells, sizes, fonts, palettes and
// problems they give; splitSauce and detectFormat are checked the same way. The XBin tests share
// helpers that write the header, make a sample picture and compress it, so that two encodings of
// one picture can be compared. A cell is a character byte and then an attribute byte, row after
// row, so in 80 columns cell x of row y starts at (y * 80 + x) * 2. Broken input must throw
// ImportError, while merely doubtful input is imported with an entry in problems.
std::vector<uint8_t> xbinHeader(uint16_t width, uint16_t height, uint8_t flags,
                                uint8_t fontHeight = 16) {
  return {'X',
          'B',
          'I',
          'N',
          0x1A,
          static_cast<uint8_t>(width),
          static_cast<uint8_t>(width >> 8),
          static_cast<uint8_t>(height),
          static_cast<uint8_t>(height >> 8),
          fontHeight,
          flags};
}

// Cells with runs of every kind: repeated pairs, a repeated character in changing colours, a
// repeated colour under changing characters, and cells with nothing repeated.
std::vector<uint8_t> sampleCells(int width, int height) {
  std::vector<uint8_t> cells;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      // Quarters of the row: at width 80, columns 0 to 19 are part 0, 20 to 39 part 1, and so on.
      const int part = x * 4 / width;
      uint8_t c = 'a', a = 0x1F;
      if (part == 1) c = 0xDB, a = static_cast<uint8_t>(x + y);
      if (part == 2) c = static_cast<uint8_t>('A' + x % 26), a = 0x4E;
      // From one column to the next the character moves by 7 and the attribute by 3, so neighbours
      // share neither.
      if (part == 3) c = static_cast<uint8_t>(x * 7 + y), a = static_cast<uint8_t>(x * 3 + y);
      cells.push_back(c);
      cells.push_back(a);
    }
  return cells;
}

// The XBin compression, row by row, choosing the run type from the first two cells.
std::vector<uint8_t> compress(const std::vector<uint8_t>& cells, std::size_t width) {
  std::vector<uint8_t> out;
  // A row takes 2 * width bytes. Runs are sought within one row at a time, so none crosses into
  // the next.
  for (std::size_t rowStart = 0; rowStart < cells.size(); rowStart += 2 * width) {
    std::size_t x = 0;
    while (x < width) {
      auto ch = [&](std::size_t i) { return cells[rowStart + 2 * i]; };
      auto at = [&](std::size_t i) { return cells[rowStart + 2 * i + 1]; };
      // The first cell always belongs to the run, so n - 1 below cannot wrap and x moves on in
      // each pass.
      std::size_t n = 1;
      const std::size_t left = width - x;
      // This test must come first: a pair that repeats whole would also pass either of the next
      // two, which spend a byte on each cell. Checking left first keeps x + 1 from reaching into
      // the next row, or past the end of the cells in the last one.
      if (left >= 2 && ch(x) == ch(x + 1) && at(x) == at(x + 1)) {
        while (n < left && n < 64 && ch(x + n) == ch(x) && at(x + n) == at(x)) ++n;
        // The top two bits give the run type and the low six its length less one: 2 cells give
        // 0xC1, and 64, the longest run, give 0xFF.
        out.push_back(static_cast<uint8_t>(0xC0 | (n - 1)));
        out.push_back(ch(x));
        out.push_back(at(x));
      } else if (left >= 2 && ch(x) == ch(x + 1)) {
        while (n < left && n < 64 && ch(x + n) == ch(x)) ++n;
        // The shared character is written once, then an attribute for each cell: 5 cells take 7
        // bytes instead of 10.
        out.push_back(static_cast<uint8_t>(0x40 | (n - 1)));
        out.push_back(ch(x));
        for (std::size_t i = 0; i < n; ++i) out.push_back(at(x + i));
      } else if (left >= 2 && at(x) == at(x + 1)) {
        while (n < left && n < 64 && at(x + n) == at(x)) ++n;
        out.push_back(static_cast<uint8_t>(0x80 | (n - 1)));
        // The shared attribute comes before the characters here, the reverse of the order within a
        // cell.
        out.push_back(at(x));
        for (std::size_t i = 0; i < n; ++i) out.push_back(ch(x + i));
      } else {
        while (n < left && n < 64 && !(ch(x + n) == ch(x + n - 1))) ++n;
        // Type bits of zero mean that nothing is shared, so both bytes of each cell follow. The
        // run stops when a character repeats the one before it: for x, y, y it ends with n = 2,
        // and the second y starts the next run. A repeated attribute alone does not end it.
        out.push_back(static_cast<uint8_t>(n - 1));
        for (std::size_t i = 0; i < n; ++i) out.push_back(ch(x + i)), out.push_back(at(x + i));
      }
      x += n;
    }
  }
  return out;
}

TEST(ImportXBin, CompressedGivesTheSameCellsAsPlain) {
  for (const auto& [width, height] :
       std::vector<std::pair<uint16_t, uint16_t>>{{80, 30}, {160, 3}, {40, 1}}) {
    const auto cells = sampleCells(width, height);
    auto plain = xbinHeader(width, height, 0);
    plain.insert(plain.end(), cells.begin(), cells.end());
    // Flag 0x04 says that the cells are compressed; the rest of the header is the same as in the
    // plain file.
    auto packed = xbinHeader(width, height, 0x04);
    const auto data = compress(cells, width);
    packed.insert(packed.end(), data.begin(), data.end());
    ASSERT_LT(packed.size(), plain.size()) << "the sample exercises compression";
    const auto a = author::importXBin(plain);
    const auto b = author::importXBin(packed);
    EXPECT_EQ(a.cells, cells) << width << "x" << height;
    EXPECT_EQ(b.cells, cells) << width << "x" << height;
    EXPECT_EQ(b.width, width);
    EXPECT_EQ(b.rows(), static_cast<std::size_t>(height));
  }
}

TEST(ImportXBin, KeepsItsOwnFontAndPalette) {
  const auto cells = sampleCells(80, 2);
  struct Case {
    const char* name;
    uint8_t flags;
    std::vector<uint8_t> extra;  // palette and font bytes
    // What the importer should give, which is not always what the file carries: a palette equal to
    // the standard one counts as none of its own.
    bool palette, font;
    bool brightBackgrounds;
  };
  std::vector<uint8_t> standardPalette = {0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42,
                                          42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
                                          21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63,
                                          63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};
  std::vector<uint8_t> ownPalette(48, 9);
  const std::vector<Case> cases = {
      {"nothing of its own", 0x00, {}, false, false, false},
      {"the standard palette", 0x01, standardPalette, false, false, false},
      {"a palette of its own", 0x01, ownPalette, true, false, false},
      {"a font", 0x02, std::vector<uint8_t>(16 * 256, 0x55), false, true, false},
      {"a 512-character font", 0x12, std::vector<uint8_t>(16 * 512, 0x55), false, true, false},
      {"iCE colours", 0x08, {}, false, false, true},
  };
  for (const auto& test : cases) {
    // The order is fixed: header, then palette or font, then cells. With the extra bytes anywhere
    // else the cells would be read from the wrong offset.
    auto file = xbinHeader(80, 2, test.flags);
    file.insert(file.end(), test.extra.begin(), test.extra.end());
    file.insert(file.end(), cells.begin(), cells.end());
    const auto art = author::importXBin(file);
    // The streamed message is evaluated only when the check fails, so problems[0] is not read from
    // an empty list.
    EXPECT_TRUE(art.problems.empty()) << test.name << ": " << art.problems[0].text;
    EXPECT_EQ(art.palette.has_value(), test.palette) << test.name;
    EXPECT_EQ(art.font.has_value(), test.font) << test.name;
    // EXPECT lets the test run on after a mismatch, so the optional must be tested before it is
    // used.
    if (art.palette) {
      // The file's palette values run from 0 to 63, so its 9 becomes 9 * 4 = 36, or 0x24, in eight
      // bits.
      EXPECT_EQ(art.palette->colours[0], (textmode::Rgb{0x24, 0x24, 0x24}));
    }
    if (art.font) {
      EXPECT_EQ(art.font->glyphs, test.extra) << test.name;
      // The & binds before the ?:, so 0x12 gives 512 characters and 0x02 gives 256.
      EXPECT_EQ(art.font->characters, test.flags & 0x10 ? 512 : 256) << test.name;
    }
    EXPECT_EQ(art.brightBackgrounds, test.brightBackgrounds) << test.name;
    EXPECT_EQ(art.cells, cells) << test.name;
  }
}

TEST(ImportXBin, RefusesBrokenFiles) {
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
      {"no header", bytes("XBIN")},
      {"no cells", xbinHeader(0, 5, 0)},
      {"plain cells cut short",
       [] {
         auto f = xbinHeader(80, 2, 0);
         // 100 bytes where 80 * 2 cells need 320.
         f.resize(f.size() + 100);
         return f;
       }()},
      {"compressed cells cut short",
       [] {
         auto f = xbinHeader(80, 2, 4);
         // Promises 64 copies of one pair, but the file ends after the character, before its
         // attribute.
         f.push_back(0xC0 | 63);
         f.push_back('a');
         return f;
       }()},
      {"a run cut short",
       [] {
         auto f = xbinHeader(80, 1, 4);
         // Type 0 with a length of 6, so 12 bytes should follow; there is one.
         f.push_back(0x05);
         f.push_back('a');
         return f;
       }()},
      {"palette cut short",
       [] {
         auto f = xbinHeader(80, 1, 1);
         // 20 of the palette's 48 bytes.
         f.resize(f.size() + 20);
         return f;
       }()},
      {"font cut short",
       [] {
         auto f = xbinHeader(80, 1, 2);
         // 1000 of the 16 * 256 = 4096 bytes that the font needs.
         f.resize(f.size() + 1000);
         return f;
       }()},
  };
  for (const auto& [name, file] : cases)
    EXPECT_THROW(author::importXBin(file), author::ImportError) << name;
}

TEST(ImportBinary, TakesItsWidthFromSauceOrEighty) {
  const auto eighty = author::importBinary(author_test::rows(3));
  EXPECT_EQ(eighty.width, 80);
  EXPECT_EQ(eighty.rows(), 3u);

  author_test::SauceFields fields;
  fields.dataType = 5;
  // With data type 5 this field holds half the width. The 320 bytes of two 80-column rows then
  // make four rows of 40. tInfo1 still says 80, so the width cannot have come from there.
  fields.fileType = 20;  // 40 columns
  fields.flags = 1;
  const auto forty = author::importBinary(author_test::withSauce(author_test::rows(2), fields));
  EXPECT_EQ(forty.width, 40);
  EXPECT_EQ(forty.rows(), 4u);
  EXPECT_TRUE(forty.brightBackgrounds);
  EXPECT_TRUE(forty.problems.empty());

  fields.fileType = 80;  // 160 columns
  const auto wide = author::importBinary(author_test::withSauce(author_test::rows(2), fields));
  EXPECT_EQ(wide.width, 160);
  // More than 80 columns is no error: the piece keeps its width and gets a note.
  ASSERT_EQ(wide.problems.size(), 1u);
  EXPECT_EQ(wide.problems[0].kind, author::ProblemKind::Wide);

  // One byte more than a row of 80 cells, so the data ends in half a cell.
  EXPECT_THROW(author::importBinary(std::vector<uint8_t>(161)), author::ImportError);
}

TEST(SplitSauce, KeepsContentThatOnlyLooksLikeTheEnd) {
  // Content whose last byte is 1Ah, with a record that counts it: the byte stays.
  std::vector<uint8_t> content = author_test::rows(1);
  content.back() = 0x1A;
  auto record = author_test::sauce({}, static_cast<uint32_t>(content.size()));
  // sauce puts its EOF byte first; without it, the only 1Ah before the record is the content's
  // own.
  record.erase(record.begin());  // no EOF byte of its own
  auto file = content;
  file.insert(file.end(), record.begin(), record.end());
  const auto split = author::splitSauce(file);
  ASSERT_TRUE(split.sauce);
  // The record's file size counts the 1Ah, and that count must decide, not the byte's likeness to
  // an EOF mark.
  EXPECT_EQ(split.content.size(), content.size());
  // Without a record nothing is taken away.
  EXPECT_FALSE(author::splitSauce(content).sauce);
  EXPECT_EQ(author::splitSauce(content).content.size(), content.size());
}

TEST(ImportText, MapsUtf8ToCodePage437InOneAttribute) {
  author::ImportOptions options;
  options.attribute = 0x1E;
  const auto art = author::importText(bytes("Héllo ╔═╗\n\tTab\r\nend\n"), options);
  // The newline at the end closes the third line and does not open a fourth row.
  ASSERT_EQ(art.rows(), 3u);
  const std::vector<uint8_t> expected = {'H', 0x82, 'l', 'l', 'o', ' ', 0xC9, 0xCD, 0xBB};
  // Each character fills one cell, however many bytes it has in UTF-8: é takes two there and each
  // box character three.
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(art.cells[2 * i], expected[i]) << "column " << i + 1;
    EXPECT_EQ(art.cells[2 * i + 1], 0x1E);
  }
  // Tab stops are 8 columns apart, so a tab at the start of the second row, cell 80, leads to cell
  // 88.
  EXPECT_EQ(art.cells[(80 + 8) * 2], 'T') << "a tab goes to column 9";
  // Cell 160 starts the third row, so the \r\n before it counted as a single line end.
  EXPECT_EQ(art.cells[(160 + 0) * 2], 'e');
  EXPECT_TRUE(art.problems.empty());
}

TEST(ImportText, TakesOtherBytesAsCodePage437) {
  // B0h to B2h are continuation bytes with no lead byte, so this cannot be UTF-8.
  const auto art = author::importText(std::vector<uint8_t>{0xB0, 0xB1, 0xB2, '\n'});
  ASSERT_EQ(art.rows(), 1u);
  EXPECT_EQ(art.cells[0], 0xB0);
  EXPECT_EQ(art.cells[4], 0xB2);
}

TEST(ImportText, NamesLongLinesAndUnmappableCharacters) {
  const auto art = author::importText(bytes("short\n" + std::string(90, 'x') + "\nsnow ☃ here\n"));
  ASSERT_EQ(art.problems.size(), 2u);
  EXPECT_EQ(art.problems[0].kind, author::ProblemKind::Unmappable);
  EXPECT_EQ(art.problems[0].place, "line 3, column 6");
  EXPECT_EQ(art.problems[1].kind, author::ProblemKind::Wide);
  EXPECT_EQ(art.problems[1].place, "line 2");
  // The long line widens the whole piece instead of being cut at 80.
  EXPECT_EQ(art.width, 90);
}

TEST(ImportMarkup, ColoursStylesAndFill) {
  const auto art =
      author::importMarkup(bytes("@style hot = yellow on red\n"
                                 "@fill white on blue\n"
                                 "a{hot}b{}c{#4F}d{green}{{\n"
                                 "\n"
                                 "@# a comment\n"
                                 "☺\n"));
  // The two directives and the @# comment make no rows; the empty line does.
  ASSERT_EQ(art.rows(), 3u);
  // The fill colour 0x1F holds until {hot} sets 0x4E, and {} goes back to it. {green} gives 0x02,
  // so a colour without "on" has a black background, not the fill's blue. {{ is a literal brace.
  // The space after it is 0x1F again, so the rest of a row takes the fill colour even while green
  // is in force.
  const std::vector<std::pair<uint8_t, uint8_t>> cells = {{'a', 0x1F}, {'b', 0x4E}, {'c', 0x1F},
                                                          {'d', 0x4F}, {'{', 0x02}, {' ', 0x1F}};
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(art.cells[2 * i], cells[i].first) << "column " << i + 1;
    EXPECT_EQ(art.cells[2 * i + 1], cells[i].second) << "column " << i + 1;
  }
  EXPECT_EQ(art.cells[159], 0x1F) << "rows are filled to column 80";
  EXPECT_EQ(art.cells[160], ' ');
  EXPECT_EQ(art.cells[320], 0x01);
}

TEST(ImportMarkup, NamesTheLineOfEachMistake) {
  // The messages are matched as parts of the full text. The cases with raw bytes cover the ways
  // UTF-8 can be malformed: overlong forms (C0 AF, E0 80 AF), a surrogate (ED A0 80), a value
  // above U+10FFFF (F4 90 80 80) and a sequence cut short (E2 95). The column named is that of the
  // sequence's first byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ok\n{nosuch}x\n", "line 2: 'nosuch' is neither a style nor a colour"},
      {"{white on lightblue}x\n", "line 1: background lightblue is a bright colour"},
      {"a\nb\n" + std::string(81, 'x') + "\n", "line 3: 81 cells"},
      {"snow ☃\n", "line 1: column 6: U+2603"},
      {"\tx\n", "line 1: a tab"},
      {"{red\n", "line 1: '{' without '}'"},
      {"@colour red\n", "line 1: unknown directive '@colour'"},
      {"@style red = blue\n", "line 1: 'red' cannot name a style"},
      {"@fill #GG\n", "line 1: '#GG' is not an attribute"},
      {"ab\xC0\xAF\n", "line 1: column 3: bytes that are not UTF-8"},
      {"\xE0\x80\xAF\n", "line 1: column 1: bytes that are not UTF-8"},
      {"x\xED\xA0\x80\n", "line 1: column 2: bytes that are not UTF-8"},
      {"\xF4\x90\x80\x80\n", "line 1: column 1: bytes that are not UTF-8"},
      {"\xE2\x95\n", "line 1: column 1: bytes that are not UTF-8"},
  };
  for (const auto& [source, message] : cases) {
    try {
      author::importMarkup(bytes(source));
      // Reached only when nothing was thrown. ADD_FAILURE records that and goes on, where FAIL
      // would leave the test and skip the remaining cases.
      ADD_FAILURE() << "accepted: " << source;
    } catch (const author::ImportError& error) {
      EXPECT_NE(std::string(error.what()).find(message), std::string::npos)
          << error.what() << " / expected " << message;
    }
  }
}

TEST(ImportMarkup, ListsEveryMistakeInOneRun) {
  try {
    author::importMarkup(
        bytes("fine\n"
              "{nosuch}x\n"
              "@colour red\n"
              "good {red}text\n"
              "\tx\n"));
    ADD_FAILURE() << "accepted";
  } catch (const author::ImportError& error) {
    EXPECT_EQ(error.messages(),
              (std::vector<std::string>{
                  "line 2: 'nosuch' is neither a style nor a colour",
                  "line 3: unknown directive '@colour' (@style, @fill, @# comment)",
                  "line 5: a tab: write spaces, so that what you see is what the page shows"}));
    // what() joins the messages with newlines and puts none after the last.
    EXPECT_EQ(std::string(error.what()),
              error.messages()[0] + "\n" + error.messages()[1] + "\n" + error.messages()[2]);
  }
}

TEST(ImportMarkup, ListsAHundredMistakesAndCountsTheRest) {
  std::string source;
  for (int i = 0; i < 130; ++i) source += "{nosuch}\n";
  try {
    author::importMarkup(bytes(source));
    ADD_FAILURE() << "accepted";
  } catch (const author::ImportError& error) {
    // 130 lines with one mistake each: the first 100 are listed, and one closing message counts
    // the other 30.
    ASSERT_EQ(error.messages().size(), 101u);
    EXPECT_EQ(error.messages()[99].substr(0, 9), "line 100:");
    EXPECT_EQ(error.messages()[100], "and 30 more mistakes after line 100");
  }
}

TEST(DetectFormat, ByContentThenName) {
  const auto xbin = xbinHeader(1, 1, 0);
  // The XBin header outweighs a name that says binary text.
  EXPECT_EQ(author::detectFormat("art.bin", xbin), author::Format::XBin);
  EXPECT_EQ(author::detectFormat("ART.ANS", bytes("x")), author::Format::Ansi);
  EXPECT_EQ(author::detectFormat("a.xb", bytes("x")), author::Format::XBin);
  // Only the part after the last dot counts, in either case of letters.
  EXPECT_EQ(author::detectFormat("read.me.TXT", bytes("x")), author::Format::Text);
  EXPECT_EQ(author::detectFormat("group.nfo", bytes("x")), author::Format::Text);
  EXPECT_EQ(author::detectFormat("menu.page", bytes("x")), author::Format::Markup);
  // Without an extension the content decides: whole rows of cells are binary text, and a lone
  // letter is plain text.
  EXPECT_EQ(author::detectFormat("rows", author_test::rows(2, 'A', 0x1F)), author::Format::Binary);
  EXPECT_EQ(author::detectFormat("rows", bytes("x")), author::Format::Text);
}

}  // namespace
