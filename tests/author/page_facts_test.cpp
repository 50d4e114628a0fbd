// The page facts block: what a book keeps of each page's screen beyond its rows (mode, font,
// palette, parts), written behind the rows and read back with every offset checked.
#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "author/book.h"
#include "author/viewer_image.h"
#include "helpers.h"

namespace {

using author_test::contains;
using author_test::rows;

std::vector<uint8_t> viewer() {
  const auto image = author::viewerProgramImage();
  return {image.begin(), image.end()};
}

// A font whose glyph c is the bytes c, c + seed, c + 2 seed, ...: no two glyphs alike.
author::PageFont font(uint8_t height, uint16_t characters, uint8_t seed) {
  author::PageFont f{height, characters, {}};
  // Pushes height * characters bytes, 2048 for an 8-line font of 256. Neither number is checked,
  // so the tests can also ask for fonts the writer must refuse, such as height 0 or 300
  // characters.
  for (std::size_t c = 0; c < characters; ++c)
    for (std::size_t line = 0; line < height; ++line)
      f.glyphs.push_back(static_cast<uint8_t>(c + seed * line));
  return f;
}

author::PagePalette palette(uint8_t seed) {
  author::PagePalette p{};
  // Seed 1 gives 1, 6, 11, 16, 21, 26 and so on, which info prints as the colours 01060B 10151A.
  for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>(seed + 5 * i);
  return p;
}

// Four pages: none, bright with a font and palette, the same font with another palette and a
// part below on page 4, a 512-character font in 9-pixel cells continuing page 3.
std::vector<author::Page> factPages() {
  std::vector<author::Page> pages = {{rows(30, 'M'), {}},
                                     {rows(5, 'B'), {1, 1, 10}},
                                     {rows(25, 'C'), {2, 1, 10}},
                                     {rows(7, 'D'), {3, 1, 10}}};
  pages[1].facts.brightBackgrounds = true;
  pages[1].facts.font = font(8, 256, 3);
  pages[1].facts.palette = palette(1);
  pages[1].facts.letterSpacing8 = true;
  // Built separately from page 2's font but with equal bytes, so storing it once depends on
  // comparing contents.
  pages[2].facts.font = font(8, 256, 3);
  pages[2].facts.palette = palette(2);
  pages[2].facts.legacyAspect = true;
  pages[2].facts.nextPart = 4;
  pages[3].facts.font = font(16, 512, 7);
  pages[3].facts.previousPart = 3;
  pages[3].facts.letterSpacing9 = true;
  return pages;
}

// Where the rows end and the facts block begins: 12228 bytes of head plus 67 rows of 160, which
// makes 22948. It must follow the row counts in factPages.
constexpr std::size_t kFactRowBytes = 12228 + (30 + 5 + 25 + 7) * 160;

TEST(PageFacts, RoundTripWithSharedFontWrittenOnce) {
  const auto program = viewer();
  ASSERT_FALSE(program.empty());
  const auto pages = factPages();
  // The block adds 8 + 64 + 2048 + 96 + 8192 bytes to the rows, 33356 in all. A second copy of the
  // shared font would make it 2048 more.
  const auto file = author::buildContainer(program, pages);
  // Header and four entries, the 8x8 font once, two palettes, the 512-character font.
  EXPECT_EQ(file.size(), kFactRowBytes + 8 + 4 * 16 + 8 * 256 + 2 * 48 + 16 * 512);
  // The writer sets one flag in the program's byte 0x1F, in the book only; the program passed in
  // stays as it was.
  EXPECT_EQ(file[0x1F], program[0x1F] | kProgramFlagPageFacts);
  EXPECT_TRUE(std::equal(file.begin() + kFactRowBytes, file.begin() + kFactRowBytes + 4,
                         std::begin(kFactsMagic)));
  const auto book = author::readContainer(file);
  EXPECT_TRUE(book.wellFormed()) << book.departures.front().text;
  EXPECT_EQ(book.factsOffset, kFactRowBytes);
  // The facts block must not be counted as rows, although it lies behind them in the same file.
  EXPECT_EQ(book.rowAreaBytes, kFactRowBytes - 12228);
  EXPECT_TRUE(book.notes.empty() || !book.notes.front().unread);
  ASSERT_EQ(book.facts.size(), pages.size());
  for (std::size_t p = 0; p < pages.size(); ++p) {
    EXPECT_EQ(book.facts[p], pages[p].facts) << "page " << p + 1;
    // The facts vector counts from 0, while pageFacts takes page numbers from 1.
    EXPECT_EQ(author::pageFacts(book, static_cast<int>(p + 1)), pages[p].facts);
  }
  // The last page ends at the sentinel's row. Were it to run on to the end of the file, the facts
  // block would show up as cells.
  EXPECT_EQ(book.pageBytes(4).size(), 7u * 160);
  EXPECT_EQ(book.pageBytes(4).back(), 0x07);
  // Pages 2 and 3 point at the same font bytes.
  const std::size_t entry2 = kFactRowBytes + 8 + 16, entry3 = entry2 + 16;
  EXPECT_TRUE(
      std::equal(file.begin() + entry2 + 4, file.begin() + entry2 + 8, file.begin() + entry3 + 4));
  // The head alone, then the tail, read as info reads a file on disk.
  auto head = author::readContainerHead(std::span(file).first(12228), file.size());
  ASSERT_EQ(head.factsOffset, kFactRowBytes);
  // The offsets stored in the entries count from the start of the file, so reading only the tail
  // works because head.factsOffset says where that tail begins.
  author::readPageFacts(head, std::span(file).subspan(head.factsOffset));
  EXPECT_TRUE(head.wellFormed());
  EXPECT_EQ(head.facts, book.facts);
}

// Without facts the file must end with its rows and carry no flag, whether or not the program has
// the viewer mark. The mark is required only once there is a block to write.
TEST(PageFacts, ABookWithoutFactsIsAsBefore) {
  for (const bool marked : {false, true}) {
    const std::vector<uint8_t> program =
        marked ? viewer() : std::vector<uint8_t>{'M', 'Z', 1, 2, 3};
    std::vector<author::Page> pages = factPages();
    for (auto& page : pages) page.facts = {};
    const auto file = author::buildContainer(program, pages);
    EXPECT_EQ(file.size(), kFactRowBytes);
    // Covers the whole program, so for the viewer it also shows that byte 0x1F was not changed.
    EXPECT_TRUE(std::equal(program.begin(), program.end(), file.begin()));
    const auto book = author::readContainer(file);
    EXPECT_TRUE(book.wellFormed());
    EXPECT_EQ(book.factsOffset, 0u);
    EXPECT_TRUE(book.facts.empty());
    EXPECT_EQ(author::pageFacts(book, 2), author::PageFacts{});
  }
}

// Each case spoils one thing in otherwise valid pages, and buildContainer must throw a BookError
// that says why. In "no mark" the pages are left alone and the program is at fault.
TEST(PageFacts, WriterRefusesWhatTheBlockCannotSay) {
  const auto program = viewer();
  struct Case {
    const char* name;
    std::function<void(std::vector<author::Page>&)> spoil;
    std::vector<uint8_t> program;
    const char* words;
  };
  const std::vector<Case> cases = {
      {"no mark", [](auto&) {}, {'M', 'Z', 1, 2, 3}, "no viewer mark"},
      {"height 0", [](auto& p) { p[1].facts.font = font(0, 256, 1); }, program, "not 1 to 32"},
      {"height 33", [](auto& p) { p[1].facts.font = font(33, 256, 1); }, program, "not 1 to 32"},
      {"300 characters", [](auto& p) { p[1].facts.font = font(8, 300, 1); }, program,
       "not 256 or 512"},
      {"glyph bytes short", [](auto& p) { p[1].facts.font->glyphs.pop_back(); }, program,
       "not 2048"},
      {"part past the pages", [](auto& p) { p[2].facts.nextPart = 5; }, program,
       "not another page"},
      {"part itself", [](auto& p) { p[3].facts.previousPart = 4; }, program, "not another page"},
  };
  for (const Case& c : cases) {
    auto pages = factPages();
    c.spoil(pages);
    try {
      author::buildContainer(c.program, pages);
      // Reached only when nothing was thrown, which means the book was written in spite of the
      // fault.
      ADD_FAILURE() << c.name << ": written";
    } catch (const author::BookError& error) {
      EXPECT_TRUE(contains(error.what(), c.words)) << c.name << ": " << error.what();
    }
  }
}

// Little-endian writes into a book's bytes.
void put32(std::vector<uint8_t>& file, std::size_t at, uint32_t value) {
  // Lowest byte first: 12228 is 0x2FC4 and is stored as C4 2F 00 00.
  for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Damages a good book in one place per case. The reader must report it under the "page-facts"
// rule, drop only the font or palette concerned, and keep the rest as long as the entries can be
// read.
TEST(PageFacts, ReaderNamesEveryMalformedBlockAndKeepsWhatFits) {
  const auto good = author::buildContainer(viewer(), factPages());
  const std::size_t block = kFactRowBytes;
  // The block starts with 8 bytes: magic, entry count at 4, entry size at 6. Each 16-byte entry
  // has flags at 0, font height at 1, count code at 2, font offset at 4, palette offset at 8, and
  // next and previous part at 12 and 13.
  const std::size_t entry2 = block + 8 + 16, entry3 = entry2 + 16, entry4 = entry3 + 16;
  struct Case {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* words;
    // The pages (1-based) whose font or palette the reader must leave out.
    int noFont = 0, noPalette = 0;
    bool factsRead = true;  // the entries themselves could be read
  };
  // The offsets probe the bounds: a palette placed 47 bytes before the end is one byte short of
  // its 48, and 0xFFFFFFF0 plus a 2048-byte font wraps to 2032 in 32 bits, which would look like a
  // small, valid end.
  const std::vector<Case> cases = {
      {"header cut", [&](auto& f) { f.resize(block + 5); }, "cut short", 0, 0, false},
      {"magic", [&](auto& f) { f[block + 3] = '2'; }, "does not begin with", 0, 0, false},
      {"entry count", [&](auto& f) { f[block + 4] = 3; }, "holds 3 entries", 0, 0, true},
      {"entry size", [&](auto& f) { f[block + 6] = 12; }, "entries of 12 bytes", 0, 0, false},
      {"entries past the end", [&](auto& f) { f[block + 6] = f[block + 7] = 0xFF; },
       "run past the end", 0, 0, false},
      {"font past the end", [&](auto& f) { put32(f, entry4 + 4, uint32_t(f.size()) - 100); },
       "lies outside the facts block", 4, 0},
      {"font offset huge", [&](auto& f) { put32(f, entry2 + 4, 0xFFFFFFF0u); },
       "lies outside the facts block", 2, 0},
      {"font before the block", [&](auto& f) { put32(f, entry3 + 4, 12228); },
       "lies outside the facts block", 3, 0},
      {"font height 0", [&](auto& f) { f[entry2 + 1] = 0; }, "0 scan lines high", 2, 0},
      {"font height 33", [&](auto& f) { f[entry2 + 1] = 33; }, "33 scan lines high", 2, 0},
      {"font count code", [&](auto& f) { f[entry4 + 2] = 2; }, "count code is 2", 4, 0},
      {"font fields without the flag",
       [&](auto& f) { f[entry2] &= static_cast<uint8_t>(~kFactFont); }, "without the font flag", 2,
       0},
      {"palette past the end", [&](auto& f) { put32(f, entry3 + 8, uint32_t(f.size()) - 47); },
       "palette (48 bytes", 0, 3},
      {"palette offset without the flag",
       [&](auto& f) { f[entry3] &= static_cast<uint8_t>(~kFactPalette); },
       "without the palette flag", 0, 3},
      {"unknown flag bits", [&](auto& f) { f[entry2] |= 0x80; }, "flag bits 128", 0, 0},
      {"part past the pages", [&](auto& f) { f[entry3 + 12] = 9; }, "next part is page 9", 0, 0},
      {"part is itself", [&](auto& f) { f[entry4 + 13] = 4; }, "previous part is page 4", 0, 0},
      {"sentinel past the end",
       [&](auto& f) {
         // Entries are 5 bytes each from 12003, so this is the start row of the one after page 4.
         // As 65535 rows it puts the facts block far past the end of the file, and the block
         // cannot be found.
         f[12000 + 3 + 5 * 4] = 0xFF;
         f[12000 + 4 + 5 * 4] = 0xFF;
       },
       "lies past the end of the file", 0, 0, false},
  };
  for (const Case& c : cases) {
    auto file = good;
    c.spoil(file);
    const auto book = author::readContainer(file);
    bool named = false;
    // Searches all departures, since one damaged byte may lead to more than one.
    for (const auto& d : book.departures)
      if (d.rule == "page-facts" && contains(d.text, c.words)) named = true;
    EXPECT_TRUE(named) << c.name << ": "
                       << (book.departures.empty() ? "no departure" : book.departures[0].text);
    EXPECT_FALSE(book.wellFormed()) << c.name;
    EXPECT_EQ(!book.facts.empty(), c.factsRead) << c.name;
    // 0 stands for no page, as page numbers start at 1.
    if (c.noFont) {
      EXPECT_FALSE(author::pageFacts(book, c.noFont).font) << c.name;
    }
    if (c.noPalette) {
      EXPECT_FALSE(author::pageFacts(book, c.noPalette).palette) << c.name;
    }
    // What is not spoilt is kept.
    if (c.factsRead && c.noFont != 2) {
      EXPECT_TRUE(author::pageFacts(book, 2).font) << c.name;
    }
    // Page 2's palette is checked wherever the entries could be read, so damage to another page,
    // or to page 2's font alone, must not cost it its palette.
    if (c.factsRead && c.noPalette != 2) {
      EXPECT_TRUE(author::pageFacts(book, 2).palette) << c.name;
    }
  }
}

TEST(PageFacts, InfoShowsThemAndNamesABrokenBlock) {
  author_test::Scratch dir;
  dir.write("FACTS.EXE", author::buildContainer(viewer(), factPages()));
  auto broken = author::buildContainer(viewer(), factPages());
  // Skips the 8-byte header and page 1's entry of 16 to reach byte 1 of page 2's entry. 40 is
  // above the limit of 32 scan lines, while the entry itself can still be read.
  broken[kFactRowBytes + 8 + 16 + 1] = 40;  // page 2's font height
  dir.write("BROKEN.EXE", broken);

  const auto run = author_test::screenbook({"info", "FACTS.EXE"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_TRUE(contains(run.out,
                       "  own screen: bright backgrounds, font 8x8 of 256 characters, palette "
                       "01060B 10151A"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "8-pixel letter spacing\n")) << run.out;
  EXPECT_TRUE(contains(run.out, "legacy aspect ratio, continued on page 4\n")) << run.out;
  EXPECT_TRUE(contains(run.out,
                       "  own screen: font 8x16 of 512 characters, 9-pixel letter spacing, "
                       "continues page 3\n"))
      << run.out;
  const auto json = nlohmann::json::parse(
      author_test::screenbook({"info", "--json", "FACTS.EXE"}, dir.path()).out);
  EXPECT_EQ(json["pages"][0]["facts"]["font"], nullptr);
  EXPECT_EQ(json["pages"][1]["facts"]["font"]["height"], 8);
  EXPECT_EQ(json["pages"][3]["facts"]["font"]["characters"], 512);
  EXPECT_EQ(json["pages"][3]["facts"]["letterSpacing9"], true);
  EXPECT_EQ(json["pages"][1]["facts"]["letterSpacing9"], false);
  // The second colour is palette bytes 3 to 5 of palette(1): 16, 21 and 26, or 10151A in
  // hexadecimal.
  EXPECT_EQ(json["pages"][1]["facts"]["palette"][1], "10151A");
  EXPECT_EQ(json["pages"][2]["facts"]["nextPart"], 4);

  const auto bad = author_test::screenbook({"info", "BROKEN.EXE"}, dir.path());
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(contains(bad.out, "  page-facts: page 2's font is 40 scan lines high")) << bad.out;
  // Page 2 still has its bright backgrounds, but the font with the bad height must no longer be
  // listed after them.
  EXPECT_FALSE(contains(bad.out, "own screen: bright backgrounds, font")) << bad.out;
}

}  // namespace
