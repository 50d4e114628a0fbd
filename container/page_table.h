// The book's layout: the program region, the page table at a fixed offset, then the rows.
#pragma once

#include <cstdint>

#include "textmode/book_layout.h"

// The 228 bytes as read from the file, never changed.
extern uint8_t pageTable[kPageTableBytes];

// Table byte 2, as stored.
uint8_t pageCount();
// The number of pages loads and the link search use: pageCount, but never more than the
// table has entries for, so nothing looks past its 45 slots.
uint8_t usablePageCount();

// Fields of entry `entry` (1 to 45); an entry outside the table reads as zero.
uint16_t firstRow(uint8_t entry);
uint8_t linkFirstColumn(uint8_t entry);
uint8_t linkLastColumn(uint8_t entry);
uint8_t linkRow(uint8_t entry);

// File position of row `row` of the row area.
uint32_t rowOffset(uint16_t row);
