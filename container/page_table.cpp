#include "container/page_table.h"

uint8_t pageTable[kPageTableBytes];

namespace {

// Entry i occupies table bytes 5i - 2 to 5i + 2; zero for an entry the table has no room for.
uint8_t entryByte(uint8_t entry, uint8_t field) {
  if (entry < 1 || entry > kPageEntrySlots) return 0;
  return pageTable[kPageEntryBytes * entry - 2 + field];
}

}  // namespace

uint8_t pageCount() { return pageTable[2]; }

uint8_t usablePageCount() {
  const uint8_t count = pageCount();
  return count > kMaxPageCount ? kMaxPageCount : count;
}

uint16_t firstRow(uint8_t entry) {
  return static_cast<uint16_t>(entryByte(entry, 0) | (entryByte(entry, 1) << 8));
}

uint8_t linkFirstColumn(uint8_t entry) { return entryByte(entry, 2); }
uint8_t linkLastColumn(uint8_t entry) { return entryByte(entry, 3); }
uint8_t linkRow(uint8_t entry) { return entryByte(entry, 4); }

uint32_t rowOffset(uint16_t row) { return kRowDataOffset + static_cast<uint32_t>(kRowBytes) * row; }
