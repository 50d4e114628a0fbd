#include "machine/video.h"

#include <algorithm>

namespace machine {

namespace {

constexpr uint8_t kBlankCharacter = 0x20;
constexpr uint8_t kBlankAttribute = 0x07;

}  // namespace

Video::Video(const Start& start, FaultLog& faults) : faults_(faults) {
  rows_ = start.rows;
  mode_ = start.mode;
  cursorColumn_ = std::clamp(start.cursorColumn0, 0, kColumns - 1);
  cursorRow_ = std::clamp(start.cursorRow0, 0, rows_ - 1);
  for (std::size_t i = 0; i < text_.size(); i += 2) {
    text_[i] = kBlankCharacter;
    text_[i + 1] = kBlankAttribute;
  }
  std::copy_n(start.screen.begin(), std::min(start.screen.size(), text_.size()), text_.begin());
}

Video::Effect Video::service(Registers& registers) {
  switch (highByte(registers.ax)) {
    case kSetModeFunction:
      setMode(lowByte(registers.ax) & 0x7F);
      return Effect::kScreenCleared;
    case kSetCursorShapeFunction:
      cursorShape_ = registers.cx;
      return Effect::kNone;
    case kSetCursorFunction:
      setCursor0(lowByte(registers.dx), highByte(registers.dx));
      return Effect::kNone;
    case kGetCursorFunction:
      registers.dx =
          joinBytes(static_cast<uint8_t>(cursorRow_), static_cast<uint8_t>(cursorColumn_));
      registers.cx = cursorShape_;
      return Effect::kNone;
    case kReadCellFunction: {
      const std::size_t offset = (static_cast<std::size_t>(cursorRow_) * kColumns +
                                  static_cast<std::size_t>(cursorColumn_)) *
                                 2;
      registers.ax = joinBytes(text_[offset + 1], text_[offset]);
      return Effect::kNone;
    }
    case kGetModeFunction:
      registers.ax = joinBytes(kColumns, mode_);
      registers.bx = static_cast<uint16_t>(registers.bx & 0x00FF);
      return Effect::kNone;
    case kPaletteFunction:
      if (lowByte(registers.ax) == kToggleBlinkSubfunction) {
        // VGA BIOSes take bit 0 of BL alone into the attribute controller's blink bit.
        blinkEnabled_ = (registers.bx & 0x01) != 0;
        return Effect::kNone;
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
  rows_ = 25;
  for (std::size_t i = 0; i < text_.size(); i += 2) {
    text_[i] = kBlankCharacter;
    text_[i + 1] = kBlankAttribute;
  }
  cursorColumn_ = 0;
  cursorRow_ = 0;
  cursorShape_ = kDefaultCursorShape;
  // A mode set loads the attribute controller afresh: text modes blink.
  blinkEnabled_ = true;
}

void Video::setCursor0(int column, int row) {
  if (column < 0 || column >= kColumns || row < 0 || row >= rows_) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void Video::scrollUp(uint8_t attribute) {
  const std::size_t used = static_cast<std::size_t>(rows_) * kRowBytes;
  std::copy(text_.begin() + kRowBytes, text_.begin() + static_cast<std::ptrdiff_t>(used),
            text_.begin());
  for (std::size_t i = used - kRowBytes; i < used; i += 2) {
    text_[i] = kBlankCharacter;
    text_[i + 1] = attribute;
  }
}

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
        text_[offset] = static_cast<uint8_t>(c);
        if (attribute >= 0) text_[offset + 1] = static_cast<uint8_t>(attribute);
        if (++cursorColumn_ == kColumns) {
          cursorColumn_ = 0;
          lineFeed();
        }
      }
    }
  }
}

void Video::clear(uint8_t attribute) {
  const std::size_t used = static_cast<std::size_t>(rows_) * kRowBytes;
  for (std::size_t i = 0; i < used; i += 2) {
    text_[i] = kBlankCharacter;
    text_[i + 1] = attribute;
  }
  cursorColumn_ = 0;
  cursorRow_ = 0;
}

}  // namespace machine
