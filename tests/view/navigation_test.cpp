// The navigation loop seen from outside: keys, mouse and pacing, through scripted runs.
#include <gtest/gtest.h>

#include "view_run.h"

namespace view_test {
namespace {

// Shared end check for runs that leave the viewer by themselves: nothing was recorded as a fault,
// the keyboard vector is back to the original and the pointer is hidden. A failed fault check
// prints the whole end record.
void expectCleanEnd(const ViewRun& run) {
  EXPECT_EQ(run.end.at("faults"), Json::array()) << run.end.dump();
  EXPECT_EQ(run.end.at("keyboardVector"), "original");
  EXPECT_EQ(run.end.at("pointer"), "hidden");
}

// No input is sent, so whatever is on screen was drawn before the first wait. Each of the 25
// screen rows must carry the mark of page 1 and of its own row number, counted from 1.
TEST(FirstPass, DrawsPageOneBeforeWaiting) {
  const ViewRun run = runView(demoShapedBook(), "stop-at 200\n");
  EXPECT_EQ(run.end.at("end"), "stopped");
  ASSERT_GE(run.frames.size(), 1u);
  for (std::size_t r = 0; r < 25; ++r) {
    EXPECT_EQ(markOf(run.frames[0].screen[r]), std::make_pair(1, static_cast<int>(r) + 1))
        << "screen row " << r;
  }
}

// Between 1000 and 1400 ms every pass moves the window by `step` rows and lasts `delay` ms
// (plus the passes' own calls, well under a millisecond).
void expectSteadyScrolling(const ViewRun& run, int step, uint64_t delay) {
  std::vector<Shown> moving;
  for (const Shown& s : shown(run)) {
    // A frame stamped exactly 1000 is left out because it may come from before the key or pointer
    // took effect. Measuring starts with the first frame after it.
    if (s.t > 1000 && s.t <= 1400) moving.push_back(s);
  }
  // Keeps the loop below from passing on an empty list. The slowest case, 45 ms a pass, still
  // gives about eight frames in 400 ms. A failure here returns from this helper only, and the
  // calling test goes on.
  ASSERT_GE(moving.size(), 5u);
  for (std::size_t i = 1; i < moving.size(); ++i) {
    EXPECT_EQ(moving[i].row - moving[i - 1].row, step) << "frame " << i;
    // Times are unsigned, so this relies on frames being in time order. A delay of 30 accepts a
    // gap of 30 or 31 ms, the extra one covering the passes' own calls.
    const uint64_t gap = moving[i].t - moving[i - 1].t;
    EXPECT_GE(gap, delay);
    EXPECT_LE(gap, delay + 1);
  }
}

// Held scroll keys: one row per pass, paced by their own delay.
struct HeldKey {
  // Serves both as the key's word in the script and as the test's name, so it must be valid as
  // both.
  const char* name;
  // Upward keys need a start at the bottom, since the book opens at row 1 where they could not
  // move the window.
  const char* setUp;  // script lines that bring the window where the key can move it
  int step;           // rows per pass
  uint64_t delay;     // ms per pass
};

// Test names and failure messages show the case by its name.
void PrintTo(const HeldKey& c, std::ostream* out) { *out << c.name; }

class HeldKeyTest : public ::testing::TestWithParam<HeldKey> {};

TEST_P(HeldKeyTest, MovesOneRowPerPassWithItsDelay) {
  const HeldKey& key = GetParam();
  // The mouse is absent so that no pointer on an edge row can add scrolling of its own. The hold
  // covers exactly the stretch that expectSteadyScrolling measures. Even at 15 ms a pass, 400 ms
  // moves about 27 rows, well short of the 119 between the top and bottom windows.
  const std::string script = std::string("mouse absent\n") + key.setUp + "at 1000 press " +
                             key.name + "\nat 1400 release " + key.name + "\nat 2000 press esc\n";
  const ViewRun run = runView(demoShapedBook(), script);
  // 154 is the status these tests expect when the viewer is left from page 1. The timing checks
  // mean little if the run ended otherwise, so the test stops here.
  ASSERT_EQ(run.status, 154) << run.stderrText;
  expectCleanEnd(run);
  expectSteadyScrolling(run, key.step, key.delay);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, HeldKeyTest,
    ::testing::Values(HeldKey{"down", "", 1, 30}, HeldKey{"pgdn", "", 1, 15},
                      HeldKey{"up", "at 100 press end\nat 110 release end\n", -1, 30},
                      HeldKey{"pgup", "at 100 press end\nat 110 release end\n", -1, 15}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Keys that set the window and pass again at once: many frames in a short hold.
struct JumpKey {
  const char* name;
  const char* setUp;
  // Top row, counted from 1, that each frame during the hold must show.
  int expectedTopRow;
  int holdMs;
  // Least number of frames drawn strictly inside the hold. 20 frames in 10 ms leave about half a
  // millisecond a pass, which rules out any scroll delay.
  int minimumFrames;
};

// Test names and failure messages show the case by its name.
void PrintTo(const JumpKey& c, std::ostream* out) { *out << c.name; }

class JumpKeyTest : public ::testing::TestWithParam<JumpKey> {};

TEST_P(JumpKeyTest, SetsTheWindowOnEveryPassWithoutDelay) {
  const JumpKey& key = GetParam();
  const int release = 1000 + key.holdMs;
  const std::string script = std::string("mouse absent\n") + key.setUp + "at 1000 press " +
                             key.name + "\nat " + std::to_string(release) + " release " + key.name +
                             "\nat 2000 press esc\n";
  const ViewRun run = runView(demoShapedBook(), script);
  ASSERT_EQ(run.status, 154) << run.stderrText;
  expectCleanEnd(run);
  int framesWhileHeld = 0;
  for (const Shown& s : shown(run)) {
    // Both ends are left out: a frame at 1000 may precede the key's effect, and one at the release
    // may follow it.
    if (s.t > 1000 && s.t < static_cast<uint64_t>(release)) {
      ++framesWhileHeld;
      EXPECT_EQ(s.row, key.expectedTopRow);
      EXPECT_EQ(s.page, 1);
    }
  }
  EXPECT_GE(framesWhileHeld, key.minimumFrames);
}

// A reload reads the whole book again, so R passes less often than Home and End; still no
// delay comes between its passes.
INSTANTIATE_TEST_SUITE_P(
    Keys, JumpKeyTest,
    ::testing::Values(JumpKey{"end", "", 120, 10, 20},
                      JumpKey{"home", "at 100 press end\nat 110 release end\n", 1, 10, 20},
                      JumpKey{"r", "at 100 press down\nat 220 release down\n", 5, 100, 15}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Getting from row 1 to row 120 takes 119 moves, about 3.6 s at 30 ms each. The hold lasts 5.9 s,
// so the last two seconds or so are spent against the bottom.
TEST(HeldKeys, DownStopsAtTheLastWindowAndKeepsPacing) {
  const ViewRun run = runView(demoShapedBook(),
                              "mouse absent\nat 100 press down\nat 6000 release down\n"
                              "at 6100 press esc\n");
  ASSERT_EQ(run.status, 154);
  const auto frames = shown(run);
  // Reaching the bottom accounts for only about 120 frames, so more than 150 shows that passes go
  // on there. It also makes the indexing from the end below valid.
  ASSERT_GT(frames.size(), 150u);
  int last = 0;
  for (const Shown& s : frames) last = std::max(last, s.row);
  EXPECT_EQ(last, 120);  // rowEnd 145 - 25
  EXPECT_EQ(frames[frames.size() - 1].row, 120);
  // The last two frames both fall at the bottom, so their gap shows that a pass which cannot move
  // still waits its full delay.
  const uint64_t gap = frames[frames.size() - 1].t - frames[frames.size() - 2].t;
  EXPECT_GE(gap, 30u);
  EXPECT_LE(gap, 31u);
}

// Scrolling follows the last byte from the keyboard, not a record of which keys are down. Shift's
// byte replaces Down's, and Shift's release does not bring the scrolling back although Down stays
// held until 1100.
TEST(HeldKeys, AnotherByteStopsTheScrolling) {
  const ViewRun run = runView(demoShapedBook(),
                              "mouse absent\nat 100 press down\nat 400 press lshift\n"
                              "at 1000 release lshift\nat 1100 release down\nat 1200 press esc\n");
  ASSERT_EQ(run.status, 154);
  int rowAtShift = 0;
  for (const Shown& s : shown(run)) {
    // Keeps the row of the last frame up to the Shift press. Frames between 400 and 401 ms are
    // neither kept nor compared, which leaves room for a pass already under way.
    if (s.t <= 400) rowAtShift = s.row;
    if (s.t > 401) {
      EXPECT_EQ(s.row, rowAtShift) << "moved at " << s.t;
    }
  }
  // Shows that Down was really scrolling before Shift. 300 ms at 30 ms a pass should bring the
  // window to about row 11.
  EXPECT_GT(rowAtShift, 5);
}

// Both a named key and raw bytes are tried. The single frame is the opening one, so none of them
// made the loop pass again.
TEST(Keys, OtherKeysDoNotEndTheWait) {
  const ViewRun run = runView(demoShapedBook(),
                              "mouse absent\nat 100 press space\nat 150 release space\n"
                              "at 200 key 0x1e 0x9e 0xe0\nstop-at 1000\n");
  EXPECT_EQ(run.end.at("end"), "stopped");
  EXPECT_EQ(run.frames.size(), 1u);
}

// The first prefixed pair must act as End and bring the window to row 120, the second as Up and
// take it to 119. Up is held for 25 ms, less than its 30 ms delay, so it moves one row only.
TEST(Keys, CursorBlockKeysActLikeTheirKeypadTwins) {
  const ViewRun run = runView(demoShapedBook(),
                              "mouse absent\nat 100 key 0xe0 0x4f\nat 110 key 0xe0 0xcf\n"
                              "at 200 key 0xe0 0x48\nat 225 key 0xe0 0xc8\nat 300 press esc\n");
  ASSERT_EQ(run.status, 154);
  const auto frames = shown(run);
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[frames.size() - 1].row, 119);
}

// No release is ever sent. The end time may be at most 1 ms after the press, so the viewer cannot
// be waiting for one.
TEST(Escape, OnPageOneEndsInTheSamePassWithoutTheRelease) {
  const ViewRun run = runView(demoShapedBook(), "at 100 press esc\n");
  ASSERT_EQ(run.status, 154);
  EXPECT_EQ(run.end.at("end"), "exit");
  EXPECT_LE(run.end.at("t").get<uint64_t>(), 101u);
  expectCleanEnd(run);
}

TEST(Escape, HeldOnAnotherPageGoesBackAndWaitsForTheRelease) {
  // End brings row 136 to screen row 16; the click opens page 2; Esc held goes back, and the
  // loop passes again only once the Esc code is no longer the last byte.
  const ViewRun run = runView(demoShapedBook(),
                              "at 100 press end\nat 110 release end\nat 200 mouse 5 16\n"
                              "at 300 left down\nat 350 left up\nat 500 press esc\n"
                              "stop-at 1500\n");
  // Esc on page 1 would exit. Being cut off at 1500 instead shows that the one held press is not
  // taken again as the way out once page 1 is back.
  EXPECT_EQ(run.end.at("end"), "stopped");
  const auto frames = shown(run);
  ASSERT_FALSE(frames.empty());
  // Still waiting: page 1 is loaded but not yet drawn.
  EXPECT_EQ(frames.back().page, 2);
}

// The demo book's link: row 136 of page 1, columns 4 to 11.
struct LinkCase {
  int column;  // 1-based
  bool hits;
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << "column " << c.column; }

class DemoLinkTest : public ::testing::TestWithParam<LinkCase> {};

// Script mouse positions count from 0, hence the column less one: column 4 becomes 3. With the
// window at row 120, screen row 16 is page row 136. A click acts on the release, so hit or miss,
// nothing may be drawn while the button is held.
TEST_P(DemoLinkTest, LeftClickOnRow136) {
  const LinkCase& c = GetParam();
  const std::string script = "at 100 press end\nat 110 release end\nat 200 mouse " +
                             std::to_string(c.column - 1) +
                             " 16\nat 300 left down\nat 350 left up\nstop-at 600\n";
  const ViewRun run = runView(demoShapedBook(), script);
  const auto frames = shown(run);
  ASSERT_FALSE(frames.empty());
  for (const Shown& s : frames) {
    if (s.t >= 300 && s.t < 350) {
      ADD_FAILURE() << "frame drawn before the button's release";
    }
  }
  // A hit opens page 2 from its top, and a miss leaves page 1 at the bottom window.
  EXPECT_EQ(frames.back().page, c.hits ? 2 : 1);
  EXPECT_EQ(frames.back().row, c.hits ? 1 : 120);
}

// Columns 4 and 11 are the first and last of the link, 3 and 12 the nearest ones outside it, and 7
// lies within.
INSTANTIATE_TEST_SUITE_P(Columns, DemoLinkTest,
                         ::testing::Values(LinkCase{4, true}, LinkCase{11, true}, LinkCase{7, true},
                                           LinkCase{3, false}, LinkCase{12, false}),
                         [](const auto& testCase) {
                           return "column" + std::to_string(testCase.param.column);
                         });

// Up is held for 20 ms, less than one 30 ms pass, so it moves the window by a single row. The same
// click then misses on row 16 and hits on row 17, so links are matched by page row and not by a
// fixed place on the screen.
TEST(Links, FollowPageOnesScrolling) {
  // Window at row 119: row 136 is on screen row 17, not 16.
  const std::string base =
      "at 100 press end\nat 110 release end\nat 120 press up\nat 140 release up\n";
  const ViewRun miss = runView(demoShapedBook(), base +
                                                     "at 200 mouse 5 16\nat 300 left down\n"
                                                     "at 350 left up\nstop-at 600\n");
  EXPECT_EQ(shown(miss).back().page, 1);
  const ViewRun hit = runView(demoShapedBook(), base +
                                                    "at 200 mouse 5 17\nat 300 left down\n"
                                                    "at 350 left up\nstop-at 600\n");
  EXPECT_EQ(shown(hit).back().page, 2);
}

TEST(Links, BackToPageOneWhereItWasLeft) {
  // Esc's release arrives while page 1 loads, so the pass after going back does not end.
  const ViewRun run = runView(demoShapedBook(),
                              "at 100 press end\nat 110 release end\nat 200 mouse 5 16\n"
                              "at 300 left down\nat 350 left up\nat 400 press down\n"
                              "at 700 release down\nat 800 press esc\nat 801 release esc\n"
                              "stop-at 1500\n");
  const auto frames = shown(run);
  // Page 2 must have scrolled for the final check to mean something: its own position must not
  // replace the row 120 remembered for page 1.
  bool sawPageTwoScrolled = false;
  for (const Shown& s : frames) {
    if (s.page == 2 && s.row > 1) sawPageTwoScrolled = true;
  }
  EXPECT_TRUE(sawPageTwoScrolled);
  EXPECT_EQ(frames.back().page, 1);
  EXPECT_EQ(frames.back().row, 120);
  EXPECT_EQ(run.end.at("end"), "stopped");
}

TEST(Links, EntryOneReloadsPageOneFromItsTop) {
  // Entry 1 links page 1 itself on row 4, columns 1 to 5. One pass of Down brings the window
  // to row 2, where row 4 is on screen row 2.
  const BookBytes book = markedBook({60}, {{0, 1, 5, 4}});
  const ViewRun run = runView(book,
                              "at 100 press down\nat 105 release down\nat 200 mouse 2 2\n"
                              "at 300 left down\nat 350 left up\nstop-at 700\n");
  const auto frames = shown(run);
  ASSERT_GE(frames.size(), 3u);
  // Without this check the test would also pass if Down had never moved the window, as row 1 is
  // where the book opens. Following the link goes to the top, unlike going back, which returns to
  // the row that was left.
  bool sawRowTwo = false;
  for (const Shown& s : frames) {
    if (s.t < 300 && s.row == 2) sawRowTwo = true;
  }
  EXPECT_TRUE(sawRowTwo);
  EXPECT_EQ(frames.back().page, 1);
  EXPECT_EQ(frames.back().row, 1);
}

// The button acts on its release: no frame may come during the 200 ms hold, and afterwards page 1
// is back at the row it was left on.
TEST(RightButton, OnAnotherPageGoesBackAfterTheRelease) {
  const ViewRun run = runView(demoShapedBook(),
                              "at 100 press end\nat 110 release end\nat 200 mouse 5 16\n"
                              "at 300 left down\nat 350 left up\nat 500 right down\n"
                              "at 700 right up\nstop-at 900\n");
  for (const Shown& s : shown(run)) {
    if (s.t >= 500 && s.t < 700) {
      ADD_FAILURE() << "frame at " << s.t << " while held";
    }
  }
  EXPECT_EQ(shown(run).back().page, 1);
  EXPECT_EQ(shown(run).back().row, 120);
}

TEST(RightButton, OnPageOneEndsAfterTheRelease) {
  const ViewRun run = runView(demoShapedBook(), "at 100 right down\nat 400 right up\n");
  ASSERT_EQ(run.status, 154);
  // The press comes at 100, so an end no earlier than 400 shows that the viewer waited for the
  // release.
  EXPECT_GE(run.end.at("t").get<uint64_t>(), 400u);
  expectCleanEnd(run);
}

// Unlike on page 1, where a held left button draws nothing until its release, the loop here keeps
// passing. More than 20 frames within 10 ms means under half a millisecond each, so no delay is
// applied.
TEST(LeftButton, HeldOnAnotherPageKeepsRedrawingWithoutPause) {
  const ViewRun run = runView(demoShapedBook(),
                              "at 100 press end\nat 110 release end\nat 200 mouse 5 16\n"
                              "at 300 left down\nat 350 left up\nat 400 left down\n"
                              "at 410 left up\nstop-at 500\n");
  int frames = 0;
  for (const Shown& s : shown(run)) {
    if (s.t > 400 && s.t < 410) {
      ++frames;
      EXPECT_EQ(s.page, 2);
    }
  }
  EXPECT_GT(frames, 20);
}

struct EdgeCase {
  const char* name;
  // Must put the pointer on the edge row at 1000 and take it off at 1400, the stretch that
  // expectSteadyScrolling measures.
  const char* script;
  int step;
  uint64_t delay;
};

// Test names and failure messages show the case by its name.
void PrintTo(const EdgeCase& c, std::ostream* out) { *out << c.name; }

class EdgeTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeTest, PointerOnAnEdgeRowScrolls) {
  const EdgeCase& c = GetParam();
  const ViewRun run = runView(demoShapedBook(), std::string(c.script) + "stop-at 1500\n");
  expectSteadyScrolling(run, c.step, c.delay);
}

// Rows 0 and 24 are the first and last of the screen, and row 12 is on neither edge. An edge adds
// its row to the key's, so both combined cases move 2 rows a pass. With PgDn the delays add up, 15
// + 30 = 45 ms, while with Down the pass stays at 30 ms.
INSTANTIATE_TEST_SUITE_P(
    Edges, EdgeTest,
    ::testing::Values(EdgeCase{"bottom", "at 1000 mouse 10 24\nat 1400 mouse 10 12\n", 1, 30},
                      EdgeCase{"top",
                               "at 100 press end\nat 110 release end\nat 1000 mouse 10 0\n"
                               "at 1400 mouse 10 12\n",
                               -1, 30},
                      EdgeCase{"bottomWithDown",
                               "at 1000 mouse 10 24\nat 1000 press down\n"
                               "at 1400 mouse 10 12\n",
                               2, 30},
                      EdgeCase{"bottomWithPgDn",
                               "at 1000 mouse 10 24\nat 1000 press pgdn\n"
                               "at 1400 mouse 10 12\n",
                               2, 45}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// Counts frames rather than rows, because the window already stands at row 1: an upward scroll
// could not move it, but its passes would still draw.
TEST(Edges, WithoutAMouseRowZeroIsNoEdge) {
  const ViewRun run = runView(demoShapedBook(), "mouse absent\nat 100 mouse 0 0\nstop-at 1000\n");
  EXPECT_EQ(run.frames.size(), 1u);
}

// A page of exactly 25 rows has one window only, so Down can never leave row 1.
TEST(ShortPages, TwentyFiveRowsNeverMoveButStillPace) {
  const ViewRun run = runView(markedBook({25}),
                              "mouse absent\nat 100 press down\n"
                              "at 400 release down\nat 500 press esc\n");
  ASSERT_EQ(run.status, 154);
  const auto frames = shown(run);
  ASSERT_GT(frames.size(), 5u);
  for (std::size_t i = 1; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].row, 1);
    // Only pairs with both frames inside the hold are compared, as the gaps around the press and
    // the release depend on the script and not on the pacing.
    if (frames[i - 1].t > 100 && frames[i].t < 400) {
      EXPECT_GE(frames[i].t - frames[i - 1].t, 30u);
    }
  }
}

// Page 2 gives the book rows beyond page 1's 24. Screen row 25 must stay empty and not show the
// first of them.
TEST(ShortPages, FewerThanTwentyFiveRowsShowZeroCellsBelow) {
  const ViewRun run = runView(markedBook({24, 30}), "mouse absent\nstop-at 100\n");
  ASSERT_FALSE(run.frames.empty());
  EXPECT_EQ(markOf(run.frames[0].screen[23]), std::make_pair(1, 24));
  // A screen row is recorded as hex text: 80 cells of 2 bytes, two digits a byte, make 320 digits.
  EXPECT_EQ(run.frames[0].screen[24], std::string(320, '0'));
}

}  // namespace
}  // namespace view_test
