#include "pc/mouse.h"

bool mousePresent;

namespace {

uint8_t columnShift;
uint8_t rowShift;
InterruptRegisters mouseRegisters;

constexpr uint16_t kDriverInstalled = 0xFFFF;
constexpr uint16_t kResetFunction = 0;
constexpr uint16_t kShowFunction = 1;
constexpr uint16_t kHideFunction = 2;
constexpr uint16_t kPositionFunction = 3;
constexpr uint8_t kGetVideoMode = 0x0F;
constexpr uint8_t kTextCellShift = 3;

void callMouseDriver(uint16_t function) {
  mouseRegisters.ax = function;
  callInterrupt(kMouseInterrupt, mouseRegisters);
}

void detectMouseScale() {
  InterruptRegisters video = {};
  video.ax = static_cast<uint16_t>(kGetVideoMode << 8);
  callInterrupt(kVideoInterrupt, video);
  if (isTextMode(videoModeNumber(static_cast<uint8_t>(video.ax)))) {
    columnShift = kTextCellShift;
    rowShift = kTextCellShift;
  }
}

}  // namespace

void initMouse() {
  callMouseDriver(kResetFunction);
  mousePresent = mouseRegisters.ax == kDriverInstalled;
  if (mousePresent) detectMouseScale();
}

void showMouse() {
  if (mousePresent) callMouseDriver(kShowFunction);
}

void hideMouse() {
  if (mousePresent) callMouseDriver(kHideFunction);
}

uint16_t mouseColumn() {
  if (!mousePresent) return 0;
  callMouseDriver(kPositionFunction);
  return static_cast<uint16_t>(mouseRegisters.cx >> columnShift);
}

uint16_t mouseRow() {
  if (!mousePresent) return 0;
  callMouseDriver(kPositionFunction);
  return static_cast<uint16_t>(mouseRegisters.dx >> rowShift);
}

bool leftButtonDown() {
  if (!mousePresent) return false;
  callMouseDriver(kPositionFunction);
  return (mouseRegisters.bx & 1) == 1;
}

bool rightButtonDown() {
  if (!mousePresent) return false;
  callMouseDriver(kPositionFunction);
  return (mouseRegisters.bx & 2) == 2;
}
