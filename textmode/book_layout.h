// The book's layout: the viewer program, the page table at a fixed offset, then the rows.
// Freestanding: the viewer (for DOS and the virtual PC) and the tools that write and read
// books all take these from here.
//
//   offsets 0 to 11999      program region: the viewer's executable, then zero bytes
//   offsets 12000 to 12227  page table: 2 reserved bytes, pageCount, 45 entries of 5 bytes
//                           (firstRow u16 little-endian, linkFirstColumn, linkLastColumn,
//                           linkRow); entry pageCount + 1 is the end sentinel
//   offsets 12228 to end    row area: rows of 80 cells (character, attribute), 160 bytes each
#pragma once

#include <cstdint>

constexpr uint32_t kPageTableOffset = 12000;  // also the program region's size
constexpr uint16_t kPageTableBytes = 228;
constexpr uint32_t kRowDataOffset = kPageTableOffset + kPageTableBytes;  // 12228
constexpr uint16_t kRowBytes = 160;
constexpr int32_t kWindowRows = 25;
constexpr uint16_t kWindowBytes = kWindowRows * kRowBytes;  // 4000
constexpr uint8_t kPageEntryBytes = 5;
constexpr uint8_t kPageEntrySlots = 45;
// The last entry slot is the end sentinel of a table of this many pages.
constexpr uint8_t kMaxPageCount = kPageEntrySlots - 1;  // 44

// The viewer holds one page at a time in this many row slots.
constexpr uint16_t kRowSlots = 500;
// The highest top row whose window still lies within the row slots.
constexpr int32_t kLastTopRow = kRowSlots - kWindowRows + 1;  // 476

// The mark in the program region that tells what the viewer program there does beyond the
// page table: the 4 bytes at offset 1Ch of the MZ header (behind its fixed fields; the
// viewer's executable has no relocations, so nothing else lies there). They read "SB",
// kProgramMarkVersion, then a byte of flags. The link script of the DOS viewer writes them.
constexpr uint32_t kProgramMarkOffset = 0x1C;
constexpr uint8_t kProgramMarkBytes = 4;
constexpr uint8_t kProgramMarkVersion = 1;
// Flag: the program switches the VGA's blink bit off while it shows pages, so attribute bit 7
// brightens the background instead of blinking the cell (iCE colours).
constexpr uint8_t kProgramFlagBrightBackgrounds = 0x01;

// Whether a book whose first `size` bytes are `program` carries the mark with the
// bright-background flag. A program without the mark (any other executable, an older
// viewer) blinks.
constexpr bool programHasBrightBackgrounds(const uint8_t* program, uint32_t size) {
  if (size < kProgramMarkOffset + kProgramMarkBytes) return false;
  const uint8_t* mark = program + kProgramMarkOffset;
  return program[0] == 'M' && program[1] == 'Z' && mark[0] == 'S' && mark[1] == 'B' &&
         mark[2] == kProgramMarkVersion && (mark[3] & kProgramFlagBrightBackgrounds) != 0;
}
