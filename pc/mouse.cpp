/*
 * Asks the resident mouse driver afresh for each position or button query, through one shared
 * register block that every driver call overwrites. initMouse has to run first: until it finds a
 * driver, the queries return 0 or false, and showing or hiding does nothing.
 */
#include "pc/mouse.h"

bool mousePresent;

namespace {

uint8_t columnShift;
uint8_t rowShift;
InterruptRegisters mouseRegisters;

constexpr uint8_t kTextCellShift = 3;

void callMouseDriver(uint16_t function) {
  mouseRegisters.ax = function;
  callInterrupt(kMouseInterrupt, mouseRegisters);
}

void detectMouseScale() {
  InterruptRegisters video = {};
  video.ax = videoCall(kGetModeFunction);
  callInterrupt(kVideoInterrupt, video);
  if (isTextMode(videoModeNumber(static_cast<uint8_t>(video.ax)))) {
    // In text modes the driver counts 8 units to a cell, so 639 >> 3 gives column 79, counted from
    // 0.
    columnShift = kTextCellShift;
    rowShift = kTextCellShift;
  }
}

}  // namespace

void initMouse() {
  callMouseDriver(kMouseResetFunction);
  mousePresent = mouseRegisters.ax == kMouseDriverInstalled;
  if (mousePresent) detectMouseScale();
}

void showMouse() {
  if (mousePresent) callMouseDriver(kMouseShowFunction);
}

void hideMouse() {
  if (mousePresent) callMouseDriver(kMouseHideFunction);
}

uint16_t mouseColumn() {
  if (!mousePresent) return 0;
  callMouseDriver(kMousePositionFunction);
  return static_cast<uint16_t>(mouseRegisters.cx >> columnShift);
}

uint16_t mouseRow() {
  if (!mousePresent) return 0;
  callMouseDriver(kMousePositionFunction);
  return static_cast<uint16_t>(mouseRegisters.dx >> rowShift);
}

bool leftButtonDown() {
  if (!mousePresent) return false;
  callMouseDriver(kMousePositionFunction);
  // The driver reports the left button in bit 0 of BX, the right in bit 1.
  return (mouseRegisters.bx & 1) == 1;
}

bool rightButtonDown() {
  if (!mousePresent) return false;
  callMouseDriver(kMousePositionFunction);
  return (mouseRegisters.bx & 2) == 2;
}
