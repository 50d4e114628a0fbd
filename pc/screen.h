// The colour text screen: the user's screen kept and given back, windows of page rows shown.
#pragma once

#include <cstdint>

#include "textmode/book_layout.h"

constexpr uint16_t kTextScreenSegment = 0xB800;
constexpr uint16_t kCursorShapeOn = 0x0506;
constexpr uint16_t kCursorShapeOff = 0x2607;

// Cells that showWindow draws highlighted (foreground and background swapped) on the screen,
// never in the row store: screen row markedRow - 1 (0 for none), columns markedFirstColumn
// to markedLastColumn (1-based).
extern uint8_t markedRow;
extern uint8_t markedFirstColumn;
extern uint8_t markedLastColumn;

void saveScreen();
void showWindow(int32_t topRow);
void restoreScreen();
void setCursorVisible(bool visible);
// The VGA's blink bit through the BIOS (INT 10h AX=1003h): on, attribute bit 7 blinks the
// cell; off, it brightens the background.
void setBlinking(bool on);
