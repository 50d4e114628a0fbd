// What the devices of the virtual PC share: an interrupt handler, the register record and
// the PC's numbers (textmode/pc.h), and byte helpers.
#pragma once

#include <cstdint>

#include "textmode/pc.h"

namespace machine {

// An interrupt handler: a plain procedure.
using Vector = void (*)();

// The PC's interrupt numbers, ports and function numbers are textmode/pc.h's; so is the
// register record.
using Registers = ::InterruptRegisters;

constexpr uint8_t highByte(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
constexpr uint8_t lowByte(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
constexpr uint16_t joinBytes(uint8_t high, uint8_t low) {
  return static_cast<uint16_t>(high << 8 | low);
}

}  // namespace machine
