// BIOS video (interrupt 10h) and the text screen under it.
#include <algorithm>
#include <cstdio>

#include "machine/call_scope.h"
#include "machine/machine.h"

namespace machine {

namespace {

constexpr uint8_t kSetMode = 0x00;
constexpr uint8_t kSetCursorShape = 0x01;
constexpr uint8_t kSetCursorPosition = 0x02;
constexpr uint8_t kGetCursor = 0x03;
constexpr uint8_t kReadCell = 0x08;
constexpr uint8_t kGetMode = 0x0F;
constexpr uint8_t kPalette = 0x10;
constexpr uint8_t kToggleBlink = 0x03;  // palette subfunction: BL bit 0 set blinks, clear brightens
constexpr uint16_t kDefaultCursorShape = 0x0607;
constexpr uint8_t kScrollAttribute = 0x07;

uint8_t high(uint16_t word) { return static_cast<uint8_t>(word >> 8); }
uint8_t low(uint16_t word) { return static_cast<uint8_t>(word & 0xFF); }
uint16_t join(uint8_t high, uint8_t low) { return static_cast<uint16_t>(high << 8 | low); }

}  // namespace

// Picks the function by AH and answers in the caller's registers, changing only those that carry a
// result. A function outside this list leaves them as they were and records a fault with its
// number.
void Machine::biosVideo(Registers& registers) {
  switch (high(registers.ax)) {
    case kSetMode:
      // Bit 7 of AL is a flag of the BIOS call, not part of the mode number: 83h is kept as mode
      // 03h.
      setVideoMode(low(registers.ax) & 0x7F);
      return;
    case kSetCursorShape:
      cursorShape_ = registers.cx;
      return;
    case kSetCursorPosition:
      setCursor0(low(registers.dx), high(registers.dx));
      return;
    case kGetCursor:
      registers.dx = join(static_cast<uint8_t>(cursorRow_), static_cast<uint8_t>(cursorColumn_));
      registers.cx = cursorShape_;
      return;
    case kReadCell: {
      const std::size_t offset =
          (static_cast<std::size_t>(cursorRow_) * kColumns + cursorColumn_) * 2;
      // A cell is its character, then its attribute, which comes back in AH: 'A' in attribute 07h
      // gives AX = 0741h.
      registers.ax = join(text_[offset + 1], text_[offset]);
      return;
    }
    case kGetMode:
      registers.ax = join(kColumns, videoMode_);
      // BH is the active display page, given as 0; BL stays as the caller had it.
      registers.bx = static_cast<uint16_t>(registers.bx & 0x00FF);
      return;
    case kPalette:
      if (low(registers.ax) == kToggleBlink) {
        // VGA BIOSes take bit 0 of BL alone into the attribute controller's blink bit.
        blinkEnabled_ = (registers.bx & 0x01) != 0;
        return;
      }
      {
        char text[64];
        std::snprintf(text, sizeof text, "video function %04Xh is not provided", registers.ax);
        addFault(text);
      }
      return;
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "video function %02Xh is not provided", high(registers.ax));
      addFault(text);
    }
  }
}

void Machine::setVideoMode(uint8_t mode) {
  videoMode_ = mode;
  rows_ = 25;
  // Blanks the whole of text_, unlike clearScreen, which stops after the rows in use.
  for (std::size_t i = 0; i < text_.size(); i += 2) {
    text_[i] = ' ';
    text_[i + 1] = kScrollAttribute;
  }
  // The blanking has overwritten the cells, so no drawn pointer is left to take off.
  pointerDrawn_ = false;
  cursorColumn_ = 0;
  cursorRow_ = 0;
  cursorShape_ = kDefaultCursorShape;
  // A mode set loads the attribute controller afresh: text modes blink.
  blinkEnabled_ = true;
}

void Machine::setCursor0(int column, int row) {
  // A position off the screen is ignored and the cursor stays put. Reading and writing cells
  // compute their offset from the cursor unchecked, so they rely on this range.
  if (column < 0 || column >= kColumns || row < 0 || row >= rows_) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void Machine::scrollUp(uint8_t attribute) {
  const std::size_t rowBytes = kRowBytes;
  const std::size_t used = static_cast<std::size_t>(rows_) * rowBytes;
  // The ranges overlap, but the target starts before the source, so a forward copy reads each byte
  // before it is overwritten.
  std::copy(text_.begin() + rowBytes, text_.begin() + used, text_.begin());
  for (std::size_t i = used - rowBytes; i < used; i += 2) {
    text_[i] = ' ';
    text_[i + 1] = attribute;
  }
}

// Writes at the cursor and moves it on. A negative `attribute` keeps the attribute each cell
// already has, and a line scrolled in then gets 07h. The scope spans the whole text, so a string
// costs one call however long it is.
void Machine::consoleWrite(const std::string& text, int attribute) {
  CallScope scope(*this);
  // Moves down without touching the column, so a '\n' with no '\r' goes on below where the text
  // stopped. On the last row the screen moves up instead and the cursor row stays.
  const auto lineFeed = [&] {
    if (cursorRow_ + 1 < rows_) {
      ++cursorRow_;
    } else {
      scrollUp(attribute >= 0 ? static_cast<uint8_t>(attribute) : kScrollAttribute);
    }
  };
  for (const char c : text) {
    switch (c) {
      case '\r':
        cursorColumn_ = 0;
        break;
      case '\n':
        lineFeed();
        break;
      case '\b':
        // Only moves the cursor: the character under it remains, and column 0 does not go back to
        // the row above.
        if (cursorColumn_ > 0) --cursorColumn_;
        break;
      case '\a':
        break;
      default: {
        const std::size_t offset =
            (static_cast<std::size_t>(cursorRow_) * kColumns + cursorColumn_) * 2;
        text_[offset] = static_cast<uint8_t>(c);
        if (attribute >= 0) text_[offset + 1] = static_cast<uint8_t>(attribute);
        // Wraps as soon as the last column is filled, not at the next character, so text that ends
        // in the bottom right corner has already scrolled the screen. This also keeps the column
        // in range for the next offset.
        if (++cursorColumn_ == kColumns) {
          cursorColumn_ = 0;
          lineFeed();
        }
      }
    }
  }
}

// Homes the cursor but, unlike a mode set, keeps the mode, the cursor shape and the blink setting.
void Machine::clearScreen(uint8_t attribute) {
  CallScope scope(*this);
  const std::size_t used = static_cast<std::size_t>(rows_) * kRowBytes;
  for (std::size_t i = 0; i < used; i += 2) {
    text_[i] = ' ';
    text_[i + 1] = attribute;
  }
  pointerDrawn_ = false;
  cursorColumn_ = 0;
  cursorRow_ = 0;
}

}  // namespace machine
