// The mouse service over the resident mouse driver (interrupt 33h).
#pragma once

#include <cstdint>

#include "runtime/runtime.h"
#include "runtime/runtime_policy.h"

extern bool mousePresent;

void initMouse();
void showMouse();
void hideMouse();
uint16_t mouseColumn();
uint16_t mouseRow();
bool leftButtonDown();
bool rightButtonDown();
