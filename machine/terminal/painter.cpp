/*
 * Keeps a copy of the last text screen and brings the terminal to it, whoever asks for the
 * repaint. `show` stores a changed frame and calls `paint`, which works out view and origin from
 * the terminal's size, then draws the too-small message, the help box, or the encoder's output
 * followed by the status line. Text written past the encoder must be reported to it, because its
 * output builds on what it believes the terminal holds. `show`, `setStatus`, `setHelp` and
 * `follow` take the output lock themselves, while `resized` and `redraw` expect the caller to hold
 * it.
 */
#include "machine/terminal/painter.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "machine/frontend/book_status.h"
#include "machine/terminal/terminal_session.h"

namespace machine::terminal {

namespace {

constexpr int kRowBytes = kScreenColumns * 2;

// Words of `text` in lines of at most `width` characters (a longer word is cut).
std::vector<std::string> wrap(const std::string& text, int width) {
  std::vector<std::string> lines;
  std::istringstream words(text);
  std::string line;
  // At least 1, because a limit of 0 would make the cutting loop below take nothing off the word
  // and never end.
  const auto limit = static_cast<std::size_t>(std::max(width, 1));
  for (std::string word; words >> word;) {
    // With a limit of 4, "abcdefghij" gives the lines "abcd" and "efgh", and "ij" begins the next
    // line, where further words may join it.
    while (word.size() > limit) {
      if (!line.empty()) lines.push_back(line);
      line.clear();
      lines.push_back(word.substr(0, limit));
      word.erase(0, limit);
    }
    if (line.empty()) {
      line = word;
    } else if (line.size() + 1 + word.size() <= limit) {
      line += " " + word;
    } else {
      lines.push_back(line);
      line = word;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace

// A write may take only part of the data, so the loop moves on by what was written. On an error,
// part of the text may already be out.
bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        // The poll's result does not matter: after at most 100 ms the write is tried again, and a
        // full terminal simply leads back here. There is no limit on the number of tries.
        pollfd out{fd, POLLOUT, 0};
        ::poll(&out, 1, 100);
        continue;
      }
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::vector<std::string> smallTerminalMessage(int wantColumns, int wantRows, int columns,
                                              int rows) {
  const std::string need = std::to_string(wantColumns) + "x" + std::to_string(wantRows);
  const std::string have = std::to_string(columns) + "x" + std::to_string(rows);
  // The long form where it fits, else the short one, cut to the rows there are.
  const std::vector<std::string> forms = {
      "screenbook needs a terminal of " + need + " characters; this one is " + have +
          ". Make it larger to go on, or press Esc or q to leave.",
      "Needs " + need + ", has " + have + ". Enlarge, or Esc/q to leave.",
  };
  std::vector<std::string> lines;
  for (const std::string& form : forms) {
    lines = wrap(form, columns);
    if (static_cast<int>(lines.size()) <= rows) return lines;
  }
  // Reached when even the short form has too many lines, so this only cuts; the loop left that
  // form's lines in `lines`.
  lines.resize(static_cast<std::size_t>(std::max(rows, 0)));
  return lines;
}

Painter::Painter(int fd, ColourSettings colours, bool synchronized, Repeat repeat)
    : fd_(fd), colours_(colours), encoder_(colours) {
  encoder_.setSynchronizedOutput(synchronized);
  encoder_.setRepeat(repeat);
  // Room for 50 rows, the most that `show` may be given, since it copies into this buffer without
  // resizing it.
  shown_.assign(static_cast<std::size_t>(50) * kRowBytes, 0);
  std::lock_guard lock(output_);
  updateSize();
}

bool Painter::show(const uint8_t* text, int rows, bool blink, const std::array<Rgb, 16>& palette) {
  const std::size_t bytes = static_cast<std::size_t>(rows) * kRowBytes;
  ColourSettings colours = colours_;
  // A program that turns blinking off gets bright backgrounds, as on a PC.
  colours.brightBackgrounds = colours_.brightBackgrounds || !blink;
  colours.colours = palette;
  const bool sameColours = colours.brightBackgrounds == encoder_.settings().brightBackgrounds &&
                           colours.colours == encoder_.settings().colours;
  // Compared without the lock: after construction only `show` changes the stored frame and the
  // encoder's colours, and it runs on the main thread alone.
  if (shownValid_ && rows == shownRows_ && sameColours &&
      std::memcmp(shown_.data(), text, bytes) == 0) {
    return false;
  }
  std::lock_guard lock(output_);
  if (!sameColours) encoder_.setColours(colours);
  std::memcpy(shown_.data(), text, bytes);
  shownRows_ = rows;
  // The frame is stored even when `paint` draws nothing, for instance while suspended, so a later
  // repaint shows the latest state.
  shownValid_ = true;
  paint();
  return true;
}

void Painter::setStatus(const std::string& status) {
  std::lock_guard lock(output_);
  if (status == status_) return;
  status_ = status;
  // The text is already remembered, so the next full `paint` brings it out once the window is
  // visible again.
  if (!session::taken() || suspended_ || messageShown_ || helpShown_) return;
  paintStatus();
}

void Painter::setHelp(bool shown) {
  std::lock_guard lock(output_);
  if (shown == helpShown_) return;
  helpShown_ = shown;
  helpDrawn_ = false;
  // The help was drawn over the frame's cells: the frame is drawn anew.
  if (!shown) encoder_.invalidate();
  paint();
}

namespace {

// Characters (code points) in UTF-8 `text`.
int characters(const std::string& text) {
  int count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped: C3h A9h counts as one
  // character.
  for (const char byte : text) count += (static_cast<uint8_t>(byte) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// Fills up to `width` but never cuts, so a longer text keeps its length.
std::string padded(std::string text, int width) {
  text += std::string(static_cast<std::size_t>(std::max(0, width - characters(text))), ' ');
  return text;
}

}  // namespace

// The spaces that pad the line to the screen's width also wipe what is left of a longer earlier
// status.
void Painter::paintStatus() {
  if (!statusRoom_ || status_ == statusShown_) return;
  // On the row below the screen, in the terminal's own colours, as wide as the screen.
  writeAll(fd_, "\x1b[0m\x1b[" + std::to_string(originRow_ + shownRows_ + 1) + ";" +
                    std::to_string(originColumn_ + 1) + "H" + padded(status_, kScreenColumns));
  encoder_.penAndCursorMoved();
  statusShown_ = status_;
}

void Painter::paintHelp() {
  if (helpDrawn_) return;
  const std::vector<std::string> lines = frontend::BookStatus::helpLines();
  constexpr int kBoxWidth = 60;
  // One empty row above the help lines and one below.
  const int height = static_cast<int>(lines.size()) + 2;
  const int top = originRow_ + std::max(0, (viewRows_ - height) / 2);
  const int left = originColumn_ + (kScreenColumns - kBoxWidth) / 2;
  std::string out = "\x1b[0;30;47m";
  // A view with fewer rows than the box cuts it at the bottom, so nothing is written below the
  // view.
  for (int row = 0; row < height && row < viewRows_; ++row) {
    const std::string text =
        row == 0 || row == height - 1 ? "" : "  " + lines[static_cast<std::size_t>(row - 1)];
    out += "\x1b[" + std::to_string(top + row + 1) + ";" + std::to_string(left + 1) + "H" +
           padded(text, kBoxWidth);
  }
  out += "\x1b[0m";
  writeAll(fd_, out);
  encoder_.penAndCursorMoved();
  helpDrawn_ = true;
}

void Painter::resized() {
  updateSize();
  paint();
}

void Painter::redraw() {
  encoder_.invalidate();
  // Forgotten so that `paint` writes the too-small message again, should it still apply; otherwise
  // it would take it as already on the terminal.
  messageShown_ = false;
  resized();
}

void Painter::updateSize() {
  winsize size{};
  // If the size can't be read, or is reported as zero, the last known one stays in use.
  if (ioctl(fd_, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    if (size.ws_col != columns_ || size.ws_row != rows_) {
      columns_ = size.ws_col;
      rows_ = size.ws_row;
      messageShown_ = false;
      encoder_.invalidate();
    }
  }
  encoder_.setTerminalRows(rows_);
  encoder_.setTerminalColumns(columns_);
}

// The choice is kept even when the whole screen fits, and takes effect once the terminal has
// become too short.
void Painter::follow(int direction) {
  std::lock_guard lock(output_);
  const bool bottom = direction > 0;
  if (bottom == viewAtBottom_) return;
  viewAtBottom_ = bottom;
  if (viewRows_ < shownRows_) paint();
}

// Takes no lock, because `follow` locks the mutex, which can't be locked twice by one thread. With
// 25 screen rows on a 20-row terminal, row 19 moves the view down and row 0 moves it up.
void Painter::followMouse(int row) {
  if (viewRows_ >= shownRows_) return;
  if (row <= originRow_) {
    follow(-1);
  } else if (row >= originRow_ + viewRows_ - 1) {
    follow(1);
  }
}

void Painter::paint() {
  if (!session::taken() || suspended_ || !shownValid_) return;
  // A screen of fewer than `kMinimumRows` rows needs only as many as it has.
  const int fewest = std::min(kMinimumRows, shownRows_);
  if (columns_ < kScreenColumns || rows_ < fewest) {
    if (messageShown_) return;
    // Each line at its own place and none past the last row, so that nothing scrolls away.
    std::string message = "\x1b[0m\x1b[H\x1b[2J";
    const std::vector<std::string> lines =
        smallTerminalMessage(kScreenColumns, fewest, columns_, rows_);
    for (std::size_t line = 0; line < lines.size(); ++line) {
      message += "\x1b[" + std::to_string(line + 1) + ";1H" + lines[line];
    }
    writeAll(fd_, message);
    messageShown_ = true;
    statusRoom_ = false;
    statusShown_.clear();
    // The message has overwritten the frame, so the encoder must start from a cleared terminal
    // when there is room again.
    encoder_.invalidate();
    return;
  }
  messageShown_ = false;
  const int rows = std::min(rows_, shownRows_);
  viewRows_ = rows;
  // For 25 screen rows on 20 terminal rows, the bottom view starts at screen row 5. On 43 rows all
  // of them fit, the view starts at 0 and the origin is row 9.
  viewTop_ = viewAtBottom_ ? shownRows_ - rows : 0;
  originRow_ = (rows_ - rows) / 2;
  originColumn_ = (columns_ - kScreenColumns) / 2;
  // Must come before the encoding: a moved origin makes the encoder clear and draw everything
  // anew.
  encoder_.setOrigin(originRow_, originColumn_);
  statusRoom_ = rows_ > shownRows_;
  if (helpShown_) {
    paintHelp();
    return;
  }
  // The clear wipes the status row as well. Without forgetting the shown text, `paintStatus` would
  // find it unchanged and leave the row empty.
  if (encoder_.clearsNext()) statusShown_.clear();
  writeAll(fd_,
           encoder_.encode(shown_.data() + static_cast<std::size_t>(viewTop_) * kRowBytes, rows));
  paintStatus();
}

}  // namespace machine::terminal
