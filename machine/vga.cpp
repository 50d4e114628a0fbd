#include "machine/vga.h"

#include <algorithm>

namespace machine {

namespace {

// The attribute controller's mapping after a colour text mode set: colours 0-5 and 7 to
// the same DAC registers, brown (6) to 20, the bright colours to 56-63.
constexpr std::array<uint8_t, 16> kDefaultPaletteRegisters = {0,  1,  2,  3,  4,  5,  20, 7,
                                                              56, 57, 58, 59, 60, 61, 62, 63};

// The DAC's first 64 registers after a mode set: register r as the EGA's colour r, bits 0-2
// blue, green, red at two thirds, bits 3-5 the same at one third.
std::array<uint8_t, 3> egaColour(std::size_t r) {
  const auto level = [r](int high, int low) {
    return static_cast<uint8_t>(((r >> high) & 1) * 42 + ((r >> low) & 1) * 21);
  };
  return {level(2, 5), level(1, 4), level(0, 3)};
}

uint8_t widen(uint8_t six) { return static_cast<uint8_t>((six << 2) | (six >> 4)); }

}  // namespace

Vga::Vga() { reset(); }

void Vga::reset() {
  blinkEnabled_ = true;
  paletteRegisters_ = kDefaultPaletteRegisters;
  for (std::size_t r = 0; r < dac_.size(); ++r)
    dac_[r] = r < 64 ? egaColour(r) : std::array<uint8_t, 3>{};
  for (auto& block : blocks_) block.clear();
  characterHeight_ = kRomCharacterHeight;
  mapSelect_ = 0;
  ++lookChanges_;
}

void Vga::setDac(int index, std::array<uint8_t, 3> rgb) {
  for (auto& c : rgb) c &= 0x3F;
  dac_[index & 0xFF] = rgb;
  ++lookChanges_;
}

textmode::Rgb Vga::colour(int colour) const {
  const auto& rgb = dac_[paletteRegister(colour)];
  return {widen(rgb[0]), widen(rgb[1]), widen(rgb[2])};
}

bool Vga::defaultColours() const {
  for (int c = 0; c < 16; ++c)
    if (!(colour(c) == textmode::vgaColour(c))) return false;
  return true;
}

std::optional<std::vector<uint8_t>> Vga::glyph(int block, int code) const {
  const auto& bytes = blocks_[block & 7];
  if (bytes.empty()) return std::nullopt;
  const auto start = bytes.begin() + static_cast<std::ptrdiff_t>((code & 0xFF) * kGlyphSlotBytes);
  return std::vector<uint8_t>(start, start + characterHeight_);
}

void Vga::loadGlyphs(int block, int first, int count, int height, const uint8_t* glyphs) {
  auto& bytes = blocks_[static_cast<std::size_t>(block & 7)];
  if (bytes.empty()) bytes.assign(kFontBlockBytes, 0);
  height = std::clamp(height, 0, static_cast<int>(kGlyphSlotBytes));
  for (int i = 0; i < count && first + i < 256; ++i)
    std::copy_n(
        glyphs + static_cast<std::ptrdiff_t>(i) * height, height,
        bytes.begin() + static_cast<std::ptrdiff_t>(first + i) * std::ptrdiff_t{kGlyphSlotBytes});
  if (height > 0) characterHeight_ = static_cast<uint8_t>(height);
  ++lookChanges_;
}

void Vga::loadRomFont(uint8_t height) {
  blocks_[0].clear();
  characterHeight_ = height;
  ++lookChanges_;
}

bool Vga::romFontShown() const {
  return blocks_[mapA()].empty() && blocks_[mapB()].empty() &&
         characterHeight_ == kRomCharacterHeight;
}

uint32_t Vga::fontDigest() const {
  if (romFontShown()) return 0;
  // FNV-1a over the rows shown; nothing is allocated (a signal handler takes it too).
  uint32_t hash = 2166136261u;
  for (const std::size_t block : {mapB(), mapA()}) {
    const auto& bytes = blocks_[block];
    if (bytes.empty()) continue;
    for (std::size_t code = 0; code < 256; ++code)
      for (std::size_t row = 0; row < characterHeight_; ++row)
        hash = (hash ^ bytes[code * kGlyphSlotBytes + row]) * 16777619u;
  }
  return hash == 0 ? 1 : hash;
}

}  // namespace machine
