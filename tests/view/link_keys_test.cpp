// Links from the keyboard: Tab and Shift-Tab move a highlight over the menu's links in the
// order of the page, Enter follows the highlighted one; seen from outside through scripted runs.
#include <gtest/gtest.h>

#include <set>

#include "tests/support/files.h"
#include "view_run.h"

namespace view_test {
namespace {

const std::filesystem::path kDemoBook = std::filesystem::path(SCREENBOOK_BUILD_DIR) / "DEMO.EXE";

// A page's rows as the book holds them, row 1 first.
struct PageRows {
  std::vector<std::vector<uint8_t>> rows;
};

PageRows pageOneOf(const std::vector<uint8_t>& file) {
  const auto firstRow = [&](int entry) {
    const std::size_t at = 12000 + 5 * static_cast<std::size_t>(entry) - 2;
    return static_cast<std::size_t>(file.at(at) | (file.at(at + 1) << 8));
  };
  PageRows page;
  for (std::size_t r = firstRow(1); r < firstRow(2); ++r) {
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(12228 + 160 * r);
    page.rows.emplace_back(begin, begin + 160);
  }
  return page;
}

// A cell of page 1: its row (from 1) and column (from 1).
using Cell = std::pair<int, int>;

// What a frame of page 1 shows against the page's own rows: the top row it shows, and every
// cell whose attribute differs from the page's, each checked to be the page's cell with its
// foreground and background swapped.
struct MenuFrame {
  int topRow = 0;
  std::set<Cell> highlighted;
};

// The top row is the one whose 25 rows the frame shows with nothing but attributes changed.
MenuFrame readMenuFrame(const PageRows& page, const Frame& frame) {
  MenuFrame result;
  for (int top = 1; top + 24 <= static_cast<int>(page.rows.size()); ++top) {
    bool fits = true;
    for (int r = 0; r < 25 && fits; ++r) {
      const auto shownRow = rowBytes(frame.screen.at(static_cast<std::size_t>(r)));
      const auto& pageRow = page.rows[static_cast<std::size_t>(top + r - 1)];
      for (std::size_t c = 0; c < 160 && fits; c += 2) fits = shownRow[c] == pageRow[c];
    }
    if (!fits) continue;
    result.topRow = top;
    for (int r = 0; r < 25; ++r) {
      const auto shownRow = rowBytes(frame.screen.at(static_cast<std::size_t>(r)));
      const auto& pageRow = page.rows[static_cast<std::size_t>(top + r - 1)];
      for (std::size_t c = 1; c < 160; c += 2) {
        if (shownRow[c] == pageRow[c]) continue;
        const uint8_t was = pageRow[c];
        const uint8_t now = shownRow[c];
        EXPECT_EQ(now & 0x07, (was >> 4) & 0x07) << "foreground at row " << top + r;
        EXPECT_EQ((now >> 4) & 0x07, was & 0x07) << "background at row " << top + r;
        result.highlighted.insert({top + r, static_cast<int>(c / 2) + 1});
      }
    }
    return result;
  }
  return result;
}

std::set<Cell> linkCells(int row, int first, int last) {
  std::set<Cell> cells;
  for (int c = first; c <= last; ++c) cells.insert({row, c});
  return cells;
}

// The last frame drawn at or before `t`.
const Frame& frameAt(const ViewRun& run, uint64_t t) {
  const Frame* last = &run.frames.at(0);
  for (const Frame& frame : run.frames) {
    if (frame.t <= t) last = &frame;
  }
  return *last;
}

TEST(LinkKeys, TabAndEnterOnTheDemoMenuOpenPageTwoAndEscKeepsTheHighlight) {
  ASSERT_TRUE(std::filesystem::exists(kDemoBook)) << kDemoBook;
  const auto file = test_support::readBytes(kDemoBook);
  const PageRows menu = pageOneOf(file);
  // The demo's one link, from its table: entry 2.
  const int row = file.at(12000 + 12), first = file.at(12000 + 10), last = file.at(12000 + 11);
  ASSERT_GT(row, 25);  // below the first window: Tab must bring it into view

  Workspace workspace;
  const ViewRun run = runView(workspace, kDemoBook,
                              "mouse absent\nat 100 press tab\nat 150 release tab\n"
                              "at 300 press enter\nat 350 release enter\n"
                              "at 500 press esc\nat 550 release esc\nstop-at 800\n");
  ASSERT_EQ(run.end.at("end"), "stopped") << run.stderrText;
  EXPECT_EQ(run.end.at("faults"), Json::array());

  const MenuFrame start = readMenuFrame(menu, frameAt(run, 90));
  EXPECT_EQ(start.topRow, 1);
  EXPECT_TRUE(start.highlighted.empty());

  const MenuFrame tabbed = readMenuFrame(menu, frameAt(run, 290));
  EXPECT_EQ(tabbed.topRow, row - 24);  // scrolled just far enough: the link on the bottom row
  EXPECT_EQ(tabbed.highlighted, linkCells(row, first, last));

  // Page 2 from its top: its first rows follow page 1's in the file.
  const auto& opened = frameAt(run, 490);
  const auto page2First = static_cast<std::size_t>(file.at(12008) | (file.at(12009) << 8));
  for (std::size_t r = 0; r < 25; ++r) {
    const auto begin = file.begin() + static_cast<std::ptrdiff_t>(12228 + 160 * (page2First + r));
    EXPECT_EQ(rowBytes(opened.screen[r]), std::vector<uint8_t>(begin, begin + 160)) << r;
  }

  const MenuFrame back = readMenuFrame(menu, run.frames.back());
  EXPECT_EQ(back.topRow, tabbed.topRow);
  EXPECT_EQ(back.highlighted, tabbed.highlighted);
}

// A menu of 60 rows with three links, in an order of the page unlike the table's: entry 2 far
// down on row 40, entries 3 and 4 side by side on row 5.
BookBytes threeLinkBook() {
  return markedBook({60, 30, 30, 30}, {{}, {0, 5, 12, 40}, {0, 20, 30, 5}, {0, 50, 60, 5}});
}

const std::set<Cell> kLink2 = linkCells(40, 5, 12);
const std::set<Cell> kLink3 = linkCells(5, 20, 30);
const std::set<Cell> kLink4 = linkCells(5, 50, 60);

PageRows pageOneOf(const BookBytes& book) { return pageOneOf(book.bytes()); }

// Key events of one step, each at its offset in ms from the step's start.
using Keys = std::vector<std::pair<int, std::string>>;

const Keys kTab = {{0, "press tab"}, {40, "release tab"}};
const Keys kShiftTab = {
    {0, "press lshift"}, {20, "press tab"}, {40, "release tab"}, {60, "release lshift"}};
const Keys kRightShiftTab = {
    {0, "key 0x36"}, {20, "press tab"}, {40, "release tab"}, {60, "key 0xb6"}};

struct Step {
  Keys keys;
  int topRow;
  const std::set<Cell>* highlighted;
};

TEST(LinkKeys, TabGoesInPageOrderAndShiftTabRoundFromTheFirstToTheLast) {
  const BookBytes book = threeLinkBook();
  const PageRows menu = pageOneOf(book);
  const std::vector<Step> steps = {
      {kTab, 1, &kLink3},       {kTab, 1, &kLink4},
      {kTab, 16, &kLink2},       // row 40 brought up to the bottom row
      {kTab, 5, &kLink3},        // round to the first, row 5 on top
      {kShiftTab, 16, &kLink2},  // Shift-Tab from the first: round to the last
      {kShiftTab, 5, &kLink4},  {kRightShiftTab, 5, &kLink3},
      {kTab, 5, &kLink4},  // both shifts up again: forwards
  };
  std::string script = "mouse absent\n";
  for (std::size_t i = 0; i < steps.size(); ++i) {
    for (const auto& [offset, event] : steps[i].keys) {
      script += "at " + std::to_string(100 + 200 * i + static_cast<std::size_t>(offset)) + " " +
                event + "\n";
    }
  }
  script += "stop-at " + std::to_string(100 + 200 * steps.size()) + "\n";
  const ViewRun run = runView(book, script);
  ASSERT_EQ(run.end.at("end"), "stopped") << run.stderrText;
  EXPECT_EQ(run.end.at("faults"), Json::array());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const MenuFrame frame = readMenuFrame(menu, frameAt(run, 100 + 200 * i + 190));
    EXPECT_EQ(frame.topRow, steps[i].topRow) << "step " << i + 1;
    EXPECT_EQ(frame.highlighted, *steps[i].highlighted) << "step " << i + 1;
  }
}

TEST(LinkKeys, EnterFollowsTheHighlightedLinkAndTheMouseStillFollowsItsOwn) {
  const BookBytes book = threeLinkBook();
  // Tab twice: entry 4 highlighted. Enter opens page 4; Esc back; a click on entry 3's link
  // opens page 3 whatever the highlight.
  const ViewRun run = runView(book,
                              "at 100 press tab\nat 140 release tab\nat 200 press tab\n"
                              "at 240 release tab\nat 300 press enter\nat 340 release enter\n"
                              "at 400 press esc\nat 440 release esc\nat 500 mouse 25 4\n"
                              "at 600 left down\nat 650 left up\nstop-at 800\n");
  ASSERT_EQ(run.end.at("end"), "stopped") << run.stderrText;
  EXPECT_EQ(markOf(frameAt(run, 390).screen[0]), std::make_pair(4, 1));
  EXPECT_EQ(readMenuFrame(pageOneOf(book), frameAt(run, 590)).highlighted, kLink4);
  EXPECT_EQ(markOf(run.frames.back().screen[0]), std::make_pair(3, 1));
}

// Keys that have nothing to do draw nothing: the window stays as it was, not even redrawn.
struct IdleCase {
  const char* name;
  std::vector<int> pageRows;
  std::vector<Entry> links;
  const char* before;  // script lines that bring the viewer where the key is tried, by 500 ms
  const char* key;     // the key tried at 600 ms
};

void PrintTo(const IdleCase& c, std::ostream* out) { *out << c.name; }

class IdleKeyTest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleKeyTest, DrawsNoFrame) {
  const IdleCase& c = GetParam();
  const ViewRun run = runView(markedBook(c.pageRows, c.links),
                              std::string("mouse absent\n") + c.before + "at 600 press " + c.key +
                                  "\nat 640 release " + c.key + "\nstop-at 1000\n");
  ASSERT_EQ(run.end.at("end"), "stopped") << run.stderrText;
  ASSERT_FALSE(run.frames.empty());
  EXPECT_LT(run.frames.back().t, 600u);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IdleKeyTest,
    ::testing::Values(
        IdleCase{"enterWithoutHighlight", {60, 30}, {{}, {0, 5, 12, 40}}, "", "enter"},
        IdleCase{"tabWithoutLinks", {60, 30}, {}, "", "tab"},
        IdleCase{"tabOnPageTwo",
                 {60, 30},
                 {{}, {0, 5, 12, 20}},
                 "at 100 press tab\nat 140 release tab\nat 200 press enter\n"
                 "at 240 release enter\n",
                 "tab"},
        IdleCase{"enterOnPageTwo",
                 {60, 30},
                 {{}, {0, 5, 12, 20}},
                 "at 100 press tab\nat 140 release tab\nat 200 press enter\n"
                 "at 240 release enter\n",
                 "enter"},
        IdleCase{"tabHeldRepeating",  // the first byte acts, its repeats do not
                 {60, 30, 30},
                 {{}, {0, 5, 12, 20}, {0, 5, 12, 21}},
                 "at 400 press tab\nat 450 key 0x0f\nat 500 key 0x0f\n",
                 "tab"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace view_test
