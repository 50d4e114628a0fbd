#include "machine/terminal/screen_encoder.h"

#include <algorithm>
#include <cstring>

#include "machine/terminal/cp437.h"

namespace machine::terminal {

namespace {

constexpr int kCellBytes = 2;
constexpr int kRowBytes = kScreenColumns * kCellBytes;

bool isBlank(uint8_t code) { return code == 0x20 || code == 0x00 || code == 0xFF; }

// Frames up to this long are not wrapped in synchronized output.
constexpr std::size_t kShortFrameBytes = 512;

std::string number(int value) { return std::to_string(value); }

}  // namespace

void ScreenEncoder::invalidate() {
  clearFirst_ = true;
  model_ = Model{};
}

void ScreenEncoder::setOrigin(int row, int column) {
  if (row == originRow_ && column == originColumn_) return;
  originRow_ = row;
  originColumn_ = column;
  invalidate();
}

void ScreenEncoder::appendMove(std::string& out, Pointer& at, int row, int column) const {
  if (at.row == row && at.column == column) return;
  // Absolute position always works; the relative forms are shorter when the cursor is known.
  const int terminalRow = row + originRow_;
  const int terminalColumn = column + originColumn_;
  // Parameters of 1 may be left out: CSI H is the top-left cell, CSI r H the row's first.
  std::string best = "\x1b[";
  if (terminalRow != 0) best += number(terminalRow + 1);
  if (terminalColumn != 0) {
    best += ';';
    best += number(terminalColumn + 1);
  }
  best += 'H';
  if (at.row >= 0 && at.column >= kScreenColumns) {
    // Past the row's last cell (at the right edge the terminal holds a pending wrap there): a
    // carriage return brings the cursor back to the row's first cell in every terminal, and
    // from there the relative forms are safe.
    if (originColumn_ == 0) {
      Pointer returned = at;
      returned.column = 0;
      std::string candidate = "\r";
      appendMove(candidate, returned, row, column);
      if (candidate.size() < best.size()) best = candidate;
    }
  } else if (at.row >= 0 && at.column >= 0) {
    const auto step = [](int count, char final) {
      return "\x1b[" + (count == 1 ? std::string() : number(count)) + final;
    };
    std::string across;
    if (column == at.column) {
    } else if (terminalColumn == 0) {
      across = "\r";
    } else if (column > at.column) {
      across = step(column - at.column, 'C');
    } else if (column == at.column - 1) {
      across = "\b";
    } else {
      across = step(at.column - column, 'D');
      const std::string absolute = "\x1b[" + number(terminalColumn + 1) + "G";
      if (absolute.size() < across.size()) across = absolute;
    }
    // A line feed moves one row down in the same column; on the terminal's last row it would
    // scroll instead.
    const bool feedSafe = terminalRow < terminalRows_;
    std::string candidate;
    if (row == at.row) {
      candidate = across;
    } else if (row == at.row + 1 && feedSafe) {
      candidate = across == "\r" ? std::string("\r\n") : '\n' + across;
    } else {
      candidate = step(row > at.row ? row - at.row : at.row - row, row > at.row ? 'B' : 'A');
      candidate += across;
    }
    if (candidate.size() < best.size()) best = candidate;
  }
  out += best;
  at.row = row;
  at.column = column;
}

std::string ScreenEncoder::blankPen(Pointer& at, const uint8_t* row, int column) const {
  const uint8_t attribute = row[column * kCellBytes + 1];
  const Pen wanted = penFor(attribute, settings_);
  if (at.pen && at.pen->background == wanted.background) return {};
  for (int c = column + 1; c < kScreenColumns; ++c) {
    const uint8_t* cell = row + c * kCellBytes;
    if (isBlank(cell[0])) continue;
    // The background bits of the blank, the rest of the glyph after it.
    const uint8_t background = settings_.brightBackgrounds ? 0xF0 : 0x70;
    const auto composed = static_cast<uint8_t>((attribute & background) | (cell[1] & ~background));
    const Pen pen = penFor(composed, settings_);
    std::string out =
        at.pen ? sgrChange(*at.pen, pen, settings_) : sgrSequence(composed, settings_);
    at.pen = pen;
    return out;
  }
  // No glyph follows: only the background changes.
  if (!at.pen) {
    at.pen = wanted;
    return sgrSequence(attribute, settings_);
  }
  Pen pen = *at.pen;
  pen.background = wanted.background;
  std::string out = sgrChange(*at.pen, pen, settings_);
  at.pen = pen;
  return out;
}

void ScreenEncoder::appendCell(std::string& out, Pointer& at, const uint8_t* row,
                               int column) const {
  const uint8_t* cell = row + column * kCellBytes;
  if (isBlank(cell[0])) {
    out += blankPen(at, row, column);
  } else {
    const Pen wanted = penFor(cell[1], settings_);
    if (!at.pen || *at.pen != wanted) {
      out += at.pen ? sgrChange(*at.pen, wanted, settings_) : sgrSequence(cell[1], settings_);
      at.pen = wanted;
    }
  }
  appendCp437(out, cell[0]);
  ++at.column;
  // Past the row's last cell the column stays kScreenColumns: at the right edge the terminal
  // holds a pending wrap there, which only a carriage return or an absolute move resolves.
}

int ScreenEncoder::appendRun(std::string& out, Pointer& at, const uint8_t* row, int column,
                             const Needs& needs) const {
  const uint8_t* first = row + column * kCellBytes;
  const auto needsDrawing = [&](int c) { return c < kScreenColumns && needs[c]; };
  if (isBlank(first[0])) {
    const Pen pen = penFor(first[1], settings_);
    int length = 1;
    while (column + length < kScreenColumns) {
      const uint8_t* cell = row + (column + length) * kCellBytes;
      if (!isBlank(cell[0]) || penFor(cell[1], settings_).background != pen.background) break;
      ++length;
    }
    // Only as far as the last cell that needs drawing.
    while (length > 1 && !needsDrawing(column + length - 1)) --length;
    const int end = column + length;
    // Spaces...
    Pointer typed = at;
    std::string spaces;
    for (int c = column; c < end; ++c) appendCell(spaces, typed, row, c);
    // ...or an erase in the background's pen, the cursor staying where it is.
    Pointer erased = at;
    std::string erase;
    erase += blankPen(erased, row, column);
    const bool toLineEnd =
        end == kScreenColumns && originColumn_ + kScreenColumns == terminalColumns_;
    erase += toLineEnd ? "[K" : "[" + (length == 1 ? std::string() : number(length)) + "X";
    std::string onwards;  // the move to the next cell to draw, which the spaces need not
    if (needsDrawing(end)) {
      Pointer moved = erased;
      appendMove(onwards, moved, erased.row, end);
    }
    if (erase.size() + onwards.size() < spaces.size()) {
      out += erase;
      at = erased;
    } else {
      out += spaces;
      at = typed;
    }
    return length;
  }
  appendCell(out, at, row, column);
  if (repeat_ == Repeat::kNone) return 1;
  int length = 1;
  while (column + length < kScreenColumns &&
         std::memcmp(row + (column + length) * kCellBytes, first, kCellBytes) == 0) {
    ++length;
  }
  while (length > 1 && !needsDrawing(column + length - 1)) --length;
  // A repeat that leaves the cursor on the terminal's last column is one short: some
  // terminals (libvterm) hold a pending wrap there after REP, as after the last column, and
  // would put the next glyph on the next row.
  if (originColumn_ + column + length == terminalColumns_ - 1) --length;
  if (length <= 1) return 1;
  std::string glyph;
  appendCp437(glyph, first[0]);
  if (repeat_ == Repeat::kAscii && glyph.size() != 1) return 1;
  const std::string repeat = "[" + (length == 2 ? std::string() : number(length - 1)) + "b";
  if (repeat.size() >= glyph.size() * static_cast<std::size_t>(length - 1)) {
    for (int c = 1; c < length; ++c) appendCell(out, at, row, column + c);
    return length;
  }
  out += repeat;
  at.column += length - 1;
  return length;
}

std::string ScreenEncoder::encodeRow(Pointer& at, int row, const uint8_t* wanted, Needs needs,
                                     int eraseAt) const {
  // Rewriting up to this many unchanged cells may be cheaper than moving the cursor.
  constexpr int kMaxBridge = 8;
  std::string out;
  for (int column = 0; column < kScreenColumns;) {
    if (!needs[column]) {
      ++column;
      continue;
    }
    if (at.row == row && at.column >= 0 && at.column < column && column - at.column <= kMaxBridge) {
      Pointer bridged = at;
      std::string through;
      for (int c = at.column; c < column; ++c) appendCell(through, bridged, wanted, c);
      Pointer moved = at;
      std::string jump;
      appendMove(jump, moved, row, column);
      if (through.size() <= jump.size()) {
        out += through;
        at = bridged;
      } else {
        out += jump;
        at = moved;
      }
    } else {
      appendMove(out, at, row, column);
    }
    if (column == eraseAt) {
      // The rest of the row erased in this cell's background: after it only the cells that
      // are not blanks of that background need drawing. A blank is then drawn; a glyph
      // still needs drawing, in the pen set for the erase.
      const uint8_t* cell = wanted + column * kCellBytes;
      const bool blank = isBlank(cell[0]);
      if (blank) {
        out += blankPen(at, wanted, column);
      } else {
        const Pen pen = penFor(cell[1], settings_);
        if (!at.pen || *at.pen != pen) {
          out += at.pen ? sgrChange(*at.pen, pen, settings_) : sgrSequence(cell[1], settings_);
          at.pen = pen;
        }
      }
      out += "\x1b[K";
      const uint8_t background = penFor(cell[1], settings_).background;
      for (int c = column + 1; c < kScreenColumns; ++c) {
        const uint8_t* next = wanted + c * kCellBytes;
        needs[c] = !isBlank(next[0]) || penFor(next[1], settings_).background != background;
      }
      if (blank) {
        ++column;
        continue;
      }
    }
    column += appendRun(out, at, wanted, column, needs);
  }
  return out;
}

bool ScreenEncoder::looksSame(const uint8_t* shown, const uint8_t* wanted) const {
  if (shown[0] == wanted[0] && shown[1] == wanted[1]) return true;
  // A blank shows its background alone, whatever its code, foreground and blink.
  return isBlank(shown[0]) && isBlank(wanted[0]) &&
         penFor(shown[1], settings_).background == penFor(wanted[1], settings_).background;
}

bool ScreenEncoder::rowLooksSame(const uint8_t* shown, const uint8_t* wanted) const {
  if (std::memcmp(shown, wanted, kRowBytes) == 0) return true;
  for (int c = 0; c < kScreenColumns; ++c) {
    if (!looksSame(shown + c * kCellBytes, wanted + c * kCellBytes)) return false;
  }
  return true;
}

std::string ScreenEncoder::diff(Model& model, const uint8_t* frame) const {
  // Erasing to the line's end (EL) is possible only where our columns reach the terminal's
  // right edge.
  const bool lineEnd = originColumn_ + kScreenColumns == terminalColumns_;
  std::string out;
  for (int row = 0; row < model.rows; ++row) {
    uint8_t* shown = model.cells.data() + row * kRowBytes;
    const uint8_t* wanted = frame + row * kRowBytes;
    const bool known = model.known(row) != 0;
    if (known && rowLooksSame(shown, wanted)) {
      std::memcpy(shown, wanted, kRowBytes);
      continue;
    }
    Needs needs{};
    for (int c = 0; c < kScreenColumns; ++c) {
      needs[c] = !known || !looksSame(shown + c * kCellBytes, wanted + c * kCellBytes);
    }
    Pointer bestAt = model.at;
    std::string best = encodeRow(bestAt, row, wanted, needs, -1);
    // Or the rest of the row erased at the start of a run of blanks, the glyphs after it
    // drawn on the erased cells: shorter where blanks of one background surround them. Or
    // erased at a glyph in the background the row ends in, once its pen is set: the blanks
    // at the row's end need no drawing of their own.
    const uint8_t endBackground =
        penFor(wanted[(kScreenColumns - 1) * kCellBytes + 1], settings_).background;
    for (int k = 0; lineEnd && k < kScreenColumns; ++k) {
      const uint8_t* cell = wanted + k * kCellBytes;
      if (!needs[k]) continue;
      const uint8_t background = penFor(cell[1], settings_).background;
      const bool sameAsBefore =
          k > 0 && needs[k - 1] && penFor(cell[-1], settings_).background == background;
      if (isBlank(cell[0])) {
        if (sameAsBefore && isBlank(cell[-2])) continue;  // not the run's first cell
      } else if (background != endBackground || sameAsBefore ||
                 !isBlank(wanted[(kScreenColumns - 1) * kCellBytes])) {
        continue;
      }
      Pointer at = model.at;
      std::string candidate = encodeRow(at, row, wanted, needs, k);
      if (candidate.size() < best.size()) {
        best = std::move(candidate);
        bestAt = at;
      }
    }
    out += best;
    model.at = bestAt;
    std::memcpy(shown, wanted, kRowBytes);
    model.known(row) = 1;
  }
  return out;
}

std::string ScreenEncoder::scroll(Model& model, int shift) const {
  std::string out;
  const bool region = terminalRows_ != model.rows || originRow_ != 0;
  if (originColumn_ != 0 && model.at.pen) {
    // The rows scrolled in are blank in the pen's background, the margins beside ours too:
    // they must keep the terminal's own.
    out += "\x1b[0m";
    model.at.pen.reset();
  }
  if (region) {
    out += "\x1b[" + number(originRow_ + 1) + ";" + number(originRow_ + model.rows) + "r";
  }
  const int count = shift > 0 ? shift : -shift;
  if (shift == 1 && !region && originColumn_ == 0 && model.at.row == model.rows - 1 &&
      model.at.column >= 0) {
    // On the last row a line feed scrolls the screen up by one, the cursor staying in its
    // column (a carriage return first where it stands past the row's last cell).
    if (model.at.column >= kScreenColumns) {
      out += '\r';
      model.at.column = 0;
    }
    out += '\n';
  } else {
    out += "\x1b[" + (count == 1 ? std::string() : number(count)) + (shift > 0 ? "S" : "T");
    if (model.at.column >= kScreenColumns) model.at.column = -1;
  }
  if (region) {
    out += "\x1b[r";
    model.at.row = -1;
    model.at.column = -1;
  }
  std::vector<uint8_t> cells(model.cells.size());
  std::vector<uint8_t> known(model.rowKnown.size(), 0);
  // The rows scrolled in are blanks in the pen's background (the terminal erases in it): with
  // the pen known, so are they, and only what is not such a blank is drawn on them.
  std::optional<uint8_t> blank;
  if (model.at.pen) {
    blank = static_cast<uint8_t>((model.at.pen->background & 0x0F) << 4 |
                                 (model.at.pen->foreground & 0x0F));
  }
  for (int row = 0; row < model.rows; ++row) {
    const int from = row + shift;
    if (from < 0 || from >= model.rows) {
      if (!blank) continue;
      uint8_t* cell = cells.data() + row * kRowBytes;
      for (int column = 0; column < kScreenColumns; ++column, cell += kCellBytes) {
        cell[0] = ' ';
        cell[1] = *blank;
      }
      known[static_cast<std::size_t>(row)] = 1;
      continue;
    }
    std::memcpy(cells.data() + row * kRowBytes, model.cells.data() + from * kRowBytes, kRowBytes);
    known[static_cast<std::size_t>(row)] = model.known(from);
  }
  model.cells = std::move(cells);
  model.rowKnown = std::move(known);
  return out;
}

std::string ScreenEncoder::encode(const uint8_t* frame, int rows) {
  std::string out;
  if (clearFirst_ || model_.rows != rows) {
    model_ = Model{};
    model_.rows = rows;
    model_.cells.assign(static_cast<std::size_t>(rows) * kRowBytes, 0);
    model_.rowKnown.assign(static_cast<std::size_t>(rows), 0);
    // Cleared to the terminal's own default colours: beyond our columns and rows the
    // terminal shows nothing of ours.
    out += "\x1b[0m\x1b[H\x1b[2J";
    model_.at.row = originRow_ == 0 && originColumn_ == 0 ? 0 : -1;
    model_.at.column = model_.at.row;
    clearFirst_ = false;
  }

  Model plain = model_;
  std::string best = out + diff(plain, frame);
  Model bestModel = std::move(plain);
  for (int shift : {1, -1, 2, -2}) {
    // Worth trying only when most rows would line up after the scroll.
    int matching = 0;
    for (int row = 0; row < rows; ++row) {
      const int from = row + shift;
      if (from < 0 || from >= rows || !model_.known(from)) continue;
      if (rowLooksSame(model_.cells.data() + from * kRowBytes, frame + row * kRowBytes)) {
        ++matching;
      }
    }
    if (matching * 2 < rows) continue;
    Model scrolled = model_;
    std::string candidate = out + scroll(scrolled, shift);
    candidate += diff(scrolled, frame);
    if (candidate.size() < best.size()) {
      best = std::move(candidate);
      bestModel = std::move(scrolled);
    }
  }
  model_ = std::move(bestModel);
  if (best.empty()) return best;
  // A short frame goes out in one write, which the terminal takes in at once: the wrapper
  // would only add its 16 bytes.
  if (synchronized_ && best.size() > kShortFrameBytes) {
    return "\x1b[?2026h" + best + "\x1b[?2026l";
  }
  return best;
}

}  // namespace machine::terminal
