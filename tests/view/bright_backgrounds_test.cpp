// Bright-background books: the viewer that carries the mark switches blinking off before its
// first window and back on before the user's screen returns, on every way out.
#include <gtest/gtest.h>

#include "author/viewer_image.h"
#include "view_run.h"

namespace view_test {
namespace {

// The demo's shape, every cell with attribute bit 7 set, behind the viewer `bright` picks.
BookBytes bookWithViewer(bool bright) {
  BookBytes book = demoShapedBook();
  const auto image = author::viewerProgramImage(bright);
  book.program.assign(image.begin(), image.end());
  for (std::size_t i = 1; i < book.rows.size(); i += 2) book.rows[i] |= 0x80;
  return book;
}

// Frames showing a page, and the frames after them (the user's screen coming back).
struct Blinking {
  int pageFramesBlinking = 0;
  int pageFramesBright = 0;
  bool lastFrameBlinks = false;
};

Blinking blinkingOf(const ViewRun& run) {
  Blinking b;
  for (const Frame& frame : run.frames) {
    if (markOf(frame.screen.at(0)).first == 0) continue;
    (frame.blink ? b.pageFramesBlinking : b.pageFramesBright)++;
  }
  if (!run.frames.empty()) b.lastFrameBlinks = run.frames.back().blink;
  return b;
}

TEST(BrightBackgrounds, TheMarkedViewerShowsEveryPageWithoutBlinking) {
  const ViewRun run = runView(bookWithViewer(true),
                              "at 100 press end\nat 110 release end\nat 200 mouse 5 16\n"
                              "at 300 left down\nat 350 left up\nat 500 press esc\n"
                              "at 600 release esc\nat 900 press esc\n");
  ASSERT_EQ(run.status, 154) << run.stderrText;
  const Blinking b = blinkingOf(run);
  EXPECT_GT(b.pageFramesBright, 3);
  EXPECT_EQ(b.pageFramesBlinking, 0);
  EXPECT_TRUE(b.lastFrameBlinks) << "the user's screen came back without blinking";
  EXPECT_EQ(run.end.at("blink"), true);
  EXPECT_EQ(run.end.at("faults"), Json::array()) << run.end.dump();
  // The page's own bytes reach the screen: bit 7 is the page's, not cleared.
  EXPECT_EQ(rowBytes(run.frames.front().screen.at(0)).at(1) & 0x80, 0x80);
}

TEST(BrightBackgrounds, TheOtherViewerLeavesBlinkingAlone) {
  const ViewRun run = runView(bookWithViewer(false),
                              "at 100 press down\nat 200 release down\n"
                              "at 300 press esc\n");
  ASSERT_EQ(run.status, 154);
  const Blinking b = blinkingOf(run);
  EXPECT_GT(b.pageFramesBlinking, 1);
  EXPECT_EQ(b.pageFramesBright, 0);
  EXPECT_EQ(run.end.at("blink"), true);
}

// Every other way out gives blinking back too, or never took it.
struct WayOut {
  const char* name;
  std::string script;
  int status;
  bool showsPages;          // a window was drawn before the end
  const char* stdoutStart;  // what standard output begins with; nullptr: nothing there
};

void PrintTo(const WayOut& w, std::ostream* out) { *out << w.name; }

class BrightWayOut : public ::testing::TestWithParam<WayOut> {};

TEST_P(BrightWayOut, EndsBlinking) {
  const WayOut& w = GetParam();
  const ViewRun run = runView(bookWithViewer(true), w.script);
  ASSERT_EQ(run.status, w.status) << run.stderrText << run.end.dump();
  EXPECT_EQ(run.end.at("blink"), true);
  const std::string out = run.end.at("stdout").get<std::string>();
  if (w.stdoutStart != nullptr) {
    EXPECT_EQ(out.rfind(w.stdoutStart, 0), 0u) << out;
  } else {
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(run.end.at("keyboardVector"), "original");
  const Blinking b = blinkingOf(run);
  EXPECT_EQ(b.pageFramesBlinking, 0);
  if (w.showsPages) {
    EXPECT_GT(b.pageFramesBright, 0);
    EXPECT_TRUE(b.lastFrameBlinks);
  } else {
    EXPECT_EQ(b.pageFramesBright, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, BrightWayOut,
    ::testing::Values(
        // R held reloads page 1 on every pass; the 1000th read of the book fails in one of them.
        WayOut{"failedReload", "fail-read 1000 5\nat 100 press r\nat 3000 release r\n", 5, true,
               "Runtime error 005 at "},
        // A Ctrl-Break from before the keyboard is taken is acted on at the banner's first line.
        WayOut{"ctrlBreak", "at 0.15 ctrl-break\nat 100 press esc\n", 255, true, nullptr},
        WayOut{"lowMemory", "memory 1000\n", 154, false, nullptr},
        WayOut{"missingTable", "fail-read 1 5\n", 5, false, "Runtime error 005 at "}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

// The mark in the program region, as the tools read it.
TEST(BrightBackgrounds, TheMarkIsReadFromTheProgramRegionAlone) {
  const auto bright = author::viewerProgramImage(true);
  const auto plain = author::viewerProgramImage(false);
  ASSERT_FALSE(bright.empty());
  ASSERT_FALSE(plain.empty());
  EXPECT_LE(bright.size(), 12000u);
  EXPECT_LE(plain.size(), 12000u);
  EXPECT_TRUE(author::hasBrightBackgrounds(bookWithViewer(true).bytes()));
  EXPECT_FALSE(author::hasBrightBackgrounds(bookWithViewer(false).bytes()));

  std::vector<uint8_t> header(bright.begin(), bright.begin() + 32);
  struct Case {
    const char* name;
    std::size_t at;
    uint8_t value;
    bool bright;
  };
  for (const Case& c : {Case{"as built", 0, 'M', true}, Case{"no MZ", 0, 'X', false},
                        Case{"other mark", 0x1C, 'X', false}, Case{"other version", 0x1E, 2, false},
                        Case{"flag clear", 0x1F, 0, false}, Case{"more flags", 0x1F, 3, true}}) {
    std::vector<uint8_t> bytes = header;
    bytes[c.at] = c.value;
    EXPECT_EQ(author::hasBrightBackgrounds(bytes), c.bright) << c.name;
  }
  EXPECT_FALSE(author::hasBrightBackgrounds(std::span(header).first(0x1F))) << "cut short";
  EXPECT_FALSE(author::hasBrightBackgrounds({})) << "empty";
  // The page table's reserved bytes say nothing about it.
  BookBytes book = bookWithViewer(false);
  book.rows.resize(160 * 210);
  std::vector<uint8_t> bytes = book.bytes();
  bytes[12000] = 0xFF;
  bytes[12001] = 0xFF;
  EXPECT_FALSE(author::hasBrightBackgrounds(bytes));
}

}  // namespace
}  // namespace view_test
