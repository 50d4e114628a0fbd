// The mouse driver (interrupt 33h, functions 0 to 3): 8 units per text cell, and the text
// pointer drawn into text memory with the cell's colours inverted.
#include <cstdio>

#include "machine/machine.h"

namespace machine {

namespace {

constexpr uint16_t kReset = 0;
constexpr uint16_t kShow = 1;
constexpr uint16_t kHide = 2;
constexpr uint16_t kPosition = 3;
constexpr uint16_t kInstalled = 0xFFFF;
constexpr uint16_t kButtons = 2;
constexpr int kCentreX = 40 * 8;
constexpr int kCentreY = 12 * 8;
// Default text pointer: keep the character, invert foreground and background.
constexpr uint16_t kScreenMask = 0x77FF;
constexpr uint16_t kCursorMask = 0x7700;

}  // namespace

void Machine::drawPointer() {
  pointerOffset_ = (static_cast<std::size_t>(mouseY_ / 8) * kColumns + mouseX_ / 8) * 2;
  pointerSaved_ = static_cast<uint16_t>(text_[pointerOffset_] | text_[pointerOffset_ + 1] << 8);
  const uint16_t drawn = static_cast<uint16_t>((pointerSaved_ & kScreenMask) ^ kCursorMask);
  text_[pointerOffset_] = static_cast<uint8_t>(drawn & 0xFF);
  text_[pointerOffset_ + 1] = static_cast<uint8_t>(drawn >> 8);
  pointerDrawn_ = true;
}

void Machine::erasePointer() {
  text_[pointerOffset_] = static_cast<uint8_t>(pointerSaved_ & 0xFF);
  text_[pointerOffset_ + 1] = static_cast<uint8_t>(pointerSaved_ >> 8);
  pointerDrawn_ = false;
}

void Machine::mouseDriver(Registers& registers) {
  switch (registers.ax) {
    case kReset:
      if (pointerDrawn_) erasePointer();
      mouseVisibility_ = -1;
      mouseX_ = kCentreX;
      mouseY_ = kCentreY;
      registers.ax = kInstalled;
      registers.bx = kButtons;
      return;
    case kShow:
      if (mouseVisibility_ < 0 && ++mouseVisibility_ == 0) drawPointer();
      return;
    case kHide:
      if (pointerDrawn_) erasePointer();
      --mouseVisibility_;
      return;
    case kPosition:
      frontend_.mouseQuery(*this);
      serviceInput();
      registers.bx = static_cast<uint16_t>((leftDown_ ? 1 : 0) | (rightDown_ ? 2 : 0));
      registers.cx = static_cast<uint16_t>(mouseX_);
      registers.dx = static_cast<uint16_t>(mouseY_);
      return;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "mouse function %04Xh is not provided", registers.ax);
      addFault(text);
    }
  }
}

}  // namespace machine
