/*
 * Keeps the mouse position, buttons and visibility count, and draws the pointer straight into text
 * memory. Drawing saves the cell it covers and erasing puts that cell back, so a move erases first
 * and then draws at the new place. apply feeds this state from mouse events, and service answers
 * the program's calls from it.
 */
#include "machine/mouse_driver.h"

#include <algorithm>

namespace machine {

namespace {

constexpr uint16_t kInstalled = 0xFFFF;
constexpr uint16_t kButtons = 2;
constexpr int kCentreX = 40 * kMouseUnitsPerCell;
constexpr int kCentreY = 12 * kMouseUnitsPerCell;
// Default text pointer: keep the character, invert foreground and background.
constexpr uint16_t kScreenMask = 0x77FF;
constexpr uint16_t kCursorMask = 0x7700;

}  // namespace

// Must not run while the pointer is drawn: it would save the inverted cell, and a later erase
// would leave that on the screen.
void MouseDriver::drawPointer() {
  uint8_t* text = video_.textMemory();
  // At x 320 and y 96 the cell is column 40, row 12; with 80 columns the offset is (12 * 80 + 40)
  // * 2 = 2000.
  pointerOffset_ = (static_cast<std::size_t>(y_ / kMouseUnitsPerCell) * kColumns +
                    static_cast<std::size_t>(x_ / kMouseUnitsPerCell)) *
                   2;
  pointerSaved_ = joinBytes(text[pointerOffset_ + 1], text[pointerOffset_]);
  // Character 41h with attribute 07h is 0741h; the mask leaves it alone and the XOR gives 7041h.
  // The mask also drops attribute bits 3 and 7.
  const uint16_t drawn = static_cast<uint16_t>((pointerSaved_ & kScreenMask) ^ kCursorMask);
  text[pointerOffset_] = lowByte(drawn);
  text[pointerOffset_ + 1] = highByte(drawn);
  pointerDrawn_ = true;
}

void MouseDriver::erasePointer() {
  uint8_t* text = video_.textMemory();
  text[pointerOffset_] = lowByte(pointerSaved_);
  text[pointerOffset_ + 1] = highByte(pointerSaved_);
  pointerDrawn_ = false;
}

void MouseDriver::apply(const MouseEvent& event) {
  switch (event.kind) {
    case MouseEvent::Kind::kMove:
      if (pointerDrawn_) erasePointer();
      x_ = std::clamp<int>(event.column, 0, kColumns - 1) * kMouseUnitsPerCell;
      y_ = std::clamp<int>(event.row, 0, video_.rows() - 1) * kMouseUnitsPerCell;
      moved_ = true;
      drawIfShown();
      break;
    case MouseEvent::Kind::kLeft:
      leftDown_ = event.down;
      break;
    case MouseEvent::Kind::kRight:
      rightDown_ = event.down;
      break;
  }
}

void MouseDriver::service(Registers& registers) {
  if (!present_) return;
  switch (registers.ax) {
    case kMouseResetFunction:
      if (pointerDrawn_) erasePointer();
      visibility_ = -1;
      x_ = kCentreX;
      y_ = kCentreY;
      registers.ax = kInstalled;
      registers.bx = kButtons;
      return;
    case kMouseShowFunction:
      // Hides add up: two of them from 0 leave -2, and only the second show draws again. Further
      // shows cannot lift the count above 0.
      if (visibility_ < 0 && ++visibility_ == 0) drawIfShown();
      return;
    case kMouseHideFunction:
      if (pointerDrawn_) erasePointer();
      --visibility_;
      return;
    case kMousePositionFunction:
      registers.bx = static_cast<uint16_t>((leftDown_ ? 1 : 0) | (rightDown_ ? 2 : 0));
      registers.cx = static_cast<uint16_t>(x_);
      registers.dx = static_cast<uint16_t>(y_);
      return;
    default:
      faults_.add("mouse function %04Xh is not provided", {registers.ax});
  }
}

}  // namespace machine
