// Esc on a page above 1 goes back to the menu page however long the key is held: the loop
// waits for the Esc code to leave the keyboard's last byte before it passes again.
#include <gtest/gtest.h>

#include "view_run.h"

namespace view_test {
namespace {

// End brings the demo's link row 136 to screen row 16 (top row 120); the click opens page 2.
constexpr const char* kOpenPageTwo =
    "at 100 press end\nat 110 release end\nat 200 mouse 5 16\nat 300 left down\n"
    "at 350 left up\n";
constexpr uint64_t kEscPressed = 500;

struct HoldCase {
  uint64_t holdMs;
};

void PrintTo(const HoldCase& c, std::ostream* out) { *out << c.holdMs << " ms"; }

class EscHeldOnPageTwo : public ::testing::TestWithParam<HoldCase> {};

TEST_P(EscHeldOnPageTwo, GoesBackWhereItWasLeftAndTheBookRunsOn) {
  const uint64_t released = kEscPressed + GetParam().holdMs;
  const std::string script = std::string(kOpenPageTwo) + "at " + std::to_string(kEscPressed) +
                             " press esc\nat " + std::to_string(released) +
                             " release esc\n"
                             "at 2000 press up\nat 2020 release up\n"
                             "at 2500 press esc\nat 2600 release esc\n";
  const ViewRun run = runView(demoShapedBook(), script);

  ASSERT_EQ(run.status, 154) << run.stderrText;
  EXPECT_EQ(run.end.at("end"), "exit");
  EXPECT_EQ(run.end.at("faults"), Json::array()) << run.end.dump();
  EXPECT_EQ(run.end.at("keyboardVector"), "original");
  // Not the Esc on page 2 but the one on page 1 ended the book, in its own pass.
  const uint64_t endedAt = run.end.at("t").get<uint64_t>();
  EXPECT_GE(endedAt, 2500u);
  EXPECT_LE(endedAt, 2501u);

  const auto frames = shown(run);
  bool sawPageTwo = false, sawBack = false, sawScrolled = false;
  for (const Shown& s : frames) {
    if (s.t < kEscPressed) {
      if (s.page == 2) sawPageTwo = true;
      continue;
    }
    if (s.t < released) {
      // Page 1 is in the row store, but no pass runs while Esc is still the last byte.
      EXPECT_EQ(s.page, 2) << "at " << s.t;
      continue;
    }
    EXPECT_EQ(s.page, 1) << "at " << s.t;
    if (s.t < 2000) {
      EXPECT_EQ(s.row, 120) << "at " << s.t;
      sawBack = true;
    } else if (s.row == 119) {
      sawScrolled = true;
    }
  }
  EXPECT_TRUE(sawPageTwo);
  EXPECT_TRUE(sawBack) << "page 1 never came back";
  EXPECT_TRUE(sawScrolled) << "the book did not react to Up after coming back";
}

INSTANTIATE_TEST_SUITE_P(Holds, EscHeldOnPageTwo,
                         ::testing::Values(HoldCase{5}, HoldCase{100}, HoldCase{900}),
                         [](const auto& testCase) {
                           return "held" + std::to_string(testCase.param.holdMs) + "ms";
                         });

TEST(EscBack, AnotherKeyWhileEscIsHeldEndsTheWait) {
  // Up pressed while Esc is still down replaces the last byte: page 1 comes back and scrolls.
  const ViewRun run = runView(demoShapedBook(), std::string(kOpenPageTwo) +
                                                    "at 500 press esc\nat 800 press up\n"
                                                    "at 810 release up\nat 900 release esc\n"
                                                    "stop-at 1200\n");
  EXPECT_EQ(run.end.at("end"), "stopped");
  const auto frames = shown(run);
  ASSERT_FALSE(frames.empty());
  for (const Shown& s : frames) {
    if (s.t >= 500 && s.t < 800) {
      EXPECT_EQ(s.page, 2) << "at " << s.t;
    }
  }
  EXPECT_EQ(frames.back().page, 1);
  EXPECT_EQ(frames.back().row, 119);
}

TEST(EscBack, RightButtonBackThenEscOnPageOneEnds) {
  // Going back by the right button is unchanged, and Esc on page 1 still ends at once.
  const ViewRun run = runView(demoShapedBook(), std::string(kOpenPageTwo) +
                                                    "at 500 right down\nat 600 right up\n"
                                                    "at 1000 press esc\n");
  ASSERT_EQ(run.status, 154);
  EXPECT_LE(run.end.at("t").get<uint64_t>(), 1001u);
  const auto frames = shown(run);
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(frames.back().page, 1);
  EXPECT_EQ(frames.back().row, 120);
}

}  // namespace
}  // namespace view_test
