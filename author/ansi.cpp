// ANSI art: text with the CSI sequences that DOS's ANSI.SYS and art editors write.
#include <algorithm>
#include <string>

#include "author/art.h"
#include "textmode/vga_palette.h"

namespace author {

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr uint8_t kBlankAttribute = 0x07;
constexpr int kMaxParameters = 16;

class Terminal {
 public:
  explicit Terminal(int width) : width_(width) {}

  Art run(std::span<const uint8_t> content) {
    std::size_t at = 0;
    while (at < content.size()) {
      const uint8_t byte = content[at];
      if (byte == kEndOfFile) break;
      if (byte == kEscape && at + 1 < content.size() && content[at + 1] == '[') {
        at = sequence(content, at + 2);
        continue;
      }
      ++at;
      switch (byte) {
        case '\r':
          x_ = 0;
          break;
        case '\n':
          x_ = 0;
          down(1);
          break;
        case '\t':
          x_ = std::min(width_ - 1, (x_ / 8 + 1) * 8);
          break;
        case '\b':
          x_ = std::max(0, x_ - 1);
          break;
        case kEscape:
          break;  // a lone Esc starts nothing we know
        default:
          print(byte);
          break;
      }
    }
    Art art;
    art.format = Format::Ansi;
    art.width = width_;
    art.cells = std::move(cells_);
    art.cells.resize(static_cast<std::size_t>(rows_) * width_ * 2);
    art.iceColours = brightBackground_;
    if (heldFrom_ > 0)
      art.problems.push_back({"rows", "row " + std::to_string(heldFrom_),
                              "a cursor move to row " + std::to_string(heldFrom_) + ", past the " +
                                  std::to_string(kImportRowLimit) +
                                  " rows that are read; held at row " +
                                  std::to_string(kImportRowLimit)});
    if (truncated_)
      art.problems.push_back(
          {"rows", "row " + std::to_string(kImportRowLimit + 1),
           "more than " + std::to_string(kImportRowLimit) + " rows; the rest is not read"});
    return art;
  }

 private:
  uint8_t attribute() const {
    int fg = inverse_ ? background_ : foreground_;
    int bg = inverse_ ? foreground_ : background_;
    fg |= bold_ ? 8 : 0;
    bg |= blink_ ? 8 : 0;
    return static_cast<uint8_t>((fg & 0x0F) | ((bg & 0x0F) << 4));
  }

  void ensureRow(int y) {
    const std::size_t need = static_cast<std::size_t>(y + 1) * width_ * 2;
    if (cells_.size() < need) {
      const std::size_t old = cells_.size();
      cells_.resize(need);
      for (std::size_t i = old; i < need; i += 2) {
        cells_[i] = ' ';
        cells_[i + 1] = kBlankAttribute;
      }
    }
  }

  void setCell(int x, int y, uint8_t character, uint8_t attr) {
    if (y >= kImportRowLimit) {
      truncated_ = true;
      return;
    }
    ensureRow(y);
    uint8_t* cell = cells_.data() + (static_cast<std::size_t>(y) * width_ + x) * 2;
    cell[0] = character;
    cell[1] = attr;
  }

  void print(uint8_t character) {
    setCell(x_, y_, character, attribute());
    if (y_ < kImportRowLimit) rows_ = std::max(rows_, y_ + 1);
    if (++x_ >= width_) {
      x_ = 0;
      down(1);
    }
  }

  // A line feed past the last row that can be read ends the reading ("rows"); a cursor move
  // stops at that row, as a position past it does.
  void down(int n) { y_ = std::min(y_ + n, kImportRowLimit); }
  void cursorDown(int n) {
    if (y_ < kImportRowLimit) y_ = heldRow(y_ + n);
  }

  // The row (from 0) a cursor move to row `wanted` (from 0) reaches: past the rows that are
  // read it stops at the last of them, and that is said once.
  int heldRow(int wanted) {
    if (wanted < kImportRowLimit) return wanted;
    if (heldFrom_ == 0) heldFrom_ = wanted + 1;
    return kImportRowLimit - 1;
  }

  // Erases columns [from, to) of row y, in the current colours, inside the rows drawn so far.
  void erase(int y, int from, int to) {
    if (y >= rows_) return;
    for (int x = from; x < to; ++x) setCell(x, y, ' ', attribute());
  }

  std::size_t sequence(std::span<const uint8_t> content, std::size_t at) {
    int params[kMaxParameters] = {};
    int count = 0;
    bool present = false, privateMode = false;
    while (at < content.size()) {
      const uint8_t b = content[at++];
      if (b >= '0' && b <= '9') {
        if (count < kMaxParameters) params[count] = std::min(params[count] * 10 + (b - '0'), 99999);
        present = true;
      } else if (b == ';') {
        if (count < kMaxParameters) ++count;
        present = false;
      } else if (b == '?' || b == '=' || b == '<' || b == '>') {
        privateMode = true;
      } else if (b >= 0x40 && b <= 0x7E) {
        const int n = count + (present || count > 0 ? 1 : 0);
        act(b, params, std::min(n, kMaxParameters), privateMode);
        return at;
      } else if (b < 0x20 || b > 0x7E) {
        return at - 1;  // not a sequence after all: let the byte be read as text
      }
    }
    return at;
  }

  void act(uint8_t final, const int* p, int n, bool privateMode) {
    auto arg = [&](int i, int fallback) { return i < n && p[i] > 0 ? p[i] : fallback; };
    if (privateMode) {
      // ESC[?33h: iCE colours on (as some art editors write it).
      if (n >= 1 && p[0] == 33 && final == 'h') brightBackground_ = true;
      return;
    }
    switch (final) {
      case 'A':
        y_ = std::max(0, y_ - arg(0, 1));
        break;
      case 'B':
        cursorDown(arg(0, 1));
        break;
      case 'C':
        x_ = std::min(width_ - 1, x_ + arg(0, 1));
        break;
      case 'D':
        x_ = std::max(0, x_ - arg(0, 1));
        break;
      case 'E':
        x_ = 0;
        cursorDown(arg(0, 1));
        break;
      case 'F':
        x_ = 0;
        y_ = std::max(0, y_ - arg(0, 1));
        break;
      case 'G':
        x_ = std::min(width_, arg(0, 1)) - 1;
        break;
      case 'd':
        y_ = heldRow(arg(0, 1) - 1);
        break;
      case 'H':
      case 'f':
        y_ = heldRow(arg(0, 1) - 1);
        x_ = std::min(width_, arg(1, 1)) - 1;
        break;
      case 'J': {
        const int mode = n > 0 ? p[0] : 0;
        if (mode == 0) {
          erase(y_, x_, width_);
          for (int y = y_ + 1; y < rows_; ++y) erase(y, 0, width_);
        } else if (mode == 1) {
          for (int y = 0; y < y_; ++y) erase(y, 0, width_);
          erase(y_, 0, x_ + 1);
        } else if (mode == 2) {
          for (int y = 0; y < rows_; ++y) erase(y, 0, width_);
          x_ = y_ = 0;  // as ANSI.SYS does
        }
        break;
      }
      case 'K': {
        const int mode = n > 0 ? p[0] : 0;
        if (mode == 0) erase(y_, x_, width_);
        if (mode == 1) erase(y_, 0, x_ + 1);
        if (mode == 2) erase(y_, 0, width_);
        break;
      }
      case 's':
        savedX_ = x_, savedY_ = y_;
        break;
      case 'u':
        x_ = savedX_, y_ = savedY_;
        break;
      case 'm':
        if (n == 0) reset();
        for (int i = 0; i < n; ++i) colourCode(p[i]);
        break;
      default:
        break;  // other sequences change nothing a page keeps
    }
  }

  void reset() {
    foreground_ = 7;
    background_ = 0;
    bold_ = blink_ = inverse_ = false;
  }

  void colourCode(int code) {
    if (code == 0)
      reset();
    else if (code == 1)
      bold_ = true;
    else if (code == 5 || code == 6)
      blink_ = true;
    else if (code == 7)
      inverse_ = true;
    else if (code == 21 || code == 22)
      bold_ = false;
    else if (code == 25)
      blink_ = false;
    else if (code == 27)
      inverse_ = false;
    else if (code >= 30 && code <= 37)
      foreground_ = textmode::biosIndexOfAnsi(code - 30);
    else if (code == 39)
      foreground_ = 7;
    else if (code >= 40 && code <= 47)
      background_ = textmode::biosIndexOfAnsi(code - 40);
    else if (code == 49)
      background_ = 0;
    else if (code >= 90 && code <= 97)
      foreground_ = textmode::biosIndexOfAnsi(code - 90), bold_ = true;
    else if (code >= 100 && code <= 107) {
      background_ = textmode::biosIndexOfAnsi(code - 100);
      blink_ = true;
      brightBackground_ = true;
    }
  }

  int width_;
  int x_ = 0, y_ = 0, rows_ = 0;
  int savedX_ = 0, savedY_ = 0;
  int foreground_ = 7, background_ = 0;
  bool bold_ = false, blink_ = false, inverse_ = false;
  bool brightBackground_ = false, truncated_ = false;
  int heldFrom_ = 0;  // the first row (from 1) a cursor move was held back from
  std::vector<uint8_t> cells_;
};

}  // namespace

Art importAnsi(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = options.readSauce ? splitSauce(file) : SauceSplit{file, std::nullopt};
  int width = options.width > 0                           ? options.width
              : (split.sauce && split.sauce->width() > 0) ? split.sauce->width()
                                                          : 80;
  if (width > kImportWidthLimit)
    throw ImportError("a width of " + std::to_string(width) + " columns is more than " +
                      std::to_string(kImportWidthLimit) + " can be read");
  Art art = Terminal(width).run(split.content);
  art.sauce = split.sauce;
  if (split.sauce && split.sauce->iceColours()) art.iceColours = true;
  if (width > 80)
    art.problems.push_back({"wide", options.width > 0 ? "--width" : "the SAUCE record's width",
                            std::to_string(width) + " columns, wider than 80"});
  return art;
}

}  // namespace author
