/*
 * Turns cells of character and attribute into RGBA pixels, kept in a ring of 25 row slots. setLook
 * settles colours, glyphs and cell size, paintRows draws text rows into their slots, and
 * scrollRows only changes which slot a row maps to. After setLook the whole picture therefore
 * needs painting, and after scrollRows the uncovered rows do. The two free functions at the end
 * keep no state.
 */
#include "machine/frontend/rasteriser.h"

#include <algorithm>
#include <utility>

#include "textmode/vga_palette.h"

namespace machine::frontend {

namespace {

constexpr std::size_t kRowBytes = kScreenColumns * 2;
constexpr uint16_t kCursorHidden = 0x2000;
constexpr int kBiosCursorLines = 8;

// RGBA bytes in memory order as one little-endian word, for the canvas's ImageData.
uint32_t rgba(const textmode::Rgb& colour) {
  return 0xFF000000u | static_cast<uint32_t>(colour.blue) << 16 |
         static_cast<uint32_t>(colour.green) << 8 | colour.red;
}

}  // namespace

Rasteriser::Rasteriser(std::vector<uint8_t> font)
    : font_(std::move(font)),
      pixels_(static_cast<std::size_t>(kScreenWidth) * kScreenHeight, 0xFF000000u) {
  // A shorter font is filled up with blank glyphs, so that paintRows can index it with any
  // character code.
  font_.resize(kFontBytes);
  for (std::size_t i = 0; i < colours_.size(); ++i) {
    colours_[i] = rgba(textmode::kVgaPalette[i]);
  }
}

void Rasteriser::setLook(const std::array<textmode::Rgb, 16>& colours, std::vector<uint8_t> mapA,
                         std::vector<uint8_t> mapB, int height, int cellWidth) {
  for (std::size_t i = 0; i < colours_.size(); ++i) colours_[i] = rgba(colours[i]);
  cellWidth_ = cellWidth == kNineDotCellWidth ? kNineDotCellWidth : kGlyphWidth;
  // Both maps must fit the height, or neither is used: the cell height then returns to 16, the
  // height of the built-in font that paintRows reads when the maps are empty.
  const bool own = height >= 1 && height <= kMaxCellHeight &&
                   mapA.size() == 256 * static_cast<std::size_t>(height) &&
                   mapB.size() == mapA.size();
  cellHeight_ = own ? height : kGlyphHeight;
  mapA_ = own ? std::move(mapA) : std::vector<uint8_t>{};
  mapB_ = own ? std::move(mapB) : std::vector<uint8_t>{};
  // Room for the picture: a page with a font taller than 16 lines or 9-pixel cells needs more.
  const auto pixels = static_cast<std::size_t>(width()) * static_cast<std::size_t>(this->height());
  // The buffer grows but never shrinks. Old pixels are not rearranged for a new row length, so
  // they make no sense until painted over.
  if (pixels_.size() < pixels) pixels_.resize(pixels, 0xFF000000u);
  origin_ = 0;
}

void Rasteriser::paintRows(const uint8_t* text, const PaintState& state, int first, int last) {
  const auto height = static_cast<std::size_t>(cellHeight_);
  const bool nineDots = cellWidth_ == kNineDotCellWidth;
  for (int row = first; row < last; ++row) {
    uint32_t* out = pixels_.data() + static_cast<std::size_t>(slot(row)) * rowLength();
    const uint8_t* cells = text + static_cast<std::size_t>(row) * kRowBytes;
    for (std::size_t line = 0; line < height; ++line) {
      for (int column = 0; column < kScreenColumns; ++column) {
        const uint8_t code = cells[2 * column];
        const uint8_t attribute = cells[2 * column + 1];
        // With blinking on, bit 7 is left out of the background: attribute F0h gives colour 7, and
        // colour 15 with blinking off.
        const uint32_t background =
            colours_[state.blinkEnabled ? (attribute >> 4) & 7 : attribute >> 4];
        uint32_t foreground = colours_[attribute & 0x0F];
        // In the blink's hidden phase a blinking cell shows its background only.
        if (state.blinkEnabled && !state.blinkOn && (attribute & 0x80)) foreground = background;
        const std::vector<uint8_t>& map = (attribute & 0x08) ? mapA_ : mapB_;
        uint8_t bits = map.empty() ? font_[static_cast<std::size_t>(code) * kGlyphHeight + line]
                                   : map[static_cast<std::size_t>(code) * height + line];
        // Bit 0 is the glyph's rightmost pixel; repeating it lets horizontal lines join across
        // 9-pixel cells.
        bool ninth = code >= 0xC0 && code <= 0xDF && (bits & 1);
        if (state.cursorShown && row == state.cursorRow && column == state.cursorColumn &&
            static_cast<int>(line) >= state.cursorFirstLine &&
            static_cast<int>(line) <= state.cursorLastLine) {
          bits = 0xFF;  // the cursor is drawn in the cell's foreground colour, the whole cell wide
          ninth = true;
        }
        for (int x = 0; x < kGlyphWidth; ++x) {
          *out++ = (bits & (0x80 >> x)) ? foreground : background;
        }
        if (nineDots) *out++ = ninth ? foreground : background;
      }
    }
  }
}

void Rasteriser::scrollRows(int rows) {
  // A scroll by a whole screen or more keeps no row, so turning the ring would gain nothing.
  if (rows == 0 || rows >= kScreenRows || rows <= -kScreenRows) return;
  // Adding kScreenRows keeps the remainder from going negative: from origin 0, a scroll by -1
  // gives 24.
  origin_ = (origin_ + rows + kScreenRows) % kScreenRows;
}

bool anyBlinkingCell(const uint8_t* text, int rows) {
  for (std::size_t i = 1; i < static_cast<std::size_t>(rows) * kRowBytes; i += 2) {
    if (text[i] & 0x80) return true;
  }
  return false;
}

bool cursorLines(uint16_t shape, int& first, int& last) {
  if (shape & kCursorHidden) return false;
  first = (shape >> 8) & 0x1F;
  last = shape & 0x1F;
  if (first > last) return false;
  if (last < kBiosCursorLines) {
    first *= 2;
    last = last * 2 + 1;
  }
  first = std::min(first, kGlyphHeight - 1);
  last = std::min(last, kGlyphHeight - 1);
  return true;
}

}  // namespace machine::frontend
