// Facts of the PC that the viewer's run-time and the virtual PC both speak: interrupt
// numbers, I/O ports, the BIOS video and mouse driver functions, and the register record of
// a software interrupt. Freestanding: compiled for DOS too.
#pragma once

#include <cstdint>

// Interrupt numbers.
constexpr uint8_t kKeyboardInterrupt = 0x09;       // the keyboard's hardware interrupt (IRQ 1)
constexpr uint8_t kVideoInterrupt = 0x10;          // BIOS video
constexpr uint8_t kCtrlBreakInterrupt = 0x1B;      // called by the BIOS keyboard handler
constexpr uint8_t kDosInterrupt = 0x21;            // DOS services
constexpr uint8_t kCtrlCInterrupt = 0x23;          // called by DOS on a Ctrl-C
constexpr uint8_t kCriticalErrorInterrupt = 0x24;  // called by DOS on a failing disk
constexpr uint8_t kMouseInterrupt = 0x33;          // the mouse driver

// I/O ports: the keyboard controller's data, the interrupt controller's command and the
// end-of-interrupt command written there.
constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint16_t kInterruptCommandPort = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

// BIOS video functions (AH) and subfunctions (AL).
constexpr uint8_t kSetModeFunction = 0x00;
constexpr uint8_t kSetCursorShapeFunction = 0x01;
constexpr uint8_t kSetCursorFunction = 0x02;
constexpr uint8_t kGetCursorFunction = 0x03;
constexpr uint8_t kReadCellFunction = 0x08;
constexpr uint8_t kGetModeFunction = 0x0F;
constexpr uint8_t kPaletteFunction = 0x10;
constexpr uint8_t kSetPaletteRegisterSubfunction = 0x00;   // BL colour, BH the DAC register
constexpr uint8_t kToggleBlinkSubfunction = 0x03;          // BL bit 0: blinking on
constexpr uint8_t kReadPaletteRegisterSubfunction = 0x07;  // BL colour, BH the DAC register
constexpr uint8_t kSetDacBlockSubfunction = 0x12;          // BX first, CX count, ES:DX table
constexpr uint8_t kReadDacBlockSubfunction = 0x17;         // the same, read
constexpr uint8_t kCharacterGeneratorFunction = 0x11;
constexpr uint8_t kMapSelectSubfunction = 0x03;  // BL the character map select
constexpr uint8_t kLoadFontSubfunction =
    0x10;  // ES:BP glyphs, CX count, DX first, BL block, BH height
constexpr uint8_t kRomFont14Subfunction = 0x11;  // the ROM fonts, the character height set
constexpr uint8_t kRomFont8Subfunction = 0x12;
constexpr uint8_t kRomFont16Subfunction = 0x14;
constexpr uint8_t kFontInformationSubfunction = 0x30;  // BH 0: CX the height, DL the rows - 1

// AX of a BIOS video call.
constexpr uint16_t videoCall(uint8_t function, uint8_t subfunction = 0) {
  return static_cast<uint16_t>(function << 8 | subfunction);
}

// Mouse driver functions (AX) and what a reset answers when a driver is there.
constexpr uint16_t kMouseResetFunction = 0;
constexpr uint16_t kMouseShowFunction = 1;
constexpr uint16_t kMouseHideFunction = 2;
constexpr uint16_t kMousePositionFunction = 3;
constexpr uint16_t kMouseDriverInstalled = 0xFFFF;

// The register record of a software interrupt, in this order.
struct InterruptRegisters {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t bp = 0;
  uint16_t si = 0;
  uint16_t di = 0;
  uint16_t ds = 0;
  uint16_t es = 0;
  uint16_t flags = 0;
};
