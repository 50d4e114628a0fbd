// What the devices of the virtual PC share: the register record of a software interrupt, an
// interrupt handler, and the interrupt numbers the machine answers or raises.
#pragma once

#include <cstdint>

namespace machine {

// Interrupt vectors of the PC that the machine raises or answers itself.
constexpr uint8_t kKeyboardInterrupt = 0x09;   // the keyboard controller's hardware interrupt
constexpr uint8_t kVideoInterrupt = 0x10;      // BIOS video
constexpr uint8_t kCtrlBreakInterrupt = 0x1B;  // raised by the BIOS keyboard handler
constexpr uint8_t kCtrlCInterrupt = 0x23;      // raised by DOS on a Ctrl-C
constexpr uint8_t kMouseInterrupt = 0x33;      // the mouse driver

// An interrupt handler: a plain procedure.
using Vector = void (*)();

struct Registers {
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

constexpr uint8_t highByte(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
constexpr uint8_t lowByte(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
constexpr uint16_t joinBytes(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>(high << 8 | low);
}

}  // namespace machine
