// A page's own screen: the blink bit, font and palette the book's page facts block gives it
// (textmode/book_layout.h), set at each page load, and the user's own put back on every way
// out.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

// After the page table is read: finds the block of the book open as `file`, when its mark
// says it has one and its header fits, and then keeps the user's character height and DAC.
void openPageFacts(FileHandle file);
// Before page `page`'s rows are read: its blink bit, font (through the row store, which the
// rows then load over) and palette; a fact that does not fit the file is left out.
void loadPageFacts(uint8_t page);
// The parts of a tall piece around the page loadPageFacts last read, from its facts: the page
// that goes on below its last row and the page it goes on from above its first (0: none, or
// a page the book does not have).
extern uint8_t nextPartPage;
extern uint8_t previousPartPage;
// The user's blink bit, ROM font and DAC back, where a page changed them; safe to call
// more than once and before anything was changed.
void restoreUserScreen();
