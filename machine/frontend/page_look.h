// What the page on the screen asks of its picture beyond what the VGA holds, for a front-end
// that draws pixels: its font at its own height (the viewer loads a font into the character
// generator in 16 scan lines, so that the screen keeps its 25 rows), the letter spacing and the
// aspect ratio its piece's SAUCE record asked for. Like BookStatus it is told what the viewer
// reads of its own book (the page table, the page facts block's header, a page's entry when
// the page is loaded, the page's font) and never reads the file itself, so it follows the page
// the program really loaded.
#pragma once

#include <cstdint>
#include <vector>

namespace machine::frontend {

class PageLook {
 public:
  // The program read `count` bytes of its book at `position`.
  void read(uint32_t position, const uint8_t* bytes, std::size_t count);
  // The program has ended: no page of the book is shown any more.
  void forget();

  // The page facts flags of the page loaded last (textmode/book_layout.h); 0 without one.
  uint8_t flags() const { return flags_; }
  // That page's font as the book holds it, `height()` bytes a glyph, 256 or 512 glyphs; empty
  // when the page has none or the program did not read it.
  const std::vector<uint8_t>& glyphs() const { return glyphs_; }
  int height() const { return height_; }
  int characters() const { return characters_; }
  // Whether `glyphs()` are the glyphs `shown` holds in `lines` scan lines each (cut or padded
  // with blank lines below, as the viewer lays them out), `characters()` x `lines` bytes.
  bool laidOutAs(const std::vector<uint8_t>& shown, int lines) const;
  // Changes whenever anything above does.
  uint32_t generation() const { return generation_; }

 private:
  std::vector<uint8_t> table_;  // the page table, once read
  uint32_t blockAt_ = 0;        // the facts block's offset, once its header was read
  uint16_t entryBytes_ = 0;
  uint16_t entries_ = 0;
  uint8_t flags_ = 0;
  int height_ = 0;
  int characters_ = 0;
  uint32_t fontAt_ = 0;  // where the loaded page's font lies (0: none)
  std::vector<uint8_t> glyphs_;
  uint32_t generation_ = 0;
};

}  // namespace machine::frontend
