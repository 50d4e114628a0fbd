// A tall piece that pack cuts into parts, read through as one page from outside: Down and
// PgDn go on past the bottom of a part, Up and PgUp back past its top.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/files.h"
#include "view_run.h"

namespace view_test {
namespace {

constexpr int kPieceRows = 1200;
// Blank rows, where pack cuts: parts of rows 1-470, 471-960 and 961-1200.
constexpr int kBlankRows[] = {470, 960};

bool isBlank(int row) { return row == kBlankRows[0] || row == kBlankRows[1]; }

std::vector<uint8_t> pieceRows() {
  std::vector<uint8_t> bytes;
  for (int row = 1; row <= kPieceRows; ++row) {
    char text[96];
    std::snprintf(text, sizeof text, "row %04d%72s", row, "");
    for (int c = 0; c < 80; ++c) {
      bytes.push_back(isBlank(row) ? ' ' : static_cast<uint8_t>(text[c]));
      bytes.push_back(isBlank(row) ? 0x17 : static_cast<uint8_t>(0x10 + row % 7));
    }
  }
  return bytes;
}

// The piece's row at the top of a frame (from the first numbered row on the screen), or 0
// for a frame that shows no row of the piece (the menu).
int pieceTopRow(const Frame& frame) {
  for (int r = 0; r < 25; ++r) {
    int number = 0;
    const std::string text = rowText(frame.screen.at(static_cast<std::size_t>(r)));
    if (std::sscanf(text.c_str(), "row %4d", &number) == 1) return number - r;
  }
  return 0;
}

class TallPiece : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto source = workspace_.write("tall.bin", pieceRows());
    book_ = workspace_.directory() / "TALL.EXE";
    std::string out, err;
    ASSERT_EQ(runCommand({"pack", "-o", book_.string(), source.string()}, out, err), 0) << err;
  }

  // The top rows the piece's frames show, in order, one entry for each change.
  std::vector<int> topRows(const std::string& keys) {
    // Tab and Enter open the first part from the menu.
    run_ = runView(workspace_, book_,
                   "mouse absent\nat 100 press tab\nat 140 release tab\nat 200 press enter\n"
                   "at 240 release enter\n" +
                       keys);
    EXPECT_EQ(run_.end.at("faults"), Json::array());
    std::vector<int> tops;
    for (const Frame& frame : run_.frames) {
      const int top = pieceTopRow(frame);
      if (top != 0 && (tops.empty() || tops.back() != top)) tops.push_back(top);
    }
    return tops;
  }

  Workspace workspace_;
  std::filesystem::path book_;
  ViewRun run_;
};

// Every step moves the window one row, but where a part ends: there the next part's first
// window follows its last (from rows `end` - 24 to `end` to rows `end` + 1 on).
void expectReadThrough(const std::vector<int>& tops, int direction) {
  const std::vector<int> partEnds = {470, 960};
  for (std::size_t i = 1; i < tops.size(); ++i) {
    const int step = tops[i] - tops[i - 1];
    if (step == direction) continue;
    const int lower = std::min(tops[i], tops[i - 1]);
    const bool atAPartEnd =
        std::abs(step) == 25 && (lower + 24 == partEnds[0] || lower + 24 == partEnds[1]);
    EXPECT_TRUE(atAPartEnd) << "from top row " << tops[i - 1] << " to " << tops[i];
  }
}

TEST_F(TallPiece, PgDnAloneReadsItFromItsTopToItsLastRow) {
  // 1200 rows at a row a pass, 15 ms a pass: well within 30 s.
  const std::vector<int> tops =
      topRows("at 1000 press pgdn\nat 31000 release pgdn\nstop-at 31500\n");
  ASSERT_FALSE(tops.empty());
  EXPECT_EQ(tops.front(), 1);
  EXPECT_EQ(tops.back(), kPieceRows - 24);  // the last window ends with the piece's last row
  expectReadThrough(tops, 1);
  // Every row of the piece was on the screen.
  std::vector<bool> seen(kPieceRows + 1, false);
  for (const int top : tops)
    for (int r = top; r < top + 25 && r <= kPieceRows; ++r)
      seen[static_cast<std::size_t>(r)] = true;
  EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), true), kPieceRows);
}

TEST_F(TallPiece, DownAndPgDnThenUpAndPgUpGoOnAcrossThePartsAndEscGoesToTheMenu) {
  const std::vector<int> tops = topRows(
      "at 1000 press down\nat 13000 release down\nat 13100 press pgdn\n"
      "at 30000 release pgdn\nat 30100 press up\nat 50000 release up\n"
      "at 50100 press pgup\nat 60000 release pgup\nat 60100 press esc\n"
      "at 60140 release esc\nstop-at 60500\n");
  ASSERT_FALSE(tops.empty());
  const auto bottom = std::find(tops.begin(), tops.end(), kPieceRows - 24);
  ASSERT_NE(bottom, tops.end()) << "the last row never came into view";
  expectReadThrough({tops.begin(), bottom + 1}, 1);
  EXPECT_EQ(tops.back(), 1) << "Up and PgUp did not go back to the top of the first part";
  expectReadThrough({bottom, tops.end()}, -1);
  // Esc: the menu, where it was left.
  EXPECT_EQ(pieceTopRow(run_.frames.back()), 0);
}

}  // namespace
}  // namespace view_test
