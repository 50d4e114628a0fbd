// Text-mode video and the BIOS video service, as tables: a start, calls in, registers and
// text memory out.
#include "machine/video.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine {
namespace {

struct VideoFixture {
  Clock clock;
  FaultLog faults{clock};
  Vga vga;
  Video video;
  explicit VideoFixture(const Video::Start& start = {}) : video(start, vga, faults) {}
  Registers call(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    r.cx = cx;
    r.dx = dx;
    video.service(r);
    return r;
  }
  std::string text(int row, int columns) const {
    std::string line;
    for (int c = 0; c < columns; ++c) {
      line += static_cast<char>(
          video.textMemory()[(static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(c)) *
                             2]);
    }
    return line;
  }
  uint8_t attribute(int row, int column) const {
    return video
        .textMemory()[(static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(column)) * 2 +
                      1];
  }
};

TEST(Video, StartLaysTheScreenAndClampsTheCursor) {
  const struct {
    const char* name;
    Video::Start start;
    int column, row;
  } cases[] = {
      {"home", {25, 3, 0, 0, {}}, 0, 0},
      {"inside", {25, 3, 10, 20, {}}, 10, 20},
      {"past the right edge", {25, 3, 99, 3, {}}, 79, 3},
      {"below 25 rows", {25, 3, 0, 40, {}}, 0, 24},
      {"below 43 rows is kept on a 50-row screen", {50, 3, 0, 45, {}}, 0, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFixture pc(c.start);
    EXPECT_EQ(pc.video.cursorColumn0(), c.column);
    EXPECT_EQ(pc.video.cursorRow0(), c.row);
    EXPECT_EQ(pc.video.rows(), c.start.rows);
  }
  VideoFixture laid({25, 3, 0, 0, {'H', 0x1E, 'i', 0x1E}});
  EXPECT_EQ(laid.text(0, 3), "Hi ");
  EXPECT_EQ(laid.attribute(0, 1), 0x1E);
  EXPECT_EQ(laid.attribute(0, 2), 0x07);
}

TEST(Video, ServiceFunctions) {
  VideoFixture pc({43, 3, 5, 6, {}});
  // 03h: DH row, DL column, CX the shape.
  Registers r = pc.call(0x0300);
  EXPECT_EQ(r.dx, 0x0605);
  EXPECT_EQ(r.cx, 0x0607);
  // 01h sets the shape; 02h moves the cursor; off the screen it stays.
  pc.call(0x0100, 0, 0x2000);
  EXPECT_EQ(pc.video.cursorShape(), 0x2000);
  pc.call(0x0200, 0, 0, 0x2A07);
  EXPECT_EQ(pc.video.cursorRow0(), 42);
  EXPECT_EQ(pc.video.cursorColumn0(), 7);
  pc.call(0x0200, 0, 0, 0x2B07);
  EXPECT_EQ(pc.video.cursorRow0(), 42);
  pc.call(0x0200, 0, 0, 0x0050);
  EXPECT_EQ(pc.video.cursorColumn0(), 7);
  // 08h: the cell under the cursor, attribute high.
  pc.video.textMemory()[(42 * 80 + 7) * 2] = 'Q';
  pc.video.textMemory()[(42 * 80 + 7) * 2 + 1] = 0x4F;
  EXPECT_EQ(pc.call(0x0800).ax, 0x4F51);
  // 0Fh: columns high, mode low; BH kept, BL cleared.
  r = pc.call(0x0F00, 0x12FF);
  EXPECT_EQ(r.ax, 0x5003);
  EXPECT_EQ(r.bx, 0x00FF & 0x12FF);
  // 00h: mode 13h (bit 7, keep memory, ignored), 25 rows, blank screen, cursor home.
  pc.video.textMemory()[0] = 'X';
  Registers mode;
  mode.ax = 0x0093;
  EXPECT_EQ(pc.video.service(mode), Video::Effect::kScreenCleared);
  EXPECT_EQ(pc.video.mode(), 0x13);
  EXPECT_EQ(pc.video.rows(), 25);
  EXPECT_EQ(pc.text(0, 1), " ");
  EXPECT_EQ(pc.video.cursorShape(), 0x0607);
  EXPECT_EQ(pc.video.cursorRow0(), 0);
  EXPECT_TRUE(pc.faults.entries().empty());
  pc.call(0x0E41);
  ASSERT_EQ(pc.faults.entries().size(), 1u);
  EXPECT_EQ(pc.faults.entries()[0], "at 0 ms: video function 0Eh is not provided");
}

TEST(Video, TeletypeWrapsScrollsAndKeepsOrSetsColours) {
  const struct {
    const char* name;
    int startColumn, startRow;
    std::string text;
    int attribute;
    int column, row;    // cursor after
    int checkRow;       // a row whose first columns are shown
    std::string shown;  // its first characters
    uint8_t firstAttribute;
  } cases[] = {
      {"plain", 0, 0, "ab", 0x1F, 2, 0, 0, "ab ", 0x1F},
      {"kept colours", 0, 0, "ab", -1, 2, 0, 0, "ab ", 0x07},
      {"CR LF", 3, 2, "x\r\ny", 0x07, 1, 3, 3, "y  ", 0x07},
      {"backspace stops at the edge", 1, 0, "\b\bz", 0x07, 1, 0, 0, "z  ", 0x07},
      {"bell shows nothing", 0, 0, "\a", 0x07, 0, 0, 0, "   ", 0x07},
      {"wrap at the right edge", 79, 0, "pq", 0x07, 1, 1, 1, "q  ", 0x07},
      {"line feed on the bottom row scrolls", 0, 24, "last\n", 0x2F, 4, 24, 23, "las", 0x2F},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoFixture pc({25, 3, c.startColumn, c.startRow, {}});
    pc.video.write(c.text, c.attribute);
    EXPECT_EQ(pc.video.cursorColumn0(), c.column);
    EXPECT_EQ(pc.video.cursorRow0(), c.row);
    EXPECT_EQ(pc.text(c.checkRow, 3), c.shown);
    EXPECT_EQ(pc.attribute(c.checkRow, 0), c.firstAttribute);
  }
  // The row scrolled in takes the writing attribute.
  VideoFixture pc({25, 3, 0, 24, {}});
  pc.video.write("\n", 0x2F);
  EXPECT_EQ(pc.attribute(24, 79), 0x2F);
  pc.video.clear(0x1E);
  EXPECT_EQ(pc.attribute(24, 79), 0x1E);
  EXPECT_EQ(pc.video.cursorRow0(), 0);
}

}  // namespace
}  // namespace machine
