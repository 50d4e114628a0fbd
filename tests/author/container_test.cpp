// The container writer and reader: layout, and every departure from a well-formed book.
#include <gtest/gtest.h>

#include <functional>

#include "author/book.h"
#include "helpers.h"

namespace {

using author_test::rows;

// Page 1 has 30 rows and no link of its own; page 2 has 10 rows and the link {3, 4, 11}, which is
// row 3, columns 4 to 11. That row is counted on page 1, not on page 2. The tests below rely on
// these sizes: page 2 starts at row 30 and the book ends at row 40.
std::vector<author::Page> twoPages() { return {{rows(30, 'A'), {}}, {rows(10, 'B'), {3, 4, 11}}}; }

TEST(BuildContainer, LaysOutProgramTableAndRows) {
  const std::vector<uint8_t> program = {'M', 'Z', 1, 2, 3};
  const auto file = author::buildContainer(program, twoPages());
  // 12000 bytes for the program, 228 for the table and 160 for each of the 40 rows (80 cells of
  // character and attribute) make 18628. The ASSERT stops the test here, before the fixed offsets
  // below index into the file.
  ASSERT_EQ(file.size(), 12228u + 40 * 160);
  EXPECT_TRUE(std::equal(program.begin(), program.end(), file.begin()));
  EXPECT_TRUE(
      std::all_of(file.begin() + 5, file.begin() + 12000, [](uint8_t b) { return b == 0; }));
  // Two reserved bytes and the page count come first, then entries of five bytes: first row with
  // its low byte first, then the link's first column, last column and row. A Page holds its link
  // with the row first, so {3, 4, 11} appears here as 4, 11, 3. The third entry, at row 40, is the
  // sentinel: it belongs to no page and marks where page 2 ends.
  const std::vector<uint8_t> table = {0x00, 0x4E, 2,  0, 0,  0, 0, 0, 30,
                                      0,    4,    11, 3, 40, 0, 0, 0, 0};
  EXPECT_TRUE(std::equal(table.begin(), table.end(), file.begin() + 12000));
  EXPECT_TRUE(
      std::all_of(file.begin() + 12018, file.begin() + 12228, [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(file[12228], 'A');
  EXPECT_EQ(file[12228 + 30 * 160], 'B');
}

TEST(BuildContainer, WritesRowNumbersLittleEndian) {
  // A first page of more than 255 rows makes the high byte matter. Entry 1 starts at table byte 3
  // + 5 = 8 and holds 300, which is 012Ch, so 2Ch then 01h; the sentinel at byte 13 holds 301, so
  // 2Dh then 01h.
  std::vector<author::Page> pages = {{rows(300), {}}, {rows(1), {}}};
  const auto file = author::buildContainer({}, pages);
  EXPECT_EQ(file[12000 + 8], 300 & 0xFF);
  EXPECT_EQ(file[12000 + 9], 300 >> 8);
  EXPECT_EQ(file[12000 + 13], 301 & 0xFF);
  EXPECT_EQ(file[12000 + 14], 301 >> 8);
}

TEST(BuildContainer, RefusesWhatTheTableCannotHold) {
  // One byte more than the 12000 in front of the table.
  const std::vector<uint8_t> bigProgram(12001);
  EXPECT_THROW(author::buildContainer(bigProgram, twoPages()), author::BookError);
  EXPECT_THROW(author::buildContainer({}, std::vector<author::Page>{}), author::BookError);
  EXPECT_THROW(author::buildContainer({}, std::vector<author::Page>(45, {rows(1), {}})),
               author::BookError);
  EXPECT_THROW(author::buildContainer({}, std::vector<author::Page>{{rows(1), {}}, {{}, {}}}),
               author::BookError);
  std::vector<author::Page> ragged = {{rows(1), {}}};
  // One stray byte makes 161, which is no whole number of 160-byte rows.
  ragged[0].rows.push_back(0);
  EXPECT_THROW(author::buildContainer({}, ragged), author::BookError);
  // 44 pages is the most the table holds, and a full one is well formed.
  std::vector<author::Page> pages(44, {rows(2), {}});
  // Page 1 needs at least 43 rows, because the loop gives pages 2 to 44 the link rows 1 to 43 and
  // a link row must lie on page 1. The sentinel in entry 44 is then 50 + 43 * 2 = 136.
  pages[0].rows = rows(50);
  for (std::size_t p = 1; p < pages.size(); ++p) pages[p].link = {static_cast<uint8_t>(p), 1, 80};
  const auto full = author::buildContainer({}, pages);
  EXPECT_TRUE(author::readContainer(full).wellFormed());
  EXPECT_EQ(author::readContainer(full).entries[44].firstRow, 136);
}

// Pages are numbered from 1 in pageRows and pageBytes but from 0 in entries, so entries[1]
// describes page 2. Its length is the next entry's first row less its own: 40 - 30 = 10 rows, or
// 1600 bytes.
TEST(ReadContainer, ReadsWhatBuildContainerWrote) {
  const auto file = author::buildContainer({}, twoPages());
  const auto c = author::readContainer(file);
  EXPECT_TRUE(c.wellFormed());
  EXPECT_EQ(c.pageCount, 2);
  EXPECT_EQ(c.pageRows(1), 30);
  EXPECT_EQ(c.pageRows(2), 10);
  EXPECT_EQ(c.entries[1], (author::PageEntry{30, 4, 11, 3}));
  EXPECT_EQ(c.pageBytes(2).size(), 1600u);
  EXPECT_EQ(c.pageBytes(2)[0], 'B');
}

// One case: a change to a good two-page book, and the rule its reader must name.
struct DepartureCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> change;
  const char* rule;  // nullptr: still well formed
};

// The offset counts from the start of the table: 2 is the page count, 3 + 5 * n the start of entry
// n. In the cases below, 8 is therefore page 2's first row, 10 to 12 its link, and 13 the
// sentinel's row.
void setByte(std::vector<uint8_t>& f, std::size_t tableByte, uint8_t value) {
  f[12000 + tableByte] = value;
}

TEST(ReadContainer, NamesEveryDeparture) {
  // Bounds are tried from both sides where both matter: link row 30 is page 1's last and passes,
  // 31 does not. For the program image, an MZ header gives the bytes in the last 512-byte block,
  // then the number of blocks. 24 full blocks are 12288 bytes, past the 12000 allowed; 20 blocks
  // with 0160h in the last are 19 * 512 + 352 = 10080, which fit.
  const std::vector<DepartureCase> cases = {
      {"short file", [](auto& f) { f.resize(12227); }, "file-too-short"},
      {"empty file", [](auto& f) { f.clear(); }, "file-too-short"},
      {"no rows at all", [](auto& f) { f.resize(12228); }, "sentinel-rows"},
      {"pageCount 0", [](auto& f) { setByte(f, 2, 0); }, "page-count"},
      {"pageCount 45", [](auto& f) { setByte(f, 2, 45); }, "page-count"},
      {"pageCount 255", [](auto& f) { setByte(f, 2, 255); }, "page-count"},
      {"empty page", [](auto& f) { setByte(f, 8, 0); }, "rows-not-increasing"},
      {"overlapping pages", [](auto& f) { setByte(f, 8, 50); }, "rows-not-increasing"},
      {"sentinel short of the rows", [](auto& f) { setByte(f, 13, 39); }, "sentinel-rows"},
      {"sentinel past the rows", [](auto& f) { f.resize(f.size() - 160); }, "sentinel-rows"},
      {"partial last row", [](auto& f) { f.push_back(0); }, "partial-row"},
      {"link column 0", [](auto& f) { setByte(f, 10, 0); }, "link-columns"},
      {"link column 81", [](auto& f) { setByte(f, 11, 81); }, "link-columns"},
      {"reversed columns", [](auto& f) { setByte(f, 10, 12); }, "link-columns"},
      {"link row 0", [](auto& f) { setByte(f, 12, 0); }, "link-row"},
      {"link row past page 1", [](auto& f) { setByte(f, 12, 31); }, "link-row"},
      {"link row on the last row", [](auto& f) { setByte(f, 12, 30); }, nullptr},
      {"page 1 links to itself",
       [](auto& f) { setByte(f, 3 + 2, 1), setByte(f, 3 + 3, 80), setByte(f, 3 + 4, 1); }, nullptr},
      {"reserved bytes changed", [](auto& f) { setByte(f, 0, 0xFF), setByte(f, 1, 0xFF); },
       nullptr},
      {"unused entry not zero", [](auto& f) { setByte(f, 3 + 5 * 10, 7); }, nullptr},
      {"program image too large",
       [](auto& f) { f[0] = 'M', f[1] = 'Z', f[2] = 0, f[3] = 0, f[4] = 24, f[5] = 0; },
       "program-too-large"},
      {"program image that fits",
       [](auto& f) { f[0] = 'M', f[1] = 'Z', f[2] = 0x60, f[3] = 1, f[4] = 20, f[5] = 0; },
       nullptr},
  };
  const auto good = author::buildContainer({}, twoPages());
  for (const auto& test : cases) {
    auto file = good;
    test.change(file);
    const auto c = author::readContainer(file);
    if (!test.rule) {
      // gtest evaluates the message just when the check fails, so departures[0] is not touched for
      // a book without departures.
      EXPECT_TRUE(c.wellFormed()) << test.name << ": " << c.departures[0].text;
      continue;
    }
    // One change may break several rules at once, so the expected rule needs to be among the
    // departures, not alone or first.
    const bool named = std::any_of(c.departures.begin(), c.departures.end(),
                                   [&](const auto& d) { return d.rule == test.rule; });
    EXPECT_TRUE(named) << test.name << ": expected " << test.rule;
  }
}

TEST(ReadContainer, PageTooLongForTheViewer) {
  const std::vector<author::Page> pages = {{rows(501), {}}};
  const auto bookBytes = author::buildContainer({}, pages);
  const auto c = author::readContainer(bookBytes);
  // Exactly one departure: apart from its length the page is sound, so 501 rows must not set off
  // other rules. 500 rows are the most that pass.
  ASSERT_EQ(c.departures.size(), 1u);
  EXPECT_EQ(c.departures[0].rule, "page-too-long");
  const std::vector<author::Page> fits = {{rows(500), {}}};
  const auto fitBytes = author::buildContainer({}, fits);
  EXPECT_TRUE(author::readContainer(fitBytes).wellFormed());
}

TEST(ReadContainer, StaysInsideTheBufferWhateverTheTableSays) {
  // A table of all FF bytes over a few rows: pageCount 255, every firstRow 65535.
  std::vector<uint8_t> file(12228 + 3 * 160 + 7, 0xFF);
  const auto c = author::readContainer(file);
  EXPECT_FALSE(c.wellFormed());
  EXPECT_EQ(c.pages(), 44);
  // Runs from 0 to 46 to ask for page numbers below and above the 44 pages too; those must give an
  // empty or bounded result, not a read outside the table.
  for (int p = 0; p <= 46; ++p) EXPECT_LE(c.pageBytes(p).size(), c.rowArea.size());
  EXPECT_EQ(c.pageRows(0), 0);
  EXPECT_EQ(c.pageRows(45), 0);
}

TEST(ViewerLimits, SaysWhatTheViewerCannotShow) {
  EXPECT_TRUE(author::viewerLimits(twoPages()).empty());
  // Links are {row, first column, last column}. Each bad book breaks one rule and leaves the rest
  // intact: {5, 70, 81} has a valid row on the five-row page 1 and fails on column 81 alone.
  const std::vector<std::pair<std::vector<author::Page>, const char*>> cases = {
      {{}, "at least one page"},
      {std::vector<author::Page>(45, {rows(1), {}}), "45 pages"},
      {{{rows(1), {}}, {{}, {}}}, "page 2 is empty"},
      {{{rows(501), {}}}, "501 rows"},
      {{{rows(5), {}}, {rows(1), {6, 1, 8}}}, "link row 6"},
      {{{rows(5), {}}, {rows(1), {5, 0, 8}}}, "columns 0-8"},
      {{{rows(5), {}}, {rows(1), {5, 70, 81}}}, "columns 70-81"},
      {{{rows(5), {}}, {rows(1), {5, 9, 8}}}, "columns 9-8"},
  };
  for (const auto& [pages, message] : cases) {
    const auto problems = author::viewerLimits(pages);
    ASSERT_FALSE(problems.empty()) << message;
    // The text is matched by a fragment and in the first problem, so the wording around it may
    // change but the numbers named may not.
    EXPECT_NE(problems[0].find(message), std::string::npos) << problems[0];
  }
}

}  // namespace
