// Pages with a screen of their own: the viewer sets each page's blink bit, font and palette
// at its load, and gives the user's back on every way out; the record shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <ostream>

#include "author/book.h"
#include "author/viewer_image.h"
#include "textmode/vga_palette.h"
#include "view_run.h"

namespace view_test {
namespace {

// A font whose glyphs differ from the ROM's and from each other's.
author::PageFont testFont(uint8_t height, uint16_t characters, uint8_t seed) {
  author::PageFont font{height, characters, {}};
  for (std::size_t c = 0; c < characters; ++c)
    for (std::size_t line = 0; line < height; ++line)
      font.glyphs.push_back(static_cast<uint8_t>(c * 7 + seed * (line + 1)));
  return font;
}

// The palette of the VGA's 16 colours in another order, each slightly off.
author::PagePalette testPalette() {
  author::PagePalette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i)
    palette[i] = static_cast<uint8_t>(255 - 16 * (i % 16) - i / 16);
  return palette;
}

// What the record says of a font shown in the VGA's 16-line cells: FNV-1a over map B's then
// map A's glyphs, each cut or padded with blank rows to 16.
std::string expectedDigest(const author::PageFont& font) {
  uint32_t hash = 2166136261u;
  const std::size_t secondMap = font.characters == 512 ? 256 : 0;
  for (const std::size_t base : {std::size_t{0}, secondMap})
    for (std::size_t c = 0; c < 256; ++c)
      for (std::size_t line = 0; line < 16; ++line) {
        const uint8_t b = line < font.height ? font.glyphs[(base + c) * font.height + line] : 0;
        hash = (hash ^ b) * 16777619u;
      }
  char text[9];
  std::snprintf(text, sizeof text, "%08x", hash == 0 ? 1 : hash);
  return text;
}

// The palette as the DAC shows it: 6 bits a component, widened back to 8.
std::vector<std::string> expectedColours(const author::PagePalette& palette) {
  std::vector<std::string> colours;
  for (std::size_t c = 0; c < 16; ++c) {
    std::string hex;
    for (std::size_t i = 0; i < 3; ++i) {
      const int six = palette[3 * c + i] >> 2;
      char part[3];
      std::snprintf(part, sizeof part, "%02x", (six << 2) | (six >> 4));
      hex += part;
    }
    colours.push_back(hex);
  }
  return colours;
}

// As a page with a 512-character font shows them: attribute bit 3 picks the character set,
// so colours 8-15 show as 0-7.
std::vector<std::string> withTwoCharacterSets(std::vector<std::string> colours) {
  std::copy_n(colours.begin(), 8, colours.begin() + 8);
  return colours;
}

// The VGA's own 16 colours as a page palette.
author::PagePalette vgaColours() {
  author::PagePalette palette{};
  for (std::size_t c = 0; c < 16; ++c) {
    const auto rgb = textmode::vgaColour(static_cast<int>(c));
    palette[3 * c] = rgb.red;
    palette[3 * c + 1] = rgb.green;
    palette[3 * c + 2] = rgb.blue;
  }
  return palette;
}

// Page 1: a menu of 25 rows linking pages 2 (row 2) and 3 (row 3). Page 2: bright
// backgrounds, a 512-character font of 16 lines, its own palette. Page 3: blinking, a
// 256-character font of 8 lines.
std::vector<author::Page> factPages() {
  auto rowsOf = [](int page, int count) {
    std::vector<uint8_t> rows;
    for (int r = 1; r <= count; ++r) {
      const auto row = markedRow(page, r, 0x9E);
      rows.insert(rows.end(), row.begin(), row.end());
    }
    return rows;
  };
  std::vector<author::Page> pages = {
      {rowsOf(1, 25), {}}, {rowsOf(2, 30), {2, 1, 80}}, {rowsOf(3, 30), {3, 1, 80}}};
  pages[1].facts.brightBackgrounds = true;
  pages[1].facts.font = testFont(16, 512, 3);
  pages[1].facts.palette = testPalette();
  pages[2].facts.font = testFont(8, 256, 5);
  return pages;
}

std::vector<uint8_t> factBook(const std::vector<author::Page>& pages) {
  const auto image = author::viewerProgramImage();
  return author::buildContainer(std::vector<uint8_t>(image.begin(), image.end()), pages);
}

ViewRun runBook(const std::vector<uint8_t>& bytes, const std::string& script) {
  Workspace workspace;
  const auto path = workspace.write("FACTS.EXE", bytes);
  return runView(workspace, path, script);
}

// Page 2 by its link, back, page 3 by its link, back, and out.
const std::string kVisitBoth =
    "at 100 mouse 5 1\nat 150 left down\nat 200 left up\nat 400 press esc\nat 450 release esc\n"
    "at 600 mouse 5 2\nat 650 left down\nat 700 left up\nat 900 press esc\nat 950 release esc\n"
    "at 1200 press esc\n";

struct Look {
  bool blink;
  std::string font;
  std::vector<std::string> palette;
  bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& look) {
  out << (look.blink ? "blink" : "bright") << " font '" << look.font << "' palette";
  for (const auto& colour : look.palette) out << ' ' << colour;
  return out;
}

// The look of every frame that shows each page, which must be one look a page.
std::map<int, std::vector<Look>> looksByPage(const ViewRun& run) {
  std::map<int, std::vector<Look>> looks;
  for (const Frame& frame : run.frames) {
    const int page = markOf(frame.screen.at(0)).first;
    if (page == 0) continue;
    const Look look{frame.blink, frame.font, frame.palette};
    auto& seen = looks[page];
    if (seen.empty() || !(seen.back() == look)) seen.push_back(look);
  }
  return looks;
}

TEST(PageFacts, EachPageShowsInItsOwnModeFontAndPalette) {
  const auto pages = factPages();
  const ViewRun run = runBook(factBook(pages), kVisitBoth);
  ASSERT_EQ(run.status, 154) << run.stderrText << run.end.dump();
  auto looks = looksByPage(run);
  const Look plain{true, "", {}};
  const Look second{false, expectedDigest(*pages[1].facts.font),
                    withTwoCharacterSets(expectedColours(*pages[1].facts.palette))};
  const Look third{true, expectedDigest(*pages[2].facts.font), {}};
  EXPECT_EQ(looks[1], std::vector<Look>{plain});
  EXPECT_EQ(looks[2], std::vector<Look>{second});
  EXPECT_EQ(looks[3], std::vector<Look>{third});
  // The user's screen comes back in the ROM font and the VGA's colours, blinking.
  EXPECT_EQ(run.end.at("font"), nullptr);
  EXPECT_EQ(run.end.at("palette"), nullptr);
  EXPECT_EQ(run.end.at("blink"), true);
  EXPECT_EQ(run.end.at("faults"), Json::array()) << run.end.dump();
  EXPECT_TRUE(run.frames.back().font.empty());
}

// A fact that does not fit the file is left out; the rest of the page still shows.
TEST(PageFacts, AFactThatDoesNotFitIsLeftOut) {
  const auto pages = factPages();
  auto bytes = factBook(pages);
  const std::size_t block = author::readContainer(bytes).factsOffset;
  ASSERT_GT(block, 0u);
  // Page 3's font offset past the end of the file, page 2's palette offset before the block.
  const std::size_t entry2 = block + 8 + 16, entry3 = entry2 + 16;
  const uint32_t past = static_cast<uint32_t>(bytes.size() - 100);
  for (std::size_t i = 0; i < 4; ++i) {
    bytes[entry3 + 4 + i] = static_cast<uint8_t>(past >> (8 * i));
    bytes[entry2 + 8 + i] = static_cast<uint8_t>(12228u >> (8 * i));
  }
  const ViewRun run = runBook(bytes, kVisitBoth);
  ASSERT_EQ(run.status, 154) << run.stderrText;
  auto looks = looksByPage(run);
  EXPECT_EQ(looks[2], (std::vector<Look>{{false, expectedDigest(*pages[1].facts.font),
                                          withTwoCharacterSets(expectedColours(vgaColours()))}}));
  EXPECT_EQ(looks[3], (std::vector<Look>{{true, "", {}}}));
  EXPECT_EQ(run.end.at("faults"), Json::array()) << run.end.dump();
}

// Every way out while page 2's font and palette are loaded gives the user's back.
TEST(PageFacts, EveryWayOutGivesTheUsersScreenBack) {
  struct WayOut {
    const char* name;
    std::string script;
    int status;
  };
  const std::vector<WayOut> ways = {
      // R held on page 2 reloads it on every pass until a read fails.
      {"failedReload",
       "fail-read 60 5\nat 100 mouse 5 1\nat 150 left down\nat 200 left up\nat 400 press r\n"
       "at 5000 release r\n",
       5},
      // A Ctrl-Break from before the keyboard was taken, acted on at the banner.
      {"ctrlBreak",
       "at 0.15 ctrl-break\nat 100 mouse 5 1\nat 150 left down\nat 200 left up\n"
       "at 400 press esc\nat 450 release esc\nat 700 press esc\n",
       255},
  };
  const auto pages = factPages();
  for (const WayOut& way : ways) {
    const ViewRun run = runBook(factBook(pages), way.script);
    EXPECT_EQ(run.status, way.status) << way.name << run.stderrText << run.end.dump();
    EXPECT_FALSE(looksByPage(run)[2].empty()) << way.name << ": page 2 never shown";
    EXPECT_NE(looksByPage(run)[2].front().font, "") << way.name;
    EXPECT_EQ(run.end.at("font"), nullptr) << way.name;
    EXPECT_EQ(run.end.at("palette"), nullptr) << way.name;
    EXPECT_EQ(run.end.at("blink"), true) << way.name;
    EXPECT_EQ(run.end.at("keyboardVector"), "original") << way.name;
  }
}

// A Ctrl-C that DOS meets during start-up, while page 1's font and palette are being loaded:
// the Ctrl-C is typed at moments across the whole start-up (DOS acts on it at the viewer's
// next file operation, some before the font load, some after it, some after the palette),
// and every run it ends gives the ROM font, the VGA's colours and blinking back.
TEST(PageFacts, ACtrlCDuringStartUpGivesTheUsersScreenBack) {
  auto pages = factPages();
  pages[0].facts.font = testFont(16, 256, 9);
  pages[0].facts.palette = testPalette();
  const auto bytes = factBook(pages);
  int ended = 0;
  for (int tenths = 0; tenths <= 40; ++tenths) {
    char script[64];
    std::snprintf(script, sizeof script, "at %d.%d ctrl-c\nat 500 press esc\n", tenths / 10,
                  tenths % 10);
    const ViewRun run = runBook(bytes, script);
    if (run.status != 255) continue;
    ++ended;
    EXPECT_EQ(run.end.at("font"), nullptr) << script;
    EXPECT_EQ(run.end.at("palette"), nullptr) << script;
    EXPECT_EQ(run.end.at("blink"), true) << script;
    EXPECT_EQ(run.end.at("keyboardVector"), "original") << script;
  }
  EXPECT_GT(ended, 0) << "no Ctrl-C ended the start-up";
}

// A piece of 520 rows in XBin with its own font and palette, which pack cuts into two parts
// behind its menu (pages 2 and 3, rows 1-500 and 501-520, marked as rows of pages 2 and 3)
// sharing the font's and the palette's bytes.
std::vector<uint8_t> tallXbinWithFont(const author::PageFont& font) {
  std::vector<uint8_t> file = {'X', 'B', 'I', 'N', 0x1A, 80, 0, 520 & 0xFF, 520 >> 8, 16, 0x03};
  for (int i = 0; i < 48; ++i) file.push_back(static_cast<uint8_t>(63 - (i * 5) % 64));
  file.insert(file.end(), font.glyphs.begin(), font.glyphs.end());
  for (int row = 1; row <= 520; ++row) {
    const auto cells = row <= 500 ? markedRow(2, row, 0x1E) : markedRow(3, row - 500, 0x1E);
    file.insert(file.end(), cells.begin(), cells.end());
  }
  return file;
}

// A page whose own font (or palette) does not fit the file, loaded straight after a page
// with its own: Down at the bottom of the piece's first part (page 2) opens the second
// (page 3), whose entry is spoilt. That page shows in the ROM font (and the VGA's colours),
// never in the font (or colours) the page before left loaded; Up back to the first part
// shows its own again.
TEST(PageFacts, APageWhoseFontDoesNotFitShowsInTheRomFont) {
  // Where page 3's font is said to be: as packed, past the file's end, 16 bytes short of
  // its end (its 4096 bytes from there), or at the page table (before the block).
  enum class FontAt { kPacked, kPastEnd, kShort, kBeforeBlock };
  struct Spoilt {
    const char* name;
    FontAt fontAt;
    int height;           // -1: as packed
    int countCode;        // -1: as packed
    bool paletteOutside;  // the palette's offset past the file's end
    bool fontKept, paletteKept;
  };
  const std::vector<Spoilt> cases = {
      {"font past the end", FontAt::kPastEnd, -1, -1, false, false, true},
      {"font read short", FontAt::kShort, -1, -1, false, false, true},
      {"font before the block", FontAt::kBeforeBlock, -1, -1, false, false, true},
      {"height 0", FontAt::kPacked, 0, -1, false, false, true},
      {"height 33", FontAt::kPacked, 33, -1, false, false, true},
      {"count code 2", FontAt::kPacked, -1, 2, false, false, true},
      {"palette past the end", FontAt::kPacked, -1, -1, true, true, false},
      {"font and palette past the end", FontAt::kPastEnd, -1, -1, true, false, false},
  };
  const auto font = testFont(16, 256, 7);
  Workspace workspace;
  const auto piece = workspace.write("tall.xb", tallXbinWithFont(font));
  const auto packed = workspace.directory() / "TALL.EXE";
  std::string out, err;
  ASSERT_EQ(runCommand({"pack", "-o", packed.string(), piece.string()}, out, err), 0) << err;
  const auto book = test_support::readBytes(packed);
  const std::size_t block = author::readContainer(book).factsOffset;
  ASSERT_GT(block, 0u);
  const std::size_t entry3 = block + 8 + 2 * 16;
  ASSERT_NE(book[entry3] & 0x02, 0) << "page 3 packed without its font";
  ASSERT_NE(book[entry3] & 0x04, 0) << "page 3 packed without its palette";
  const std::string script =
      "mouse absent\nat 20 press tab\nat 40 release tab\nat 60 press enter\n"
      "at 80 release enter\nat 100 press end\nat 140 release end\nat 300 press down\n"
      "at 340 release down\nat 600 press up\nat 640 release up\nat 900 press esc\n"
      "at 940 release esc\nat 1200 press esc\nat 1240 release esc\n";

  // As packed, both parts show the piece's font and palette.
  const ViewRun whole = runBook(book, script);
  ASSERT_EQ(whole.status, 154) << whole.stderrText << whole.end.dump();
  auto looks = looksByPage(whole);
  ASSERT_EQ(looks[2].size(), 1u);
  const Look own = looks[2].front();
  EXPECT_EQ(own.font, expectedDigest(font));
  EXPECT_EQ(own.palette.size(), 16u);
  EXPECT_EQ(looks[3], std::vector<Look>{own});

  auto setWord = [](std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  for (const Spoilt& spoilt : cases) {
    auto bytes = book;
    const auto size = static_cast<uint32_t>(bytes.size());
    if (spoilt.fontAt == FontAt::kPastEnd) setWord(bytes, entry3 + 4, size + 100);
    if (spoilt.fontAt == FontAt::kShort) setWord(bytes, entry3 + 4, size - 4096 + 16);
    if (spoilt.fontAt == FontAt::kBeforeBlock) setWord(bytes, entry3 + 4, 12000u);
    if (spoilt.height >= 0) bytes[entry3 + 1] = static_cast<uint8_t>(spoilt.height);
    if (spoilt.countCode >= 0) bytes[entry3 + 2] = static_cast<uint8_t>(spoilt.countCode);
    if (spoilt.paletteOutside) setWord(bytes, entry3 + 8, size + 100);
    const ViewRun run = runBook(bytes, script);
    ASSERT_EQ(run.status, 154) << spoilt.name << run.stderrText << run.end.dump();
    looks = looksByPage(run);
    const Look second{true, spoilt.fontKept ? own.font : "",
                      spoilt.paletteKept ? own.palette : std::vector<std::string>{}};
    EXPECT_EQ(looks[2], std::vector<Look>{own}) << spoilt.name;
    EXPECT_EQ(looks[3], std::vector<Look>{second}) << spoilt.name;
    // Page 2, page 3, page 2 again: the frames go through all three.
    std::vector<int> order;
    for (const Frame& frame : run.frames) {
      const int page = markOf(frame.screen.at(0)).first;
      if (page != 0 && (order.empty() || order.back() != page)) order.push_back(page);
    }
    EXPECT_EQ(order, (std::vector<int>{2, 3, 2})) << spoilt.name;
    EXPECT_EQ(run.end.at("font"), nullptr) << spoilt.name;
    EXPECT_EQ(run.end.at("palette"), nullptr) << spoilt.name;
    EXPECT_EQ(run.end.at("faults"), Json::array()) << spoilt.name << run.end.dump();
  }
}

// A book without facts shows every page in the ROM font and the VGA's colours, blinking.
TEST(PageFacts, ABookWithoutFactsKeepsTheVgasOwn) {
  auto pages = factPages();
  for (auto& page : pages) page.facts = {};
  const ViewRun run = runBook(factBook(pages), kVisitBoth);
  ASSERT_EQ(run.status, 154);
  for (const Frame& frame : run.frames) {
    EXPECT_EQ(frame.font, "");
    EXPECT_TRUE(frame.palette.empty());
    EXPECT_TRUE(frame.blink);
  }
  EXPECT_EQ(looksByPage(run).size(), 3u);
}

}  // namespace
}  // namespace view_test
