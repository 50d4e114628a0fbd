// The mouse driver as tables: functions and events in, registers and the drawn pointer out.
#include "machine/mouse_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine {
namespace {

// Tests the mouse driver with a Video and a fault log but no Machine around it. The members are
// declared in the order they depend on each other, since video and mouse are built from the ones
// above them. Tests send function numbers through call() and events through apply(), then compare
// the returned registers, the pointer state, the cells in text memory and the logged faults.
struct MouseFixture {
  Clock clock;
  FaultLog faults{clock};
  Vga vga;
  Video video{Video::Start{}, vga, faults};
  MouseDriver mouse;
  explicit MouseFixture(bool present = true) : mouse(present, video, faults) {}
  Registers call(uint16_t ax) {
    Registers r;
    r.ax = ax;
    mouse.service(r);
    return r;
  }
  // Points at the character byte, with the attribute at index 1. Column 40, row 12 is (12 * 80 +
  // 40) * 2 = byte 2000.
  uint8_t* cell(int column, int row) {
    return video.textMemory() +
           (static_cast<std::size_t>(row) * 80 + static_cast<std::size_t>(column)) * 2;
  }
};

TEST(MouseDriver, ResetAndPosition) {
  MouseFixture pc;
  Registers r = pc.call(kMouseResetFunction);
  EXPECT_EQ(r.ax, 0xFFFF);
  EXPECT_EQ(r.bx, 2);
  EXPECT_FALSE(pc.mouse.pointerShown());
  // The steps build on each other. Column 200 is held at 79, which reads as 79 * 8 = 632, and row
  // 30 at 24, which reads as 192. Button events carry 0, 0 but leave the position alone. In BX,
  // bit 0 is the left button and bit 1 the right, so both down give 3.
  const struct {
    const char* name;
    MouseEvent event;
    uint16_t bx, cx, dx;
  } steps[] = {
      {"at the centre", {MouseEvent::Kind::kMove, 40, 12, false}, 0, 320, 96},
      {"moved", {MouseEvent::Kind::kMove, 3, 24, false}, 0, 24, 192},
      {"clamped to the screen", {MouseEvent::Kind::kMove, 200, 30, false}, 0, 632, 192},
      {"left down", {MouseEvent::Kind::kLeft, 0, 0, true}, 1, 632, 192},
      {"right down too", {MouseEvent::Kind::kRight, 0, 0, true}, 3, 632, 192},
      {"left up", {MouseEvent::Kind::kLeft, 0, 0, false}, 2, 632, 192},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    pc.mouse.apply(step.event);
    r = pc.call(kMousePositionFunction);
    EXPECT_EQ(r.bx, step.bx);
    EXPECT_EQ(r.cx, step.cx);
    EXPECT_EQ(r.dx, step.dx);
  }
  EXPECT_TRUE(pc.faults.entries().empty());
}

TEST(MouseDriver, ThePointerInvertsItsCellWhileShown) {
  // Each step: the function called (or a move to column 1, row 0), then whether the pointer is
  // shown and the attributes of cells (0, 0) and (1, 0).
  constexpr uint16_t kMove = 0xFF;
  // The rows behave like a counter that shows the pointer at 0: reset gives -1, show 0, a second
  // show still 0, two hides -2, and then two shows are needed to reach 0 again. Row order
  // therefore matters.
  const struct {
    const char* name;
    uint16_t function;
    bool shown;
    uint8_t first, second;
  } steps[] = {
      {"reset hides", kMouseResetFunction, false, 0x1E, 0x1E},
      {"move while hidden draws nothing", kMove, false, 0x1E, 0x1E},
      {"show draws at the pointer", kMouseShowFunction, true, 0x1E, 0x61},
      {"second show is no deeper", kMouseShowFunction, true, 0x1E, 0x61},
      {"hide erases", kMouseHideFunction, false, 0x1E, 0x1E},
      {"hide again counts down", kMouseHideFunction, false, 0x1E, 0x1E},
      {"one show is not enough", kMouseShowFunction, false, 0x1E, 0x1E},
      {"the second shows", kMouseShowFunction, true, 0x1E, 0x61},
      {"reset erases and hides", kMouseResetFunction, false, 0x1E, 0x1E},
  };
  MouseFixture pc;
  for (int column = 0; column < 2; ++column) {
    pc.cell(column, 0)[0] = 'A';
    pc.cell(column, 0)[1] = 0x1E;
  }
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.function == kMove) {
      // kMove is only a marker in the table; it goes to apply() as an event and is never called as
      // a function.
      pc.mouse.apply({MouseEvent::Kind::kMove, 1, 0, false});
    } else {
      pc.call(step.function);
    }
    EXPECT_EQ(pc.mouse.pointerShown(), step.shown);
    EXPECT_EQ(pc.cell(0, 0)[1], step.first);
    EXPECT_EQ(pc.cell(1, 0)[1], step.second);
    EXPECT_EQ(pc.cell(1, 0)[0], 'A');
  }
}

TEST(MouseDriver, AClearedScreenLeavesNothingToErase) {
  MouseFixture pc;
  pc.call(kMouseResetFunction);
  pc.call(kMouseShowFunction);
  // The video BIOS clears text memory under the pointer; the next hide must not put back the
  // cell the pointer saved before.
  pc.cell(40, 12)[1] = 0x61;
  pc.video.clear(0x07);
  // Must follow the clear and precede the hide: it tells the driver that the cell it saved is out
  // of date.
  pc.mouse.screenCleared();
  pc.call(kMouseHideFunction);
  EXPECT_EQ(pc.cell(40, 12)[1], 0x07);
}

TEST(MouseDriver, WithoutADriverNothingAnswersAndUnknownFunctionsAreFaults) {
  MouseFixture absent(false);
  // AX went in as 0 and comes back untouched, which is how a program sees that no driver is there.
  EXPECT_EQ(absent.call(kMouseResetFunction).ax, 0);
  EXPECT_FALSE(absent.mouse.pointerShown());
  MouseFixture pc;
  pc.call(0x0021);
  ASSERT_EQ(pc.faults.entries().size(), 1u);
  EXPECT_EQ(pc.faults.entries()[0], "at 0 ms: mouse function 0021h is not provided");
}

}  // namespace
}  // namespace machine
