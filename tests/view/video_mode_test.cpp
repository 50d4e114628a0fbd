// The video mode the viewer finds: BIOS function 0Fh gives AL's bit 7 set when the mode was
// set without clearing the screen; that mode is still the text mode of AL's low 7 bits.
#include <gtest/gtest.h>

#include "view_run.h"

namespace view_test {
namespace {

struct ModeCase {
  const char* name;
  int mode;
  bool keepsScreen;  // the user's screen is kept (a text mode), not replaced by mode 3's
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

class StartMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(StartMode, TextModesKeepTheScreenAndTheMouseCountsInCells) {
  const ModeCase& c = GetParam();
  Workspace workspace;
  std::vector<uint8_t> screen(25 * kRowBytes);
  for (std::size_t i = 0; i < screen.size(); i += 2) {
    screen[i] = 'u';
    screen[i + 1] = 0x1E;
  }
  workspace.write("user.bin", screen);
  const auto book = workspace.write("BOOK.EXE", demoShapedBook().bytes());
  // The link on row 136 is hit only if the pointer's position is counted in text cells.
  const ViewRun run = runView(workspace, book,
                              "screen user.bin\nmode " + std::to_string(c.mode) +
                                  "\ncursor 1 20\nat 100 press end\nat 110 release end\n"
                                  "at 200 mouse 5 16\nat 300 left down\nat 350 left up\n"
                                  "at 500 right down\nat 550 right up\nat 700 press esc\n");
  ASSERT_EQ(run.status, 154) << run.stderrText;
  bool sawPageTwo = false;
  for (const Shown& s : shown(run)) sawPageTwo = sawPageTwo || s.page == 2;
  EXPECT_TRUE(sawPageTwo) << "the click on the link was not counted in text cells";
  // A row of the restored screen away from the banner: the user's, or mode 3's blank one.
  EXPECT_EQ(run.finalText(5), std::string(80, c.keepsScreen ? 'u' : ' '));
}

INSTANTIATE_TEST_SUITE_P(Modes, StartMode,
                         ::testing::Values(ModeCase{"mode3", 3, true},
                                           ModeCase{"mode3KeptScreen", 0x83, true},
                                           ModeCase{"mode2KeptScreen", 0x82, true},
                                           ModeCase{"graphics13h", 0x13, false},
                                           ModeCase{"graphics13hKeptScreen", 0x93, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace view_test
