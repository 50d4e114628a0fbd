// Turns text-memory frames into the bytes that bring a terminal from what it shows to the
// new frame: only changed cells, the pen changed only where the colour changes, a scroll of
// one or two rows sent as a terminal scroll where that is shorter, runs of blanks erased and
// runs of one cell repeated where that is shorter, and a frame longer than a short write
// wrapped in synchronized output where the terminal has it.
//
// The encoder keeps a model of the terminal's screen (the `rows` x 80 cells from the origin,
// the pen and the cursor); invalidate() forgets it, so that the next frame repaints everything.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/terminal/colours.h"

namespace machine::terminal {

constexpr int kScreenColumns = 80;

// Which glyphs the terminal repeats with REP (CSI n b): none, only ASCII ones (tmux repeats
// nothing after a UTF-8 character), or every one.
enum class Repeat : uint8_t { kNone, kAscii, kAll };

class ScreenEncoder {
 public:
  explicit ScreenEncoder(ColourSettings settings) : settings_(settings) {}

  void setSynchronizedOutput(bool on) { synchronized_ = on; }
  // New colour settings (blink or bright backgrounds): the next frame repaints everything.
  void setColours(ColourSettings settings) {
    settings_ = settings;
    invalidate();
  }
  // Rows the terminal has: a scroll of our rows alone needs a scroll region when it has more.
  void setTerminalRows(int rows) { terminalRows_ = rows; }
  // Columns the terminal has: a row's end is erased to the line's end (EL) only where our
  // columns reach the terminal's right edge.
  void setTerminalColumns(int columns) { terminalColumns_ = columns; }
  // Which glyphs the terminal repeats (REP, CSI n b); runs of one cell of them are then sent
  // once.
  void setRepeat(Repeat glyphs) { repeat_ = glyphs; }
  void setRepeat(bool on) { repeat_ = on ? Repeat::kAll : Repeat::kNone; }
  // Where the frame's top-left cell sits on the terminal (0-based), for a frame centred in a
  // larger terminal; a change repaints everything.
  void setOrigin(int row, int column);
  // Forgets what the terminal shows; the next frame clears the terminal and paints it all.
  void invalidate();
  // Whether the next frame clears the terminal first.
  bool clearsNext() const { return clearFirst_; }
  // Something else was written to the terminal (outside the frame's cells): the pen and
  // the cursor are no longer known.
  void penAndCursorMoved() { model_.at = Pointer{}; }

  // The bytes that show `frame` (rows x 160 bytes of text memory) on the terminal.
  std::string encode(const uint8_t* frame, int rows);

  const ColourSettings& settings() const { return settings_; }

 private:
  // The terminal's pen and cursor.
  struct Pointer {
    std::optional<Pen> pen;
    int row = -1;  // -1: unknown
    int column = -1;
  };
  // The columns of a row whose cells need drawing, by column 0-79.
  struct Needs {
    std::array<bool, kScreenColumns> columns{};
    bool& operator[](int column) { return columns[static_cast<std::size_t>(column)]; }
    bool operator[](int column) const { return columns[static_cast<std::size_t>(column)]; }
  };
  struct Model {
    int rows = 0;
    std::vector<uint8_t> cells;     // rows x 160
    std::vector<uint8_t> rowKnown;  // 1 where the row's cells are what the terminal shows
    uint8_t& known(int row) { return rowKnown[static_cast<std::size_t>(row)]; }
    Pointer at;
  };

  // Whether a cell (2 bytes) the terminal shows looks as the one wanted: the same, or both
  // blanks of one background.
  bool looksSame(const uint8_t* shown, const uint8_t* wanted) const;
  // The same for a row of 160 bytes.
  bool rowLooksSame(const uint8_t* shown, const uint8_t* wanted) const;
  void appendMove(std::string& out, Pointer& at, int row, int column) const;
  // Appends the cell at `column` of `row` (160 bytes).
  void appendCell(std::string& out, Pointer& at, const uint8_t* row, int column) const;
  // Sets the pen for a blank at `column` of `row` and returns the SGR that does it (empty
  // where the pen's background fits already). A blank shows only its background: the
  // foreground and blink become those of the next glyph in the row, so that the glyph needs
  // no change of its own, or stay as they are where no glyph follows.
  std::string blankPen(Pointer& at, const uint8_t* row, int column) const;
  // Appends the changed cell at `column` of `row` (160 bytes) and, where that is shorter, a
  // run of cells after it at once: blanks of one background erased (ECH, or EL at the row's
  // end), a cell repeated (REP). Returns how many cells it drew.
  int appendRun(std::string& out, Pointer& at, const uint8_t* row, int column,
                const Needs& needs) const;
  // The bytes that draw the cells of `row` (160 bytes at `wanted`) where `needs` says, from
  // the cursor `at`; with `eraseAt` a column, the rest of the row is erased from there
  // first (EL) and only what is not blank in that cell's background drawn after it.
  std::string encodeRow(Pointer& at, int row, const uint8_t* wanted, Needs needs,
                        int eraseAt) const;
  std::string diff(Model& model, const uint8_t* frame) const;
  // Scrolls the model and the terminal by `shift` rows (positive: content moves up).
  std::string scroll(Model& model, int shift) const;

  ColourSettings settings_;
  bool synchronized_ = false;
  int terminalRows_ = 25;
  int terminalColumns_ = kScreenColumns;
  Repeat repeat_ = Repeat::kNone;
  int originRow_ = 0;
  int originColumn_ = 0;
  bool clearFirst_ = true;
  Model model_;
};

}  // namespace machine::terminal
