#include "pc/screen.h"

#include "container/row_store.h"
#include "pc/mouse.h"
#include "pc/runtime.h"
#include "pc/runtime_policy.h"

namespace {

uint8_t savedScreen[kWindowBytes];
uint8_t savedCursorColumn;
uint8_t savedCursorRow;

constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint16_t kToggleBlink = 0x1003;
constexpr uint8_t kBannerAttribute = 7;

}  // namespace

void saveScreen() {
  savedCursorColumn = cursorColumn();
  savedCursorRow = cursorRow();
  copyBytes(textScreenAddress(), nearAddress(savedScreen), kWindowBytes);
}

void showWindow(int32_t topRow) {
  // Whatever it is given, the copy stays inside the row store.
  if (topRow < 1) topRow = 1;
  if (topRow > kLastTopRow) topRow = kLastTopRow;
  copyBytes(rowSlot(topRow), textScreenAddress(), kWindowBytes);
}

void restoreScreen() {
  // The user's screen comes back blinking as it was left.
  if (brightBackgrounds()) setBlinking(true);
  textAttribute = kBannerAttribute;
  clearScreen();
  moveCursor(savedCursorColumn, savedCursorRow);
  copyBytes(nearAddress(savedScreen), textScreenAddress(), kWindowBytes);
}

void setCursorVisible(bool visible) {
  InterruptRegisters video = {};
  video.ax = static_cast<uint16_t>(kSetCursorShape << 8);
  video.cx = visible ? kCursorShapeOn : kCursorShapeOff;
  callInterrupt(kVideoInterrupt, video);
}

void setBlinking(bool on) {
  InterruptRegisters video = {};
  video.ax = kToggleBlink;
  video.bx = on ? 1 : 0;
  callInterrupt(kVideoInterrupt, video);
}
