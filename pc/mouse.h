// The mouse service over the resident mouse driver (interrupt 33h).
#pragma once

#include <cstdint>

#include "pc/runtime.h"

constexpr uint8_t kMouseInterrupt = 0x33;
constexpr uint8_t kVideoInterrupt = 0x10;

extern bool mousePresent;
extern uint8_t columnShift;
extern uint8_t rowShift;
extern InterruptRegisters mouseRegisters;

void initMouse();
void showMouse();
void hideMouse();
uint16_t mouseColumn();
uint16_t mouseRow();
bool leftButtonDown();
bool rightButtonDown();
