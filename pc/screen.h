// The colour text screen: the user's screen kept and given back, windows of page rows shown.
#pragma once

#include <cstdint>

#include "container/page_table.h"

constexpr uint16_t kTextScreenSegment = 0xB800;
constexpr uint16_t kCursorShapeOn = 0x0506;
constexpr uint16_t kCursorShapeOff = 0x2607;
// The highest top row whose window still lies within the row store.
constexpr int32_t kLastTopRow = 476;

extern uint8_t savedScreen[kWindowBytes];
extern uint8_t savedCursorColumn;
extern uint8_t savedCursorRow;

void saveScreen();
void showWindow(int32_t topRow);
void restoreScreen();
void setCursorVisible(bool visible);
