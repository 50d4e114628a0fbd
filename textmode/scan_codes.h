// Make codes of keyboard scan code set 1, as the keyboard controller hands them to port 60h.
// Freestanding: the viewer, the virtual PC and its front-ends all name keys by these.
#pragma once

#include <cstdint>

// The eight keys the viewer's navigation loop acts on.
constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanR = 0x13;
constexpr uint8_t kScanHome = 0x47;  // keypad 7
constexpr uint8_t kScanUp = 0x48;    // keypad 8
constexpr uint8_t kScanPgUp = 0x49;  // keypad 9
constexpr uint8_t kScanEnd = 0x4F;   // keypad 1
constexpr uint8_t kScanDown = 0x50;  // keypad 2
constexpr uint8_t kScanPgDn = 0x51;  // keypad 3

// The other keys the virtual PC and its front-ends type or watch.
constexpr uint8_t kScanBackspace = 0x0E;
constexpr uint8_t kScanTab = 0x0F;
constexpr uint8_t kScanEnter = 0x1C;
constexpr uint8_t kScanCtrl = 0x1D;
constexpr uint8_t kScanLeftShift = 0x2A;
constexpr uint8_t kScanZ = 0x2C;
constexpr uint8_t kScanC = 0x2E;
constexpr uint8_t kScanRightShift = 0x36;
constexpr uint8_t kScanAlt = 0x38;
constexpr uint8_t kScanSpace = 0x39;
constexpr uint8_t kScanBreak = 0x46;  // Scroll Lock, Break with Ctrl
constexpr uint8_t kScanLeft = 0x4B;   // keypad 4
constexpr uint8_t kScanRight = 0x4D;  // keypad 6
constexpr uint8_t kScanInsert = 0x52;
constexpr uint8_t kScanDelete = 0x53;

// E0h comes before the codes of the keys the 101-key keyboard added (the grey cursor block);
// a release is the make code with bit 7 set.
constexpr uint8_t kScanExtendedPrefix = 0xE0;
constexpr uint8_t kScanBreakBit = 0x80;
