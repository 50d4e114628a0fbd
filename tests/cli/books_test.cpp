// info and render on what a book says of itself: pages no click reaches, and books made for
// bright backgrounds, which both draw and describe as the viewer shows them, unasked.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace fs = std::filesystem;

namespace cli_test {
namespace {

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
  EXPECT_FALSE(contains(text.out, "page 2 has no link")) << text.out;
  const Result json = screenbook({"info", "--json", (dir / "BOOK.EXE").string()});
  EXPECT_EQ(json.status, 1);
  const auto j = nlohmann::json::parse(json.out);
  ASSERT_EQ(j["departures"].size(), 1u) << json.out;
  EXPECT_EQ(j["departures"][0]["rule"], "unreachable-page");
}

// A book of one page whose cells have bit 7 set, packed for bright backgrounds or not.
struct TwoBooks {
  Scratch dir;
  TwoBooks() {
    writeBytes(dir / "page.bin", rowsOf('B', 0xC7, 3));  // bit 7, red background, grey text
    for (const bool bright : {false, true}) {
      std::vector<std::string> words = {"pack", "--no-menu", "-o",
                                        (dir / (bright ? "BRIGHT.EXE" : "BLINK.EXE")).string(),
                                        (dir / "page.bin").string()};
      if (bright) words.insert(words.begin() + 1, "--ice");
      const Result run = screenbook(words);
      if (run.status != 0) throw std::runtime_error("pack failed: " + run.err);
    }
  }
  std::string render(const std::vector<std::string>& words) const {
    std::vector<std::string> all = {"render"};
    all.insert(all.end(), words.begin(), words.end());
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
  ASSERT_NE(blinkPage, icePage);
  EXPECT_EQ(books.render({(books.dir / "BRIGHT.EXE").string()}), icePage);
  EXPECT_EQ(books.render({(books.dir / "BRIGHT.EXE").string(), "--ice"}), icePage);
  EXPECT_EQ(books.render({(books.dir / "BLINK.EXE").string()}), blinkPage);
}

TEST(BrightBackgrounds, InfoSaysSo) {
  const TwoBooks books;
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
  for (const char* page : {"1", "2"}) {
    const std::string fromBook = (dir / "book.png").string(),
                      fromFile = (dir / "file.png").string();
    ASSERT_EQ(
        screenbook({"render", (dir / "BOOK.EXE").string(), "--page", page, "-o", fromBook}).status,
        0);
    const Result run =
        screenbook({"render", (dir / "book.txt").string(), "--page", page, "-o", fromFile});
    ASSERT_EQ(run.status, 0) << page << ": " << run.err;
    EXPECT_EQ(readText(fromFile), readText(fromBook)) << "page " << page;
  }
}

TEST(PageRows, OneRowIsSaidSo) {
  const Scratch dir;
  writeBytes(dir / "BOOK.EXE", smallBook(2, 1));
  const Result text = screenbook({"info", (dir / "BOOK.EXE").string()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "page 2: 1 row from row ")) << text.out;
  EXPECT_FALSE(contains(text.out, " 1 rows")) << text.out;
}

}  // namespace
}  // namespace cli_test
