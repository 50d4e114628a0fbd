// The navigation loop: draw, wait for the keyboard or the mouse, react, pace.
#pragma once

#include <cstdint>

#include "textmode/book_layout.h"

constexpr uint16_t kScrollDelayMs = 30;
constexpr uint16_t kPageKeyDelayMs = 15;

void runNavigationLoop();
void scrollUpOneRow();
void scrollDownOneRow();
void followLink();
void goBackOrQuit();
