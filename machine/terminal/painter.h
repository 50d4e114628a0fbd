// Painting: the program's text screen onto the terminal, centred where the terminal is
// larger; where it has fewer rows (down to kMinimumRows), the rows of the screen that the
// viewer acts on (the view follows it: follow()); where it is smaller still, or narrower
// than the screen, a message saying what is needed and how to leave.
//
// The main thread shows each new state of text memory; the reader thread repaints after a
// resize or a resume. Output happens under one lock, so that the two never interleave and
// nothing is written once the terminal has been given back (the session's give-back is done
// under the same lock).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "machine/terminal/colours.h"
#include "machine/terminal/screen_encoder.h"

namespace machine::terminal {

// The fewest terminal rows that show the book (80 columns always: art and links are laid out
// on all of them).
constexpr int kMinimumRows = 12;

class Painter {
 public:
  // `repeat`: which glyphs the terminal repeats (REP).
  Painter(int fd, ColourSettings colours, bool synchronized, Repeat repeat);

  // Held by whoever writes to the terminal or gives it back.
  std::mutex& outputLock() { return output_; }

  // Main thread: text memory as it is now (`rows` rows); `blink` is the video's blink state
  // (off: bit 7 brightens the background); `colours` what colours 0-15 show. Returns whether
  // it differs from what was shown last.
  bool show(const uint8_t* text, int rows, bool blink,
            const std::array<Rgb, 16>& colours = textmode::kVgaPalette);
  // Main thread: the status line, shown on the row below the screen where the terminal has
  // one (statusRoom()).
  void setStatus(const std::string& status);
  bool statusRoom() const { return statusRoom_; }
  // Reader thread: the keys shown over the window (help), or the window again.
  void setHelp(bool shown);
  bool helpShown() const { return helpShown_; }
  // Reader thread, under outputLock(): the terminal's size may have changed; repaint.
  void resized();
  // Under outputLock(): the terminal was given back and taken again; draw it all anew.
  void redraw();
  // Under outputLock(): nothing is drawn while suspended.
  void setSuspended(bool suspended) { suspended_ = suspended; }

  // Reader thread: where the terminal shows fewer rows than the screen has, the view moves
  // to the screen's last rows (`direction` > 0) or its first (< 0), and repaints.
  void follow(int direction);
  // Reader thread: the mouse is on terminal row `row`; on the view's first or last row the
  // view moves that way (so that the screen's edge rows, where the viewer scrolls, are in
  // reach).
  void followMouse(int row);

  // Whether the terminal shows the too-small message (any thread).
  bool messageShown() const { return messageShown_; }
  // Where the screen's top-left cell sits on the terminal (any thread), for the mouse: above
  // the terminal's first row when the view shows the screen from a lower row.
  int originRow() const { return originRow_ - viewTop_; }
  int originColumn() const { return originColumn_; }

 private:
  // Under output_.
  void paint();
  void paintStatus();
  void paintHelp();
  void updateSize();

  int fd_;
  ColourSettings colours_;
  std::mutex output_;
  ScreenEncoder encoder_;
  // Under output_.
  std::vector<uint8_t> shown_;
  int shownRows_ = 25;
  bool shownValid_ = false;
  int columns_ = 0;
  int rows_ = 0;
  bool suspended_ = false;
  std::atomic<bool> messageShown_{false};
  std::atomic<int> originRow_{0};
  std::atomic<int> originColumn_{0};
  // The screen's row at the view's top, and the rows the view shows (shownRows_ where the
  // terminal has room).
  std::atomic<int> viewTop_{0};
  std::atomic<int> viewRows_{25};
  bool viewAtBottom_ = false;  // under output_: the view shows the screen's last rows
  // Under output_: the status line wanted and the one the terminal shows.
  std::string status_;
  std::string statusShown_;
  bool helpDrawn_ = false;
  std::atomic<bool> statusRoom_{false};
  std::atomic<bool> helpShown_{false};
};

// The too-small message for a terminal of `columns` x `rows` that needs `wantColumns` x
// `wantRows`: lines of at most `columns` characters, at most `rows` of them, the most
// important first (what is needed, how to go on, how to leave).
std::vector<std::string> smallTerminalMessage(int wantColumns, int wantRows, int columns, int rows);

// Writes all of `size` bytes to `fd`, waiting where it is full; false on an error.
bool writeAll(int fd, const char* data, std::size_t size);
inline bool writeAll(int fd, const std::string& text) {
  return writeAll(fd, text.data(), text.size());
}

}  // namespace machine::terminal
