// The navigation loop: draw, wait for the keyboard or the mouse, react, pace.
#pragma once

#include <cstdint>

#include "textmode/book_layout.h"

constexpr uint16_t kScrollDelayMs = 30;
constexpr uint16_t kPageKeyDelayMs = 15;

// The menu's link that Tab, Shift-Tab and Enter act on (its page's entry), 0 for none; kept
// while other pages are read, so the menu comes back with it.
extern uint8_t highlightedLink;
// Which shift keys are down, as far as the loop has seen their make and break codes.
extern uint8_t shiftKeys;

void runNavigationLoop();
void scrollUpOneRow();
void scrollDownOneRow();
void followLink();
// Loads `page` from the menu: the menu's window kept to come back to, the page from its top.
void openPage(uint8_t page);
void goBackOrQuit();
