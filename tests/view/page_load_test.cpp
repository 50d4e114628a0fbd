// A page load reads the page's rows in whole slots, many a read, and stops at the page's end:
// what it shows is what row-by-row reading showed, and the reads it makes are few.
#include <gtest/gtest.h>

#include "view_run.h"

namespace view_test {
namespace {

struct LoadCase {
  const char* name;
  std::vector<int> pages;  // rows of each page; page 1 is loaded at start-up
  int reads;               // block reads of page 1's load at start-up
  int lastTopRow;          // End's window on page 1
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class PageLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(PageLoad, ReadsWholeSlotsAndStopsAtThePagesEnd) {
  const LoadCase& c = GetParam();
  const BookBytes book = markedBook(c.pages);
  // End shows the window that ends with the page's last row.
  const ViewRun run = runView(book, "at 100 press end\nat 110 release end\nstop-at 500\n");
  const auto frames = shown(run);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().page, 1);
  EXPECT_EQ(frames.back().row, c.lastTopRow);
  EXPECT_EQ(run.end.at("faults"), Json::array()) << run.end.dump();

  // Read 1 is the table; reads 2 to 1 + reads load page 1, and the next one belongs to the
  // next load (R), not to start-up: the rest of the book is not read.
  const std::string reload = "at 100 press r\nat 101 release r\nstop-at 500\n";
  const ViewRun lastOfStart =
      runView(book, "fail-read " + std::to_string(1 + c.reads) + " 30\n" + reload);
  EXPECT_EQ(lastOfStart.status, 30);
  EXPECT_TRUE(shown(lastOfStart).empty()) << "the failing read came after start-up";
  const ViewRun firstOfReload =
      runView(book, "fail-read " + std::to_string(2 + c.reads) + " 30\n" + reload);
  EXPECT_EQ(firstOfReload.status, 30);
  EXPECT_FALSE(shown(firstOfReload).empty()) << "start-up made more reads than " << c.reads + 1;
}

INSTANTIATE_TEST_SUITE_P(Sizes, PageLoad,
                         ::testing::Values(LoadCase{"oneRow", {1, 30}, 1, 1},
                                           LoadCase{"demoMenu", {144, 66}, 1, 120},
                                           LoadCase{"oneRead", {409, 500}, 1, 385},
                                           LoadCase{"twoReads", {410, 500}, 2, 386},
                                           LoadCase{"fullStore", {500, 500, 500}, 2, 476},
                                           // Longer than the store: 500 slots, then it stops.
                                           LoadCase{"longerThanTheStore", {700, 10}, 2, 476}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace view_test
