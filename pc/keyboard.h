// Keyboard capture: the keyboard's hardware interrupt taken over, keeping only the last byte.
#pragma once

#include <cstdint>

#include "pc/runtime.h"

constexpr uint8_t kKeyboardVector = 9;
constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint16_t kInterruptCommandPort = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;

constexpr uint8_t kScanEsc = 0x01;
constexpr uint8_t kScanR = 0x13;
constexpr uint8_t kScanHome = 0x47;
constexpr uint8_t kScanUp = 0x48;
constexpr uint8_t kScanPgUp = 0x49;
constexpr uint8_t kScanEnd = 0x4F;
constexpr uint8_t kScanDown = 0x50;
constexpr uint8_t kScanPgDn = 0x51;

// Written by keyboardInterrupt alone, read afresh by every test of the loop.
extern volatile uint8_t lastScanCode;
extern InterruptVector previousKeyboardVector;
// True from installKeyboardHook to removeKeyboardHook.
extern bool keyboardHookInstalled;

void installKeyboardHook();
void removeKeyboardHook();
void keyboardInterrupt();
