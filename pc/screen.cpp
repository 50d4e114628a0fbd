#include "pc/screen.h"

#include "container/page_facts.h"
#include "container/row_store.h"
#include "pc/mouse.h"
#include "runtime/runtime.h"
#include "runtime/runtime_policy.h"

uint8_t markedRow;
uint8_t markedFirstColumn;
uint8_t markedLastColumn;

namespace {

uint8_t savedScreen[kWindowBytes];
// The window put together with its highlight before it goes to the screen in one copy.
uint8_t markedWindow[kWindowBytes];
uint8_t savedCursorColumn;
uint8_t savedCursorRow;

constexpr uint8_t kBannerAttribute = 7;
constexpr uint8_t kScreenColumns = 80;

// Foreground and background swapped. With blinking on the background has three bits: the
// foreground's brightness and the blink bit stay where they are. Where both are one colour
// the background is turned round instead, so the highlight always shows.
uint8_t highlighted(uint8_t attribute) {
  uint8_t swapped;
  if (brightBackgrounds()) {
    swapped = static_cast<uint8_t>((attribute << 4) | (attribute >> 4));
  } else {
    swapped = static_cast<uint8_t>(((attribute & 0x07) << 4) | ((attribute >> 4) & 0x07) |
                                   (attribute & 0x88));
  }
  if (swapped == attribute) swapped = static_cast<uint8_t>(attribute ^ 0x70);
  return swapped;
}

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
  if (markedRow == 0) {
    copyBytes(rowSlot(topRow), textScreenAddress(), kWindowBytes);
    return;
  }
  copyBytes(rowSlot(topRow), nearAddress(markedWindow), kWindowBytes);
  uint8_t last = markedLastColumn;
  if (last > kScreenColumns) last = kScreenColumns;
  for (uint8_t column = markedFirstColumn; column <= last; ++column) {
    uint8_t& attribute = markedWindow[(markedRow - 1) * kRowBytes + column * 2 - 1];
    attribute = highlighted(attribute);
  }
  copyBytes(nearAddress(markedWindow), textScreenAddress(), kWindowBytes);
}

void restoreScreen() {
  // The user's blink bit, font and colours, where a page had its own.
  restoreUserScreen();
  // The user's screen comes back blinking as it was left.
  if (brightBackgrounds()) setBlinking(true);
  textAttribute = kBannerAttribute;
  clearScreen();
  moveCursor(savedCursorColumn, savedCursorRow);
  copyBytes(nearAddress(savedScreen), textScreenAddress(), kWindowBytes);
}

void setCursorVisible(bool visible) {
  InterruptRegisters video = {};
  video.ax = videoCall(kSetCursorShapeFunction);
  video.cx = visible ? kCursorShapeOn : kCursorShapeOff;
  callInterrupt(kVideoInterrupt, video);
}

void setBlinking(bool on) {
  InterruptRegisters video = {};
  video.ax = videoCall(kPaletteFunction, kToggleBlinkSubfunction);
  video.bx = on ? 1 : 0;
  callInterrupt(kVideoInterrupt, video);
}
