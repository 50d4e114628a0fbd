// The demo book as the build packs it, viewed through scripted runs.
#include <gtest/gtest.h>

#include "view_run.h"

namespace view_test {
namespace {

const std::filesystem::path kDemoBook = std::filesystem::path(SCREENBOOK_BUILD_DIR) / "DEMO.EXE";

std::vector<std::string> lastPageScreen(const ViewRun& run) {
  // The frames of pages; a run that ends adds the user's screen as its last copy.
  for (auto frame = run.frames.rbegin(); frame != run.frames.rend(); ++frame) {
    if (frame->screen != run.end.at("screen").get<std::vector<std::string>>()) return frame->screen;
  }
  return {};
}

TEST(DemoBook, LinkOnRow136OpensPageTwoAndEscGoesBack) {
  ASSERT_TRUE(std::filesystem::exists(kDemoBook)) << kDemoBook;
  Workspace workspace;
  // End puts row 120 at the top, so row 136 is screen row 16; column 4 is cell 3.
  const ViewRun first =
      runView(workspace, kDemoBook, "at 100 press end\nat 110 release end\nstop-at 300\n");
  const ViewRun linked = runView(workspace, kDemoBook,
                                 "at 100 press end\nat 110 release end\nat 200 mouse 3 16\n"
                                 "at 300 left down\nat 350 left up\nstop-at 500\n");
  const ViewRun missed = runView(workspace, kDemoBook,
                                 "at 100 press end\nat 110 release end\nat 200 mouse 2 16\n"
                                 "at 300 left down\nat 350 left up\nstop-at 500\n");
  const ViewRun back = runView(workspace, kDemoBook,
                               "at 100 press end\nat 110 release end\nat 200 mouse 10 16\n"
                               "at 300 left down\nat 350 left up\nat 400 right down\n"
                               "at 450 right up\nstop-at 600\n");
  ASSERT_FALSE(first.frames.empty());
  const auto menuEnd = first.frames.back().screen;
  EXPECT_NE(linked.frames.back().screen, menuEnd);
  EXPECT_EQ(missed.frames.back().screen, menuEnd);
  EXPECT_EQ(back.frames.back().screen, menuEnd);
  for (const ViewRun* run : {&first, &linked, &missed, &back}) {
    EXPECT_EQ(run->end.at("faults"), Json::array());
  }
}

TEST(DemoBook, EndsWithTheBannerAnd154) {
  Workspace workspace;
  const ViewRun run = runView(workspace, kDemoBook, "at 100 press esc\n");
  EXPECT_EQ(run.status, 154);
  EXPECT_TRUE(run.finalText(0).starts_with("screenbook 1.0 - self-displaying text screens"));
  EXPECT_FALSE(lastPageScreen(run).empty());
}

}  // namespace
}  // namespace view_test
