// Tall pieces packed from outside: where pack cuts them into parts, the chain of parts in the
// page facts, and the generated menu's line for each part.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "author/book.h"
#include "helpers.h"

namespace {

using namespace author_test;

// A piece of `count` rows, each a row of its own number's digit in changing colours, with
// the rows numbered in `blank` (1-based) made of spaces on one background.
std::vector<uint8_t> piece(std::size_t count, const std::vector<std::size_t>& blank) {
  std::vector<uint8_t> out;
  for (std::size_t r = 1; r <= count; ++r) {
    const bool isBlank = std::find(blank.begin(), blank.end(), r) != blank.end();
    const auto row = rows(1, isBlank ? ' ' : static_cast<uint8_t>('0' + r % 10),
                          static_cast<uint8_t>(isBlank ? 0x17 : 0x10 + r % 7));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

struct CutCase {
  const char* name;
  std::size_t rows;
  std::vector<std::size_t> blank;  // blank rows of the piece (1-based)
  std::vector<long> parts;         // the rows of each part pack makes
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class PartCutTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(PartCutTest, CutsAtTheLastBlankRowWithinTheLast50RowsAndChainsTheParts) {
  const CutCase& c = GetParam();
  Scratch dir;
  const std::vector<uint8_t> tall = piece(c.rows, c.blank);
  dir.write("tall.bin", tall);
  const auto run = screenbook({"pack", "-o", "TALL.EXE", "tall.bin"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto book = readAll(dir / "TALL.EXE");
  const auto container = author::readContainer(book);
  EXPECT_TRUE(container.wellFormed())
      << (container.departures.empty() ? "" : container.departures[0].text);
  const int parts = static_cast<int>(c.parts.size());
  ASSERT_EQ(container.pageCount, parts + 1);
  std::vector<uint8_t> joined;
  for (int p = 2; p <= parts + 1; ++p) {
    EXPECT_EQ(container.pageRows(p), c.parts[static_cast<std::size_t>(p - 2)]) << "page " << p;
    joined.insert(joined.end(), container.pageBytes(p).begin(), container.pageBytes(p).end());
    // Each part names the page below it and the page above it; the ends name none.
    const author::PageFacts facts = author::pageFacts(container, p);
    EXPECT_EQ(facts.nextPart, p <= parts ? p + 1 : 0) << "page " << p;
    EXPECT_EQ(facts.previousPart, p > 2 ? p - 1 : 0) << "page " << p;
  }
  EXPECT_EQ(joined, tall);  // nothing lost, nothing repeated
  EXPECT_FALSE(author::pageFacts(container, 1).nextPart);
  EXPECT_FALSE(author::pageFacts(container, 1).previousPart);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, PartCutTest,
    ::testing::Values(CutCase{"noBlankRow", 1200, {}, {500, 500, 200}},
                      // The last of the blank rows within rows 451-500 ends the part; the next part
                      // is cut the same way counting from its own first row.
                      CutCase{"lastBlankInTheWindow", 1200, {455, 470, 480, 960}, {480, 480, 240}},
                      CutCase{"blankOnRow451", 1000, {451}, {451, 500, 49}},
                      CutCase{"blankOnRow500", 1000, {500}, {500, 500}},
                      // Row 450 lies before the window: the cut stays at 500.
                      CutCase{"blankBeforeTheWindow", 1000, {450}, {500, 500}},
                      CutCase{"pieceOf501Rows", 501, {499}, {499, 2}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(PartCut, ARowOfSpacesOnChangingBackgroundsIsPartOfThePicture) {
  Scratch dir;
  std::vector<uint8_t> tall = piece(700, {});
  // Row 490: spaces, but colour bars: no place to cut.
  for (std::size_t c = 0; c < 80; ++c) {
    tall[489 * 160 + 2 * c] = ' ';
    tall[489 * 160 + 2 * c + 1] = static_cast<uint8_t>((c % 8) << 4);
  }
  // Row 470: blanks of three kinds (00h, 20h, FFh), all on one background: a place to cut.
  for (std::size_t c = 0; c < 80; ++c) {
    tall[469 * 160 + 2 * c] = static_cast<uint8_t>(c % 3 == 0 ? 0x00 : c % 3 == 1 ? 0x20 : 0xFF);
    tall[469 * 160 + 2 * c + 1] = static_cast<uint8_t>(0x40 | (c % 16));
  }
  dir.write("bars.bin", tall);
  const auto run = screenbook({"pack", "-o", "BARS.EXE", "bars.bin"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto book = readAll(dir / "BARS.EXE");
  const auto container = author::readContainer(book);
  ASSERT_EQ(container.pageCount, 3);
  EXPECT_EQ(container.pageRows(2), 470);
  EXPECT_EQ(container.pageRows(3), 230);
}

// The characters of row `row` (1-based) of page 1.
std::string menuRowText(const author::Container& c, std::size_t row) {
  const auto bytes = c.pageBytes(1).subspan((row - 1) * 160, 160);
  std::string out;
  for (std::size_t i = 0; i < 160; i += 2) out += static_cast<char>(bytes[i]);
  return out;
}

TEST(PartCut, TheMenuShowsEachPartInFullAndShortensTheTitle) {
  Scratch dir;
  const std::string longName = "a_piece_with_a_name_far_too_long_for_the_menu.bin";
  dir.write(longName, piece(1100, {}));
  dir.write("short.bin", piece(30, {}));
  const auto run = screenbook({"pack", "-o", "PARTS.EXE", longName, "short.bin"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto book = readAll(dir / "PARTS.EXE");
  const auto c = author::readContainer(book);
  ASSERT_EQ(c.pageCount, 5);
  for (int part = 1; part <= 3; ++part) {
    const auto& entry = c.entries[static_cast<std::size_t>(part)];
    const std::string line = menuRowText(c, entry.linkRow);
    const std::string linked =
        line.substr(entry.linkFirstColumn - 1u, entry.linkLastColumn - entry.linkFirstColumn + 1u);
    const std::string suffix = "(part " + std::to_string(part) + " of 3)";
    // The part in full, inside the link; before it as much of the name as fits.
    const auto at = linked.find(suffix);
    ASSERT_NE(at, std::string::npos) << linked;
    const std::string shown = linked.substr(4, at - 4);
    ASSERT_GT(shown.size(), 10u) << linked;
    EXPECT_TRUE(longName.starts_with(
        shown.substr(shown.find_first_not_of(' '),
                     shown.find_last_not_of(' ') - shown.find_first_not_of(' ') + 1)))
        << linked;
  }
  // A title that fits is shown whole, as before.
  const auto& shortEntry = c.entries[4];
  EXPECT_NE(menuRowText(c, shortEntry.linkRow).find("short.bin"), std::string::npos);
  EXPECT_EQ(author::pageFacts(c, 5).previousPart, 0);
  EXPECT_EQ(author::pageFacts(c, 4).nextPart, 0);
}

}  // namespace

namespace {

// The output's name against DOS's 8.3 names: a name DOS cannot hold is said, with the name
// DOS shows for it (as DOSBox lists such files).
struct NameCase {
  const char* output;
  const char* shown;  // empty: a DOS name, nothing said
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.output << '"'; }

class DosNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DosNameTest, PackSaysTheNameDosShows) {
  const NameCase& c = GetParam();
  Scratch dir;
  dir.write("page.bin", rows(3, 'x', 0x1E));
  const auto run = screenbook({"pack", "-o", c.output, "page.bin"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / c.output));  // written under its own name all the same
  const std::string said = std::string("screenbook pack: warning: ") + c.output +
                           " is not a DOS name (at most 8 characters, a dot and 3 more): DOS " +
                           "will show it as " + c.shown + "\n";
  if (std::string(c.shown).empty()) {
    EXPECT_EQ(run.err.find("DOS name"), std::string::npos) << run.err;
  } else {
    EXPECT_NE(run.err.find(said), std::string::npos) << run.err;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Names, DosNameTest,
    ::testing::Values(NameCase{"BOOK.EXE", ""}, NameCase{"book.exe", ""},
                      NameCase{"X1234567.EXE", ""}, NameCase{"A-B_{1}.EXE", ""},
                      NameCase{"noext", ""}, NameCase{"my art pack.exe", "MYARTP~1.EXE"},
                      NameCase{"artpack-volume.exe", "ARTPAC~1.EXE"},
                      NameCase{"x12345678.exe", "X12345~1.EXE"},
                      NameCase{"ab cd.exe", "ABCD~1.EXE"}, NameCase{"a.b.c.exe", "A~1.EXE"},
                      NameCase{"e.longext", "E~1.LON"}, NameCase{"tall book", "TALLBO~1"},
                      NameCase{"longname.exed", "LONGNA~1.EXE"}),
    [](const auto& testCase) {
      std::string name;
      for (const char* p = testCase.param.output; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name + "_" + std::to_string(testCase.index);
    });

// A piece taller than a book holds (43 parts of at most 500 rows) fills volumes of its own;
// pack says, once they are written, which files it wrote and which rows of the piece each one
// holds, and each volume holds those rows, parts in order after its menu.
TEST(TallPiece, VolumesOfATallPieceAreSaidFileByFileWithTheirRows) {
  struct Piece {
    const char* file;
    std::size_t rows;
  };
  struct Held {
    const char* volume;
    std::size_t piece;        // index into the case's pieces
    std::size_t first, last;  // rows of it (1-based)
  };
  struct Case {
    const char* name;
    std::vector<Piece> pieces;
    std::string message;
    std::vector<Held> volumes;  // every volume the pack writes
  };
  const Case cases[] = {
      {"one piece in two volumes",
       {{"tall.bin", 22500}},
       "screenbook pack: wrote 1 piece, tall.bin (22500 rows), in 2 volumes: TALL.EXE (rows "
       "1-21500), TALL-2.EXE (rows 21501-22500)\n",
       {{"TALL.EXE", 0, 1, 21500}, {"TALL-2.EXE", 0, 21501, 22500}}},
      {"one piece in three volumes, the last of one part",
       {{"tall.bin", 43100}},
       "screenbook pack: wrote 1 piece, tall.bin (43100 rows), in 3 volumes: TALL.EXE (rows "
       "1-21500), TALL-2.EXE (rows 21501-43000), TALL-3.EXE (rows 43001-43100)\n",
       {{"TALL.EXE", 0, 1, 21500},
        {"TALL-2.EXE", 0, 21501, 43000},
        {"TALL-3.EXE", 0, 43001, 43100}}},
      {"a tall piece between two others",
       {{"a.bin", 30}, {"tall.bin", 22000}, {"b.bin", 40}},
       "screenbook pack: wrote 3 pieces in 4 volumes: TALL.EXE (piece 1), TALL-2.EXE (2: "
       "tall.bin rows 1-21500 of 22000), TALL-3.EXE (2: tall.bin rows 21501-22000 of 22000), "
       "TALL-4.EXE (3)\n",
       {{"TALL.EXE", 0, 1, 30},
        {"TALL-2.EXE", 1, 1, 21500},
        {"TALL-3.EXE", 1, 21501, 22000},
        {"TALL-4.EXE", 2, 1, 40}}},
  };
  for (const Case& c : cases) {
    Scratch dir;
    std::vector<std::string> arguments = {"pack", "-o", "TALL.EXE"};
    std::vector<std::vector<uint8_t>> art;
    for (const Piece& p : c.pieces) {
      art.push_back(piece(p.rows, {}));
      dir.write(p.file, art.back());
      arguments.push_back(p.file);
    }
    const auto run = screenbook(arguments, dir.path());
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, c.message) << c.name;
    for (const Held& held : c.volumes) {
      const auto book = readAll(dir / held.volume);
      const auto container = author::readContainer(book);
      EXPECT_TRUE(container.wellFormed()) << c.name << ": " << held.volume;
      std::vector<uint8_t> joined;
      for (int page = 2; page <= container.pageCount; ++page)
        joined.insert(joined.end(), container.pageBytes(page).begin(),
                      container.pageBytes(page).end());
      const std::vector<uint8_t>& whole = art[held.piece];
      const std::vector<uint8_t> rows(
          whole.begin() + static_cast<std::ptrdiff_t>((held.first - 1) * 160),
          whole.begin() + static_cast<std::ptrdiff_t>(held.last * 160));
      EXPECT_TRUE(joined == rows) << c.name << ": " << held.volume << " holds "
                                  << joined.size() / 160 << " rows, not rows " << held.first << "-"
                                  << held.last;
    }
    EXPECT_FALSE(
        std::filesystem::exists(dir / ("TALL-" + std::to_string(c.volumes.size() + 1) + ".EXE")))
        << c.name << ": a volume more than said";
    // In the JSON report the same words, a note: nothing went wrong.
    arguments.insert(arguments.begin() + 1, "--json");
    const auto report = screenbook(arguments, dir.path());
    ASSERT_EQ(report.status, 0) << c.name << ": " << report.err;
    const auto messages = nlohmann::json::parse(report.out)["messages"];
    ASSERT_EQ(messages.size(), 1u) << c.name << ": " << messages.dump();
    EXPECT_EQ(messages[0]["level"], "note") << c.name;
    EXPECT_EQ(messages[0]["rule"], "volumes") << c.name;
    EXPECT_EQ("screenbook pack: " + messages[0]["text"].get<std::string>() + "\n", c.message)
        << c.name;
  }
}

}  // namespace
