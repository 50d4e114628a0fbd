// The book's layout: the viewer program, the page table at a fixed offset, then the rows.
// Freestanding: the viewer (for DOS and the virtual PC) and the tools that write and read
// books all take these from here.
//
//   offsets 0 to 11999      program region: the viewer's executable, then zero bytes
//   offsets 12000 to 12227  page table: 2 reserved bytes, pageCount, 45 entries of 5 bytes
//                           (firstRow u16 little-endian, linkFirstColumn, linkLastColumn,
//                           linkRow); entry pageCount + 1 is the end sentinel
//   offsets 12228 to ...    row area: rows of 80 cells (character, attribute), 160 bytes each
//   then, when the mark says so, the page facts block (below)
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

// Flag: the book carries a page facts block (below) right after its row area.
constexpr uint8_t kProgramFlagPageFacts = 0x02;
constexpr uint32_t kProgramFlagsOffset = kProgramMarkOffset + 3;  // 1Fh

// The page facts block: what the page table cannot hold about each page (its screen mode,
// font, palette, and the parts of a tall piece). It begins at rowOffset(sentinel's
// firstRow), right after the row area; everything it refers to lies there or later.
//   header, 8 bytes:   "SBF1", entry count (= pageCount, u16), entry size (u16, 16 now)
//   entry p at 8 + entrySize * (p - 1), 16 bytes:
//     0  flags (kFactBrightBackgrounds, kFactFont, kFactPalette, kFactLetterSpacing8,
//        kFactLegacyAspect, kFactLetterSpacing9; other bits 0)
//     1  font height in scan lines, 1-32 (0 without a font)
//     2  font character count code: 0 = 256, 1 = 512
//     3  reserved, 0
//     4  file offset of the font (u32): height * count bytes, glyph after glyph, top row
//        first, bit 7 the leftmost pixel (0 without a font)
//     8  file offset of the palette (u32): 48 bytes, colours 0-15 in attribute order, R G B
//        each 0-255 (0 without a palette)
//     12 next part: the page that continues this piece below its last row (0: none)
//     13 previous part: the page this piece continues from above its first row (0: none)
//     14 reserved (2 bytes), 0
// A reader skips entry bytes past the fields it knows. Several pages may share one font's
// bytes (the same offset).
constexpr uint8_t kFactsMagic[4] = {'S', 'B', 'F', '1'};
constexpr uint16_t kFactsHeaderBytes = 8;
constexpr uint16_t kFactsEntryBytes = 16;
constexpr uint8_t kFactBrightBackgrounds = 0x01;
constexpr uint8_t kFactFont = 0x02;
constexpr uint8_t kFactPalette = 0x04;
constexpr uint8_t kFactLetterSpacing8 = 0x08;
constexpr uint8_t kFactLegacyAspect = 0x10;
constexpr uint8_t kFactLetterSpacing9 = 0x20;  // SAUCE asks for 9-pixel letter spacing
constexpr uint8_t kFactKnownFlags = 0x3F;
constexpr uint8_t kFactMaxFontHeight = 32;
constexpr uint8_t kFactFontCount512 = 1;  // the count code of a 512-character font
constexpr uint16_t kFactPaletteBytes = 48;
// Where each field lies in an entry.
constexpr uint8_t kFactFlagsAt = 0;
constexpr uint8_t kFactFontHeightAt = 1;
constexpr uint8_t kFactFontCountAt = 2;
constexpr uint8_t kFactFontOffsetAt = 4;
constexpr uint8_t kFactPaletteOffsetAt = 8;
constexpr uint8_t kFactNextPartAt = 12;
constexpr uint8_t kFactPreviousPartAt = 13;

// Whether the first `size` bytes of a book, `program`, carry the mark.
constexpr bool programHasMark(const uint8_t* program, uint32_t size) {
  if (size < kProgramMarkOffset + kProgramMarkBytes) return false;
  const uint8_t* mark = program + kProgramMarkOffset;
  return program[0] == 'M' && program[1] == 'Z' && mark[0] == 'S' && mark[1] == 'B' &&
         mark[2] == kProgramMarkVersion;
}

// The mark's flags byte: 0 without the mark.
constexpr uint8_t programMarkFlags(const uint8_t* program, uint32_t size) {
  return programHasMark(program, size) ? program[kProgramFlagsOffset] : 0;
}

// Whether a book whose first `size` bytes are `program` carries the mark with the
// bright-background flag. A program without the mark (any other executable, an older
// viewer) blinks.
constexpr bool programHasBrightBackgrounds(const uint8_t* program, uint32_t size) {
  return (programMarkFlags(program, size) & kProgramFlagBrightBackgrounds) != 0;
}

// Whether that program region says the book carries a page facts block.
constexpr bool programHasPageFacts(const uint8_t* program, uint32_t size) {
  return (programMarkFlags(program, size) & kProgramFlagPageFacts) != 0;
}
