/*
 * Learns the look of the page on the screen by listening to the viewer's reads of its book,
 * matched by position and size. The page table gives the place of the facts block, the block's
 * header gives the size and number of its entries, an entry gives flags and font place, and the
 * read at that place gives the glyphs. Each step relies on what the one before it stored; a read
 * that fits none of them changes nothing.
 */
#include "machine/frontend/page_look.h"

#include <algorithm>

#include "textmode/book_layout.h"

namespace machine::frontend {

namespace {

uint32_t word(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

uint16_t half(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

}  // namespace

void PageLook::read(uint32_t position, const uint8_t* bytes, std::size_t count) {
  if (position == kPageTableOffset && count >= kPageTableBytes) {
    table_.assign(bytes, bytes + kPageTableBytes);
    // The block follows the row area: at the row the end sentinel's firstRow names.
    const int pages = std::min<int>(table_[2], kMaxPageCount);
    const uint8_t* sentinel = table_.data() + 3 + kPageEntryBytes * pages;
    // A table without pages leaves 0 here, which turns away the later reads until another table is
    // read.
    blockAt_ = pages >= 1 ? kRowDataOffset + uint32_t{kRowBytes} * half(sentinel) : 0;
    entryBytes_ = 0;
    return;
  }
  if (blockAt_ == 0) return;
  if (position == blockAt_ && count >= kFactsHeaderBytes) {
    const bool magic = std::equal(bytes, bytes + 4, kFactsMagic);
    entries_ = magic ? half(bytes + 4) : 0;
    // The step between entries comes from the header, so entries longer than the fields used here
    // still work. A size of 0 marks the header as unusable and keeps the modulo below from
    // dividing by zero.
    entryBytes_ = magic && half(bytes + 6) >= kFactsEntryBytes ? half(bytes + 6) : 0;
    return;
  }
  const uint32_t entries = blockAt_ + kFactsHeaderBytes;
  // Only a read that starts exactly on an entry counts: with 32-byte entries, 64 bytes in is entry
  // 2 and 70 bytes in is nothing.
  if (entryBytes_ != 0 && position >= entries && (position - entries) % entryBytes_ == 0 &&
      (position - entries) / entryBytes_ < entries_ && count >= kFactsEntryBytes) {
    // The viewer loads a page: its facts, and its font next where it has one.
    flags_ = bytes[kFactFlagsAt];
    const int height = bytes[kFactFontHeightAt];
    const uint8_t countCode = bytes[kFactFontCountAt];
    const bool font = (flags_ & kFactFont) != 0 && height >= 1 && height <= kFactMaxFontHeight &&
                      countCode <= kFactFontCount512;
    height_ = font ? height : 0;
    characters_ = font ? (countCode == kFactFontCount512 ? 512 : 256) : 0;
    fontAt_ = font ? word(bytes + kFactFontOffsetAt) : 0;
    glyphs_.clear();
    ++generation_;
    return;
  }
  // The font must come in one read of its full size, 4096 bytes for 256 glyphs of 16 lines.
  if (fontAt_ != 0 && position == fontAt_ &&
      count == static_cast<std::size_t>(height_) * static_cast<std::size_t>(characters_)) {
    glyphs_.assign(bytes, bytes + count);
    ++generation_;
  }
}

// The table and block offsets stay, so a page loaded later is still recognised.
void PageLook::forget() {
  flags_ = 0;
  height_ = 0;
  characters_ = 0;
  fontAt_ = 0;
  glyphs_.clear();
  ++generation_;
}

bool PageLook::laidOutAs(const std::vector<uint8_t>& shown, int lines) const {
  if (glyphs_.empty() || lines < 1 ||
      shown.size() != static_cast<std::size_t>(characters_) * static_cast<std::size_t>(lines))
    return false;
  for (int c = 0; c < characters_; ++c) {
    const uint8_t* own = glyphs_.data() + static_cast<std::ptrdiff_t>(c) * height_;
    const uint8_t* laid = shown.data() + static_cast<std::ptrdiff_t>(c) * lines;
    for (int line = 0; line < lines; ++line) {
      if (laid[line] != (line < height_ ? own[line] : 0)) return false;
    }
  }
  return true;
}

}  // namespace machine::frontend
