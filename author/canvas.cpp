/*
 * Builds a picture from drawn characters and cursor moves: print and erase write through setCell,
 * which stores two bytes a cell, character then attribute, and adds rows as they are reached. A
 * line feed may step past the last row, where drawing is dropped, while a cursor move is held on
 * that row. finish moves the cells out and reports both cases as problems, so it comes after all
 * drawing. The free functions convert colours and recognise the VGA's own palette and font.
 */
#include "author/canvas.h"

#include <algorithm>

#include "author/formats.h"
#include "author/render.h"

namespace author {

namespace {
constexpr uint8_t kBlankAttribute = 0x07;
}  // namespace

void Canvas::setCell(int column, int row, uint8_t character, uint8_t attribute) {
  if (row >= kImportRowLimit) {
    truncated_ = true;
    return;
  }
  // Rows are kept whole: at width 80 a cell on row 2 needs 3 * 80 * 2 = 480 bytes, and its column
  // 5 lies at byte (2 * 80 + 5) * 2 = 330.
  const std::size_t need = static_cast<std::size_t>(row + 1) * static_cast<std::size_t>(width_) * 2;
  if (cells_.size() < need) {
    const std::size_t old = cells_.size();
    cells_.resize(need);
    // Once there are colours they stay one to a cell, or the index below would run past their end.
    if (!colours_.empty()) colours_.resize(need / 2);
    for (std::size_t i = old; i < need; i += 2) {
      cells_[i] = ' ';
      cells_[i + 1] = kBlankAttribute;
    }
  }
  uint8_t* cell =
      cells_.data() + (static_cast<std::size_t>(row) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(column)) *
                          2;
  cell[0] = character;
  cell[1] = attribute;
  // The colours are kept only once some are given as RGB: a piece in the VGA's 16 alone,
  // however tall, holds its cells and nothing beside them.
  if (pen.given == 0 && colours_.empty()) return;
  if (colours_.empty()) colours_.resize(cells_.size() / 2);
  colours_[static_cast<std::size_t>(cell - cells_.data()) / 2] = pen;
}

void Canvas::settle() {
  if (!wrapOwed_) return;
  wrapOwed_ = false;
  x = 0;
  down(1);
}

void Canvas::print(uint8_t character, uint8_t attribute) {
  settle();
  setCell(x, y, character, attribute);
  if (y < kImportRowLimit) rows_ = std::max(rows_, y + 1);
  // At width 80, drawing in column 79 makes x 80; a deferred wrap sets it back to 79, so x stays a
  // valid column while the wrap is owed.
  if (++x >= width_) {
    if (deferWrap) {
      x = width_ - 1;
      wrapOwed_ = true;
      return;
    }
    x = 0;
    down(1);
  }
}

bool Canvas::control(uint8_t byte) {
  switch (byte) {
    case '\r':
      // The wrap stays owed: CR LF after a full row is one line end, CR and text the next row.
      x = 0;
      return true;
    case '\n':
      // The line feed is the move the owed wrap would have made.
      wrapOwed_ = false;
      x = 0;
      down(1);
      return true;
    case '\t':
      settle();
      // The next multiple of 8: from column 3 to 8, from 8 to 16, but at width 80 from 75 to 79.
      x = std::min(width_ - 1, (x / 8 + 1) * 8);
      return true;
    case '\b':
      settle();
      x = std::max(0, x - 1);
      return true;
    default:
      return false;
  }
}

// The stop is kImportRowLimit itself, one past the last row, so that the next print falls outside
// and setCell sets truncated_.
void Canvas::down(int n) { y = std::min(y + n, kImportRowLimit); }

int Canvas::heldRow(int wanted) {
  if (wanted < kImportRowLimit) return wanted;
  if (heldFrom_ == 0) heldFrom_ = wanted + 1;
  return kImportRowLimit - 1;
}

void Canvas::cursorDown(int n) {
  // Once a line feed has passed the last row, a move down must not bring the cursor back to draw
  // over it.
  if (y < kImportRowLimit) y = heldRow(y + n);
}

void Canvas::cursorToRow(int row) { y = heldRow(std::max(0, row)); }

void Canvas::cursorToColumn(int column) { x = std::clamp(column, 0, width_ - 1); }

void Canvas::erase(int row, int from, int to, uint8_t attribute) {
  if (row >= rows_) return;
  for (int column = from; column < to; ++column) setCell(column, row, ' ', attribute);
}

void Canvas::clear(uint8_t attribute) {
  for (int row = 0; row < rows_; ++row) erase(row, 0, width_, attribute);
  x = y = 0;
}

Art Canvas::finish(Format format, const std::optional<Sauce>& sauce) {
  Art art;
  art.format = format;
  art.sauce = sauce;
  art.width = width_;
  art.cells = std::move(cells_);
  art.cells.resize(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(width_) * 2);
  if (!colours_.empty()) colours_.resize(art.cells.size() / 2);
  if (heldFrom_ > 0)
    art.problems.push_back({ProblemKind::Rows, "row " + std::to_string(heldFrom_),
                            "a cursor move to row " + std::to_string(heldFrom_) + ", past the " +
                                std::to_string(kImportRowLimit) +
                                " rows that are read; held at row " +
                                std::to_string(kImportRowLimit)});
  if (truncated_) art.problems.push_back(rowLimitProblem());
  return art;
}

textmode::Rgb xtermColour(int n) {
  if (n < 16) return textmode::vgaColour(textmode::biosIndexOfAnsi(n));
  if (n < 232) {
    constexpr uint8_t kLevels[6] = {0, 95, 135, 175, 215, 255};
    // The offset is read as three base-6 digits: 110 gives 94, digits 2, 3, 4, so the colour is
    // 135, 175, 215.
    const int cube = n - 16;
    return {kLevels[cube / 36], kLevels[cube / 6 % 6], kLevels[cube % 6]};
  }
  const auto gray = static_cast<uint8_t>(8 + 10 * (n - 232));
  return {gray, gray, gray};
}

bool isStandardPalette(const uint8_t* sixBitRgb) {
  for (int i = 0; i < 16; ++i) {
    const textmode::Rgb colour = textmode::vgaColour(i);
    if (sixBitRgb[3 * i] != colour.red >> 2 || sixBitRgb[3 * i + 1] != colour.green >> 2 ||
        sixBitRgb[3 * i + 2] != colour.blue >> 2)
      return false;
  }
  return true;
}

Palette paletteOfSixBits(const uint8_t* sixBitRgb) {
  Palette palette{};
  auto level = [](uint8_t six) {
    six &= 0x3F;
    // The top two bits refill the bottom, so the range ends at FFh: 2Ah gives A8h | 02h = AAh.
    return static_cast<uint8_t>(six << 2 | six >> 4);
  };
  for (std::size_t i = 0; i < 16; ++i)
    palette[i] = {level(sixBitRgb[3 * i]), level(sixBitRgb[3 * i + 1]),
                  level(sixBitRgb[3 * i + 2])};
  return palette;
}

bool isStandardFont(const uint8_t* glyphs) {
  const Font& font = vgaFont();
  for (std::size_t code = 1; code < 256; ++code)
    if (!std::equal(font.glyphs[code].begin(), font.glyphs[code].end(), glyphs + code * 16))
      return false;
  return true;
}

std::string byteAt(std::size_t offset) { return "byte " + std::to_string(offset); }

}  // namespace author
