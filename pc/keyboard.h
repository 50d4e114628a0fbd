// Keyboard capture: the keyboard's hardware interrupt taken over, keeping only the last byte.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"
#include "runtime/runtime_policy.h"
#include "textmode/scan_codes.h"

// Written by keyboardInterrupt alone, read afresh by every test of the loop.
extern volatile uint8_t lastScanCode;
// True from installKeyboardHook to removeKeyboardHook.
extern bool keyboardHookInstalled;

void installKeyboardHook();
void removeKeyboardHook();
void keyboardInterrupt();
