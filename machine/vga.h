// The VGA's state as the screen shows it: text memory, the blink bit, the attribute
// controller's mapping of the 16 text colours to DAC registers, the DAC's colours, and the
// character generator's font blocks. The BIOS video service (machine/video.h) changes it;
// every painter (the terminal, the browser, the scripted run's record) reads colours and
// glyphs from here.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "textmode/vga_palette.h"

namespace machine {

constexpr int kColumns = 80;
constexpr int kMaxRows = 50;
constexpr std::size_t kRowBytes = kColumns * 2;
constexpr std::size_t kTextMemoryBytes = kMaxRows * kRowBytes;

constexpr int kFontBlocks = 8;
constexpr std::size_t kGlyphSlotBytes = 32;  // each glyph's room in a block, whatever its height
constexpr std::size_t kFontBlockBytes = 256 * kGlyphSlotBytes;
constexpr int kDacRegisters = 256;
constexpr uint8_t kRomCharacterHeight = 16;

class Vga {
 public:
  Vga();

  uint8_t* textMemory() { return text_.data(); }
  const uint8_t* textMemory() const { return text_.data(); }
  bool contains(const uint8_t* pointer) const {
    return pointer >= text_.data() && pointer < text_.data() + text_.size();
  }

  // Whether attribute bit 7 blinks the cell (true) or brightens its background (false).
  bool blinkEnabled() const { return blinkEnabled_; }
  void setBlinkEnabled(bool on) {
    blinkEnabled_ = on;
    ++lookChanges_;
  }

  // The attribute controller's palette register of colour 0-15: the DAC register it shows.
  uint8_t paletteRegister(int colour) const { return paletteRegisters_[colour & 15]; }
  // The attribute controller keeps 6 bits of a palette register.
  void setPaletteRegister(int colour, uint8_t dacRegister) {
    paletteRegisters_[colour & 15] = dacRegister & 0x3F;
    ++lookChanges_;
  }
  // A DAC register's red, green, blue, 0-63 each.
  std::array<uint8_t, 3> dac(int index) const { return dac_[index & 0xFF]; }
  void setDac(int index, std::array<uint8_t, 3> rgb);
  // Text colour 0-15 as the screen shows it, 0-255 each (the DAC's 6 bits widened).
  textmode::Rgb colour(int colour) const;
  // Whether colours 0-15 show as the VGA's own 16 after a mode set.
  bool defaultColours() const;

  // Glyph rows of font block `block` (0-7) for character `code`: `characterHeight()` bytes,
  // bit 7 the leftmost pixel; nullopt while the block holds the ROM font (the machine does
  // not carry the ROM's bitmaps).
  std::optional<std::vector<uint8_t>> glyph(int block, int code) const;
  void loadGlyphs(int block, int first, int count, int height, const uint8_t* glyphs);
  void loadRomFont(uint8_t height);
  uint8_t characterHeight() const { return characterHeight_; }
  // The character map select register: map A (attribute bit 3 set) in bits 2, 3, 5, map B
  // (bit 3 clear) in bits 0, 1, 4.
  uint8_t characterMapSelect() const { return mapSelect_; }
  void setCharacterMapSelect(uint8_t select) {
    mapSelect_ = select;
    ++lookChanges_;
  }
  std::size_t mapA() const {
    return std::size_t{((mapSelect_ >> 2) & 3u) | ((mapSelect_ >> 3) & 4u)};
  }
  std::size_t mapB() const { return std::size_t{(mapSelect_ & 3u) | ((mapSelect_ >> 2) & 4u)}; }
  // Whether the characters shown are the ROM font of 16 scan lines in both maps.
  bool romFontShown() const;
  // A short digest of the glyphs shown (FNV-1a over maps B then A, characterHeight() rows
  // each, a block holding the ROM font counting as none); 0 while romFontShown().
  uint32_t fontDigest() const;
  // Counts the changes of anything above but text memory (the blink bit, the colours, the
  // glyphs and maps shown): a painter that saw the same count sees the same colours and
  // glyphs without asking for them again.
  uint32_t lookChanges() const { return lookChanges_; }

  // What a mode set loads: blinking on, the default colours and mapping, the ROM font.
  void reset();

 private:
  std::array<uint8_t, kTextMemoryBytes> text_{};
  bool blinkEnabled_ = true;
  std::array<uint8_t, 16> paletteRegisters_{};
  std::array<std::array<uint8_t, 3>, kDacRegisters> dac_{};
  std::array<std::vector<uint8_t>, kFontBlocks> blocks_;  // empty: the ROM font
  uint8_t characterHeight_ = kRomCharacterHeight;
  uint8_t mapSelect_ = 0;
  uint32_t lookChanges_ = 0;
};

}  // namespace machine
