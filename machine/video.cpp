/*
 * Answers BIOS video calls by changing the VGA state and the registers passed in. service() picks
 * the function from AH and puts unknown ones in the fault log instead of failing. Text output goes
 * straight into text memory, 80 cells a row and two bytes a cell, character first, then attribute.
 * write(), scrollUp() and clear() share the cursor and the row count with service(), and the code
 * here keeps the cursor inside the rows shown, because cell offsets are computed from it
 * unchecked.
 */
#include "machine/video.h"

#include <algorithm>

namespace machine {

namespace {

constexpr uint8_t kBlankCharacter = 0x20;
constexpr uint8_t kBlankAttribute = 0x07;

}  // namespace

Video::Video(const Start& start, Vga& vga, FaultLog& faults) : vga_(vga), faults_(faults) {
  rows_ = start.rows;
  mode_ = start.mode;
  cursorColumn_ = std::clamp(start.cursorColumn0, 0, kColumns - 1);
  cursorRow_ = std::clamp(start.cursorRow0, 0, rows_ - 1);
  // Blanked first, so a starting screen shorter than text memory leaves blanks after it; a longer
  // one is cut at 8000 bytes.
  for (std::size_t i = 0; i < kTextMemoryBytes; i += 2) {
    vga_.textMemory()[i] = kBlankCharacter;
    vga_.textMemory()[i + 1] = kBlankAttribute;
  }
  std::copy_n(start.screen.begin(), std::min(start.screen.size(), kTextMemoryBytes),
              vga_.textMemory());
}

Video::Effect Video::service(Registers& registers) {
  switch (highByte(registers.ax)) {
    case kSetModeFunction:
      // Bit 7 of AL is dropped: 83h sets mode 3, and the screen is blanked either way.
      setMode(lowByte(registers.ax) & 0x7F);
      return Effect::kScreenCleared;
    case kSetCursorShapeFunction:
      cursorShape_ = registers.cx;
      return Effect::kNone;
    case kSetCursorFunction:
      setCursor0(lowByte(registers.dx), highByte(registers.dx));
      return Effect::kNone;
    case kGetCursorFunction:
      // Row in DH, column in DL, both from 0: row 4, column 10 gives 040Ah.
      registers.dx =
          joinBytes(static_cast<uint8_t>(cursorRow_), static_cast<uint8_t>(cursorColumn_));
      registers.cx = cursorShape_;
      return Effect::kNone;
    case kReadCellFunction: {
      // Two bytes a cell: row 2, column 5 is at (2 * 80 + 5) * 2 = 330.
      const std::size_t offset = (static_cast<std::size_t>(cursorRow_) * kColumns +
                                  static_cast<std::size_t>(cursorColumn_)) *
                                 2;
      registers.ax = joinBytes(vga_.textMemory()[offset + 1], vga_.textMemory()[offset]);
      return Effect::kNone;
    }
    case kGetModeFunction:
      registers.ax = joinBytes(kColumns, mode_);
      // BH, the active page, is 0; BL is kept.
      registers.bx = static_cast<uint16_t>(registers.bx & 0x00FF);
      return Effect::kNone;
    case kPaletteFunction:
      if (lowByte(registers.ax) == kToggleBlinkSubfunction) {
        // VGA BIOSes take bit 0 of BL alone into the attribute controller's blink bit.
        vga_.setBlinkEnabled((registers.bx & 0x01) != 0);
        return Effect::kNone;
      }
      if (lowByte(registers.ax) == kSetPaletteRegisterSubfunction) {
        // BL 0-15: a colour's palette register; 11h, the border, is not drawn.
        if (lowByte(registers.bx) < 16)
          vga_.setPaletteRegister(lowByte(registers.bx), highByte(registers.bx));
        return Effect::kNone;
      }
      if (lowByte(registers.ax) == kReadPaletteRegisterSubfunction) {
        registers.bx =
            joinBytes(vga_.paletteRegister(lowByte(registers.bx) & 15), lowByte(registers.bx));
        return Effect::kNone;
      }
      // The whole of AX is logged, as the subfunction in AL is the unknown part.
      faults_.add("video function %04Xh is not provided", {registers.ax});
      return Effect::kNone;
    case kCharacterGeneratorFunction:
      switch (lowByte(registers.ax)) {
        case kMapSelectSubfunction:
          vga_.setCharacterMapSelect(lowByte(registers.bx) & 0x3F);
          return Effect::kNone;
        case kRomFont14Subfunction:
          vga_.loadRomFont(14);
          return Effect::kNone;
        case kRomFont8Subfunction:
          vga_.loadRomFont(8);
          return Effect::kNone;
        case kRomFont16Subfunction:
          vga_.loadRomFont(16);
          return Effect::kNone;
        case kFontInformationSubfunction:
          registers.cx = vga_.characterHeight();
          // DL takes the last row's number, not the count: 24 for 25 rows. DH is kept.
          registers.dx = static_cast<uint16_t>((registers.dx & 0xFF00) | (rows_ - 1));
          return Effect::kNone;
        default:
          break;
      }
      faults_.add("video function %04Xh is not provided", {registers.ax});
      return Effect::kNone;
    default:
      faults_.add("video function %02Xh is not provided", {highByte(registers.ax)});
      return Effect::kNone;
  }
}

void Video::setMode(uint8_t mode) {
  mode_ = mode;
  // Each mode gets 25 rows, but all of text memory is blanked, so nothing old remains below them.
  rows_ = 25;
  for (std::size_t i = 0; i < kTextMemoryBytes; i += 2) {
    vga_.textMemory()[i] = kBlankCharacter;
    vga_.textMemory()[i + 1] = kBlankAttribute;
  }
  cursorColumn_ = 0;
  cursorRow_ = 0;
  cursorShape_ = kDefaultCursorShape;
  // A mode set loads the attribute controller, the DAC and the ROM font afresh: text modes
  // blink.
  vga_.reset();
}

void Video::loadFont(const uint8_t* glyphs, int count, int first, int block, int height) {
  vga_.loadGlyphs(block, first, count, height, glyphs);
}

void Video::writeDac(const uint8_t* rgb, int first, int count) {
  // Stops at the last register: first 250 with count 10 sets 250 to 255 and ignores the other four
  // triples. setDac() keeps 6 bits of each value, so 255 reads back as 63.
  for (int i = 0; i < count && first + i < kDacRegisters; ++i)
    vga_.setDac(first + i, {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]});
}

void Video::readDac(uint8_t* rgb, int first, int count) const {
  // Entries past register 255 leave the caller's buffer as it was.
  for (int i = 0; i < count && first + i < kDacRegisters; ++i) {
    const auto value = vga_.dac(first + i);
    std::copy(value.begin(), value.end(), rgb + 3 * i);
  }
}

void Video::setCursor0(int column, int row) {
  // A position off the screen leaves the cursor where it was; it is not clamped as in the
  // constructor.
  if (column < 0 || column >= kColumns || row < 0 || row >= rows_) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void Video::scrollUp(uint8_t attribute) {
  const std::size_t used = static_cast<std::size_t>(rows_) * kRowBytes;
  // The ranges overlap, which a forward copy allows because the target starts before the source.
  // With 25 rows, bytes 160-3999 move to 0 and the row at 3840 is blanked. The cursor is left to
  // the caller.
  std::copy(vga_.textMemory() + kRowBytes, vga_.textMemory() + static_cast<std::ptrdiff_t>(used),
            vga_.textMemory());
  for (std::size_t i = used - kRowBytes; i < used; i += 2) {
    vga_.textMemory()[i] = kBlankCharacter;
    vga_.textMemory()[i + 1] = attribute;
  }
}

// A negative attribute keeps the colours already in the cells; a row scrolled in then gets 07h.
// "\n" moves down in the same column, so a new line needs "\r\n".
void Video::write(const std::string& text, int attribute) {
  const auto lineFeed = [&] {
    if (cursorRow_ + 1 < rows_) {
      ++cursorRow_;
    } else {
      scrollUp(attribute >= 0 ? static_cast<uint8_t>(attribute) : kBlankAttribute);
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
        if (cursorColumn_ > 0) --cursorColumn_;
        break;
      case '\a':
        break;
      default: {
        const std::size_t offset = (static_cast<std::size_t>(cursorRow_) * kColumns +
                                    static_cast<std::size_t>(cursorColumn_)) *
                                   2;
        vga_.textMemory()[offset] = static_cast<uint8_t>(c);
        if (attribute >= 0) vga_.textMemory()[offset + 1] = static_cast<uint8_t>(attribute);
        // The wrap happens at once, not at the next character: filling column 79 of the last row
        // already scrolls the screen.
        if (++cursorColumn_ == kColumns) {
          cursorColumn_ = 0;
          lineFeed();
        }
      }
    }
  }
}

// Blanks only the rows in use and leaves mode, colours and font alone, unlike setMode().
void Video::clear(uint8_t attribute) {
  const std::size_t used = static_cast<std::size_t>(rows_) * kRowBytes;
  for (std::size_t i = 0; i < used; i += 2) {
    vga_.textMemory()[i] = kBlankCharacter;
    vga_.textMemory()[i + 1] = attribute;
  }
  cursorColumn_ = 0;
  cursorRow_ = 0;
}

}  // namespace machine
