// info and render on what a book says of itself: pages no click reaches, and books made for
// bright backgrounds, which both draw and describe as the viewer shows them, unasked.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace fs = std::filesystem;

namespace cli_test {
namespace {

// Packing such a book succeeds; it is info that reports the page and exits with 1. With --no-menu
// the first file serves as the menu, so only the links given by hand lead anywhere.
TEST(Unreachable, APageNoClickOpensIsADeparture) {
  Scratch dir;
  writeBytes(dir / "menu.bin", rowsOf('M', 0x1F, 2));
  writeBytes(dir / "two.bin", rowsOf('T', 0x07, 2));
  writeBytes(dir / "three.bin", rowsOf('H', 0x07, 2));
  // Page 2 has a link on the menu; page 3 has none.
  const Result pack = screenbook({"pack", "--no-menu", "-o", (dir / "BOOK.EXE").string(),
                                  (dir / "menu.bin").string(), (dir / "two.bin@1:1-5").string(),
                                  (dir / "three.bin").string()});
  ASSERT_EQ(pack.status, 0) << pack.err;
  const Result text = screenbook({"info", (dir / "BOOK.EXE").string()});
  EXPECT_EQ(text.status, 1);
  EXPECT_TRUE(contains(text.out, "NOT well formed:\n  unreachable-page: page 3 ")) << text.out;
  // The text must not blame page 2, and the JSON below must hold exactly one departure, so a
  // linked page reported by mistake fails either way.
  EXPECT_FALSE(contains(text.out, "page 2 has no link")) << text.out;
  const Result json = screenbook({"info", "--json", (dir / "BOOK.EXE").string()});
  EXPECT_EQ(json.status, 1);
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["departures"].size(), 1u) << json.out;
  EXPECT_EQ(j["departures"][0]["rule"], "unreachable-page");
}

// A book of one page whose cells have bit 7 set, packed for bright backgrounds or not.
struct TwoBooks {
  // The folder lives as long as this object, so both books and page.bin can be read through `dir`
  // for the whole test.
  Scratch dir;
  // Failures are thrown here and in render because the ASSERT macros return from the function,
  // which a constructor or a function with a result cannot do.
  TwoBooks() {
    writeBytes(dir / "page.bin", rowsOf('B', 0xC7, 3));  // bit 7, red background, grey text
    for (const bool bright : {false, true}) {
      std::vector<std::string> words = {"pack", "--no-menu", "-o",
                                        (dir / (bright ? "BRIGHT.EXE" : "BLINK.EXE")).string(),
                                        (dir / "page.bin").string()};
      // Put right after "pack", so that it stands before -o and the page's name.
      if (bright) words.insert(words.begin() + 1, "--ice");
      const Result run = screenbook(words);
      if (run.status != 0) throw std::runtime_error("pack failed: " + run.err);
    }
  }
  std::string render(const std::vector<std::string>& words) const {
    std::vector<std::string> all = {"render"};
    all.insert(all.end(), words.begin(), words.end());
    // The image goes to standard output and comes back as bytes, so no test needs a file name for
    // it.
    all.insert(all.end(), {"-o", "-"});
    const Result run = screenbook(all);
    if (run.status != 0) throw std::runtime_error("render failed: " + run.err);
    return run.out;
  }
};

TEST(BrightBackgrounds, RenderDrawsABookAsItsViewerShowsIt) {
  const TwoBooks books;
  const std::string blinkPage = books.render({(books.dir / "page.bin").string()});
  const std::string icePage = books.render({(books.dir / "page.bin").string(), "--ice"});
  // If --ice changed nothing in the image, the comparisons below would all hold without proving
  // anything.
  ASSERT_NE(blinkPage, icePage);
  EXPECT_EQ(books.render({(books.dir / "BRIGHT.EXE").string()}), icePage);
  // Asking for bright backgrounds on a book already made for them must change nothing: the option
  // sets the mode and does not toggle it.
  EXPECT_EQ(books.render({(books.dir / "BRIGHT.EXE").string(), "--ice"}), icePage);
  EXPECT_EQ(books.render({(books.dir / "BLINK.EXE").string()}), blinkPage);
}

TEST(BrightBackgrounds, InfoSaysSo) {
  const TwoBooks books;
  // All 3 * 80 = 240 cells have bit 7 set in both books, so the count is the same and only the
  // wording depends on how the book was packed.
  const struct {
    std::string book;
    bool bright;
    std::string cells;
  } cases[] = {
      {"BRIGHT.EXE", true, ", 240 cells on bright backgrounds"},
      {"BLINK.EXE", false, ", 240 blinking cells"},
  };
  for (const auto& c : cases) {
    const Result text = screenbook({"info", (books.dir / c.book).string()});
    EXPECT_EQ(text.status, 0) << c.book << text.out;
    // Compared with the flag itself, so the line must be there for the bright book and absent for
    // the other.
    EXPECT_EQ(contains(text.out, "\nbackgrounds: bright"), c.bright) << text.out;
    EXPECT_TRUE(contains(text.out, "page 1: 3 rows from row 0" + c.cells)) << text.out;
    const Result json = screenbook({"info", "--json", (books.dir / c.book).string()});
    EXPECT_EQ(nlohmann::json::parse(json.out)["brightBackgrounds"], c.bright) << c.book;
  }
}

TEST(BookFiles, RenderDrawsTheBookABookFileDescribes) {
  const Scratch dir;
  writeBytes(dir / "menu.bin", rowsOf('M', 0x1F, 2));
  writeBytes(dir / "two.bin", rowsOf('T', 0x4E, 3));
  writeText(dir / "book.txt", "screenbook book\npage menu.bin\npage two.bin link 1:1-5\n");
  ASSERT_EQ(
      screenbook({"pack", "-o", (dir / "BOOK.EXE").string(), (dir / "book.txt").string()}).status,
      0);
  // Both pages are compared, so a book file drawn by its first page alone would fail at page 2.
  for (const char* page : {"1", "2"}) {
    const std::string fromBook = (dir / "book.png").string(),
                      fromFile = (dir / "file.png").string();
    ASSERT_EQ(
        screenbook({"render", (dir / "BOOK.EXE").string(), "--page", page, "-o", fromBook}).status,
        0);
    const Result run =
        screenbook({"render", (dir / "book.txt").string(), "--page", page, "-o", fromFile});
    ASSERT_EQ(run.status, 0) << page << ": " << run.err;
    // The images must agree byte for byte, not only in size or in success.
    EXPECT_EQ(readText(fromFile), readText(fromBook)) << "page " << page;
  }
}

TEST(PageRows, OneRowIsSaidSo) {
  const Scratch dir;
  writeBytes(dir / "BOOK.EXE", smallBook(2, 1));
  const Result text = screenbook({"info", (dir / "BOOK.EXE").string()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "page 2: 1 row from row ")) << text.out;
  // The space before the 1 keeps counts such as "11 rows" from matching.
  EXPECT_FALSE(contains(text.out, " 1 rows")) << text.out;
}

// A book made by hand: the program region of a packed book, then a table of `pageCount` and
// `entries` (firstRow, link columns and row), then `rows` as they are.
struct HandBook {
  // The number of pages, not of entries: `entries` has one more, a last one whose firstRow marks
  // where the final page ends. Nothing here checks that the two agree, and some cases set odd row
  // numbers on purpose.
  uint8_t pageCount = 1;
  std::vector<std::array<int, 4>> entries;  // firstRow, linkFirstColumn, linkLastColumn, linkRow
  // Appended without rounding to 160 bytes, so a case can end the file in the middle of a row.
  std::vector<uint8_t> rows;

  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> out = smallBook(1, 1);
    // The table takes the 228 bytes from 12000: 3 at its head and room for 45 entries of 5 bytes.
    // A case must not give more entries than that.
    out.resize(12228, 0);
    // Clears what the packed book had in its table, so no entry of its own is left behind those
    // written below.
    std::fill(out.begin() + 12000, out.end(), 0);
    out[12001] = 0x4E;
    out[12002] = pageCount;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      // An entry is firstRow in two bytes, low byte first, then one byte for each link value. A
      // firstRow of 600 is stored as 58 02.
      uint8_t* e = out.data() + 12003 + 5 * i;
      e[0] = static_cast<uint8_t>(entries[i][0] & 0xFF);
      e[1] = static_cast<uint8_t>(entries[i][0] >> 8);
      for (std::size_t k = 1; k < 4; ++k) e[k + 1] = static_cast<uint8_t>(entries[i][k]);
    }
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
  }
};

// `count` rows of blanks with `text` written from column 10 of row `at`, and `blinking`
// attributes with bit 7 set spread over the rows (every 7th cell from the first).
std::vector<uint8_t> pageRows(std::size_t count, std::size_t at, const std::string& text,
                              std::size_t blinking) {
  std::vector<uint8_t> rows(count * 160);
  for (std::size_t i = 0; i < rows.size(); i += 2) {
    rows[i] = 0xC4;  // a frame's line: no text
    rows[i + 1] = 0x07;
  }
  // The caller must keep the text inside its row: from column 10 there is room for 70 characters,
  // and longer text would run into the next row.
  for (std::size_t i = 0; i < text.size(); ++i)
    rows[at * 160 + (10 + i) * 2] = static_cast<uint8_t>(text[i]);
  // Cells 0, 7, 14 and so on are marked, in their attribute byte. The caller must ask for no more
  // than fit: 6000 marks end at cell 41993, inside the 48000 cells of 600 rows.
  for (std::size_t cell = 0, set = 0; set < blinking; cell += 7, ++set) rows[cell * 2 + 1] |= 0x80;
  return rows;
}

std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// info reads a book's rows a piece at a time: what it says of each page must be what the
// rows hold, wherever the table puts the pages and however the file ends.
TEST(InfoPages, BlinkingCellsAndFirstTextFollowTheRows) {
  struct Expected {
    // Signed, because the count is the next entry's firstRow less the page's own, which is 2 - 4 =
    // -2 for the overlapping pages.
    long rows;
    std::size_t blinkCells;
    // Runs of spaces are expected as a single space, and a page without text gives an empty
    // string.
    std::string firstText;
  };
  // A partial last row: 21 cells, every one blinking, no text.
  std::vector<uint8_t> partial(42);
  // Only the attributes are set; the characters stay zero, which must not count as text.
  for (std::size_t i = 0; i < partial.size(); i += 2) partial[i + 1] = 0x8C;
  // A page's row count follows the table even where the file is shorter: entries 2 and 50 give 48
  // rows though the file holds 4. Blinking cells and text come only from rows that exist. A page
  // that reaches into the partial row counts its cells too, 3 + 21 = 24, while a partial row after
  // the last entry counts for no page.
  const struct {
    std::string name;
    HandBook book;
    std::vector<Expected> pages;
    std::vector<std::string> rules;
  } cases[] = {
      {"well formed",
       {2,
        {{0, 0, 0, 0}, {3, 1, 5, 1}, {9, 0, 0, 0}},
        join(pageRows(3, 1, "MENU  OF  PAGES", 4), pageRows(6, 5, "Last  Row", 13))},
       {{3, 4, "MENU OF PAGES"}, {6, 13, "Last Row"}},
       {}},
      {"text and blinking past the first 512 rows of a page",
       {1, {{0, 0, 0, 0}, {600, 0, 0, 0}}, pageRows(600, 555, "deep", 6000)},
       {{600, 6000, "deep"}},
       {"page-too-long"}},
      {"a partial row past the end sentinel is no page's",
       {1, {{0, 0, 0, 0}, {2, 0, 0, 0}}, join(pageRows(2, 0, "x", 0), partial)},
       {{2, 0, "x"}},
       {"partial-row", "sentinel-rows"}},
      {"a page reaching into the partial row",
       {1, {{0, 0, 0, 0}, {3, 0, 0, 0}}, join(pageRows(2, 1, "y", 3), partial)},
       {{3, 24, "y"}},
       {"partial-row", "sentinel-rows"}},
      {"pages past the end of the file are cut to it",
       {2, {{0, 0, 0, 0}, {2, 1, 3, 1}, {50, 0, 0, 0}}, pageRows(4, 3, "end", 2)},
       {{2, 2, ""}, {48, 0, "end"}},
       {"sentinel-rows"}},
      {"pages that overlap",
       {2, {{0, 0, 0, 0}, {4, 1, 3, 1}, {2, 0, 0, 0}}, pageRows(5, 4, "last", 1)},
       {{4, 1, ""}, {-2, 0, ""}},
       {"rows-not-increasing", "sentinel-rows"}},
  };
  const Scratch dir;
  for (const auto& c : cases) {
    const auto path = dir / "BOOK.EXE";
    writeBytes(path, c.book.bytes());
    const Result run = screenbook({"info", "--json", path.string()});
    // A departure gives status 1 but still a report, so it is the output that is checked before
    // parsing, and the status only at the end.
    ASSERT_FALSE(run.out.empty()) << c.name << ": " << run.err;
    const auto report = nlohmann::json::parse(run.out);
    // Must stop the test on a mismatch, since the loop below uses the same index for both lists.
    ASSERT_EQ(report["pages"].size(), c.pages.size()) << c.name;
    for (std::size_t p = 0; p < c.pages.size(); ++p) {
      const auto& page = report["pages"][p];
      EXPECT_EQ(page["rows"], c.pages[p].rows) << c.name << ", page " << p + 1;
      EXPECT_EQ(page["blinkCells"], c.pages[p].blinkCells) << c.name << ", page " << p + 1;
      EXPECT_EQ(page["firstText"], c.pages[p].firstText) << c.name << ", page " << p + 1;
    }
    std::vector<std::string> rules;
    for (const auto& d : report["departures"]) rules.push_back(d["rule"]);
    // The whole list is compared, in the order reported, so an extra departure fails as well as a
    // missing one.
    EXPECT_EQ(rules, c.rules) << c.name;
    EXPECT_EQ(run.status, c.rules.empty() ? 0 : 1) << c.name;
  }
}

}  // namespace
}  // namespace cli_test
