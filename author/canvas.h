// The screen that the stream formats (ANSI, PCBoard, Avatar, TundraDraw) draw on: rows of a
// fixed width that grow as text reaches them, a cursor, and the row limit every importer keeps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "author/art.h"
#include "author/colour_fit.h"
#include "author/formats.h"
#include "textmode/vga_palette.h"

namespace author {

class Canvas {
 public:
  explicit Canvas(int width) : width_(width) {}

  int width() const { return width_; }
  int rows() const { return rows_; }

  // The cursor, from 0. x stays within the width; y may reach kImportRowLimit, where what is
  // drawn is dropped and said.
  int x = 0, y = 0;

  // The colours the source gives as RGB for what is drawn next (print, erase, clear): kept a
  // cell each beside the cells, for fitPalette.
  CellColours pen;

  // Draws at the cursor and moves it on, to the next row's start after the last column (with
  // deferWrap, only when something follows that is not a line end: see settle).
  void print(uint8_t character, uint8_t attribute);
  // CR, LF, tab and backspace as DOS's console moves the cursor for them; false for any other
  // byte.
  bool control(uint8_t byte);
  // With deferWrap the cursor stays on a row its last column was drawn in until a character or
  // a cursor move follows, as terminals wrap: a line of exactly the width followed by a line
  // end (CR LF, or LF) then gains no blank row after it. settle() makes the owed wrap, for
  // whatever moves the cursor but print and control.
  bool deferWrap = false;
  void settle();
  // A line feed: down `n` rows, ending the reading past the last row that is read.
  void down(int n);
  // A cursor move down (or to a row): it stops at the last row that is read, said once.
  void cursorDown(int n);
  void cursorToRow(int row);
  void cursorToColumn(int column);

  // Columns [from, to) of row `row`, in `attribute`, inside the rows drawn so far.
  void erase(int row, int from, int to, uint8_t attribute);
  // Every drawn row blanked in `attribute`, the cursor home.
  void clear(uint8_t attribute);

  // The cells as art of `format`, with the "rows" problems of what did not fit, and the
  // source's SAUCE record; the importer ends with finishImport.
  Art finish(Format format, const std::optional<Sauce>& sauce = std::nullopt);
  // The pen's colours of every cell finish gave (call after finish).
  std::vector<CellColours> takeColours() { return std::move(colours_); }

 private:
  void setCell(int column, int row, uint8_t character, uint8_t attribute);
  int heldRow(int wanted);

  int width_;
  int rows_ = 0;
  bool wrapOwed_ = false;
  bool truncated_ = false;
  int heldFrom_ = 0;  // the first row (from 1) a cursor move was held back from
  std::vector<uint8_t> cells_;
  std::vector<CellColours> colours_;
};

// What a BBS display file's codes change: the screen and the attribute of the text.
struct DisplayState {
  Canvas canvas{80};
  uint8_t attribute = 0x07;
};

// Reads a BBS display file (PCBoard, Avatar): 80 columns of text up to a 1Ah, CR, LF, tab and
// backspace moving the cursor, every other byte drawn in the current attribute, but where
// `codes(rest, state)` takes the bytes at the start of `rest` as a code: it returns how many
// (0 for none). The wrap after a row's last column waits for what follows, as a terminal's
// does (Canvas::deferWrap): a line of exactly 80 columns and its line end make one row, and a
// code that moves the cursor or clears settles the wrap first.
template <typename Codes>
Art readDisplayFile(std::span<const uint8_t> file, const ImportOptions& options, Format format,
                    Codes codes) {
  const SauceSplit split = splitSauce(file, options);
  const auto content = split.content;
  DisplayState state;
  state.canvas.deferWrap = true;
  for (std::size_t at = 0; at < content.size();) {
    const uint8_t byte = content[at];
    if (byte == 0x1A) break;
    if (const std::size_t taken = codes(content.subspan(at), state)) {
      at += taken;
      continue;
    }
    ++at;
    if (!state.canvas.control(byte)) state.canvas.print(byte, state.attribute);
  }
  return finishImport(state.canvas.finish(format, split.sauce), "");
}

// The colour of 256-colour terminal number `n` (0-255): the 16 ANSI colours, the 6x6x6 cube,
// the 24 grays.
textmode::Rgb xtermColour(int n);

// True when the 48 bytes hold the VGA's 16 text colours in 6-bit steps (what a file saves
// when its palette was never changed).
bool isStandardPalette(const uint8_t* sixBitRgb);

// 16 colours of 6-bit RGB (48 bytes, the VGA DAC's steps) as 8-bit colours: 3Fh is FFh, 2Ah
// AAh, 15h 55h.
Palette paletteOfSixBits(const uint8_t* sixBitRgb);

// True when 4096 bytes are the VGA's 8x16 font, 256 glyphs of 16 rows (glyph 00h is not
// compared: it is blank on screen either way).
bool isStandardFont(const uint8_t* glyphs);

// "byte N", where in a file a problem lies.
std::string byteAt(std::size_t offset);

}  // namespace author
