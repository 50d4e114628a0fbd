// The rasteriser: text memory drawn as the VGA's 80x25 colour text mode shows it, 8x16
// glyphs, the sixteen colours of its default palette, blinking (or bright backgrounds), the
// hardware cursor; or in a page's own colours and font at the font's own height (1-32 lines),
// in 8- or 9-pixel cells; RGBA pixels for a canvas or any other picture a host build wants.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "textmode/vga_palette.h"

namespace machine::frontend {

constexpr int kGlyphWidth = 8;
constexpr int kGlyphHeight = 16;  // the font the rasteriser is made with
constexpr int kScreenColumns = 80;
constexpr int kScreenRows = 25;
constexpr int kScreenWidth = kScreenColumns * kGlyphWidth;  // 640
constexpr int kScreenHeight = kScreenRows * kGlyphHeight;   // 400
constexpr std::size_t kFontBytes = 256 * kGlyphHeight;      // code page 437 order
// A page's own font is 1 to 32 lines high; its cells 8 or 9 pixels wide.
constexpr int kMaxCellHeight = 32;
constexpr int kNineDotCellWidth = kGlyphWidth + 1;

// The VGA's frame rate in text mode and its two blink rates: attribute blink toggles every
// 16 frames, the cursor every 8.
constexpr double kFramesPerSecond = 70.086;
constexpr double kBlinkPhaseMs = 16 * 1000.0 / kFramesPerSecond;
constexpr double kCursorPhaseMs = 8 * 1000.0 / kFramesPerSecond;

// What one picture depends on besides text memory.
struct PaintState {
  bool blinkEnabled = true;  // bit 7 blinks; false: bit 7 is a bright background
  bool blinkOn = true;       // the blink's visible phase
  bool cursorShown = false;  // the cursor is enabled by its shape and in its visible phase
  int cursorColumn = 0;
  int cursorRow = 0;
  int cursorFirstLine = 0;  // 0-15, cut at the cell's last line
  int cursorLastLine = 0;
  friend bool operator==(const PaintState&, const PaintState&) = default;
};

class Rasteriser {
 public:
  // `font`: kFontBytes, 16 bytes a glyph, most significant bit leftmost.
  explicit Rasteriser(std::vector<uint8_t> font);

  // Draws the first 25 rows of `text` (80 cells of character and attribute) into pixels():
  // width() x height() RGBA bytes.
  void paint(const uint8_t* text, const PaintState& state) {
    paintRows(text, state, 0, kScreenRows);
  }
  // The same for rows `first` to `last` - 1 alone: the other rows' pixels stay as they were.
  void paintRows(const uint8_t* text, const PaintState& state, int first, int last);
  // The RGBA bytes of text row `row` (0-24): cellHeight() lines of width() pixels. The rows
  // are kept in a ring (a scroll only turns it): from row `first`, rowsInOneRun(first, last)
  // of the rows before `last` follow each other in memory, the next from the ring's start.
  const uint8_t* rowPixels(int row) const {
    return reinterpret_cast<const uint8_t*>(pixels_.data() +
                                            static_cast<std::size_t>(slot(row)) * rowLength());
  }
  int rowsInOneRun(int first, int last) const {
    return std::min(last, first + kScreenRows - slot(first)) - first;
  }
  // The picture: 80 cells of cellWidth() pixels, 25 rows of cellHeight() lines.
  int cellWidth() const { return cellWidth_; }
  int cellHeight() const { return cellHeight_; }
  int width() const { return kScreenColumns * cellWidth_; }
  int height() const { return kScreenRows * cellHeight_; }
  // The picture moves up by `rows` text rows (down where negative), as the screen does on a
  // scroll, without a pixel copied: the ring of rows turns. The rows it uncovers show the
  // rows that left at the other edge until they are painted.
  void scrollRows(int rows);

  // What the next paints draw with: colours 0-15 as the screen shows them, and the glyphs of
  // the two character maps, 256 x `height` bytes each (attribute bit 3 set picks `mapA`),
  // both empty for the font the rasteriser was made with (16 lines). A cell is as many lines
  // high as the glyphs, and `cellWidth` pixels wide: 8, or 9 with the ninth column repeating
  // the eighth for codes C0h-DFh (the line-drawing characters) and background elsewhere, as
  // the VGA's 9-dot text mode draws them.
  void setLook(const std::array<textmode::Rgb, 16>& colours, std::vector<uint8_t> mapA,
               std::vector<uint8_t> mapB, int height, int cellWidth = kGlyphWidth);

 private:
  std::vector<uint8_t> font_;
  std::vector<uint8_t> mapA_, mapB_;  // empty: font_
  int cellWidth_ = kGlyphWidth;
  int cellHeight_ = kGlyphHeight;
  std::array<uint32_t, 16> colours_{};
  // Where text row `row` is kept in the ring, in rows from pixels_'s start.
  int slot(int row) const { return (origin_ + row) % kScreenRows; }
  std::size_t rowLength() const {
    return static_cast<std::size_t>(cellHeight_) * static_cast<std::size_t>(width());
  }

  std::vector<uint32_t> pixels_;
  int origin_ = 0;  // the ring's slot of text row 0
};

// Whether any of the `rows` rows from `text` holds a cell whose attribute has bit 7 set.
bool anyBlinkingCell(const uint8_t* text, int rows);

// The cursor's scan lines in a 16-line cell from its BIOS shape (CH start, CL end, 8-line
// values doubled as the VGA's cursor emulation does); false when the shape hides it.
bool cursorLines(uint16_t shape, int& first, int& last);

}  // namespace machine::frontend
