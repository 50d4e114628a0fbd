// Pages drawn as the VGA text screen draws them: 8x16 glyphs of the VGA ROM font, the
// sixteen colours of the VGA's default text palette, optionally 9-pixel character cells and
// bright backgrounds ("iCE colours") in place of blinking. The result goes out as a PNG.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "author/art.h"
#include "author/book.h"
#include "textmode/vga_palette.h"

namespace author {

// Bad input to the renderer (a page that is not whole rows, a font that does not parse, a
// book whose table does not describe the asked-for page); the text names what and where.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

inline constexpr unsigned kGlyphHeight = 16;
inline constexpr unsigned kGlyphWidth = 8;
// Rows of one page that the renderer accepts: the most a 16-bit firstRow can span.
inline constexpr std::size_t kMaxRenderRows = 65535;

using textmode::Rgb;

// The VGA's sixteen text colours in BIOS order (textmode's palette).
const std::array<Rgb, 16>& vgaPalette();

// 256 glyphs of 16 rows, one byte a row, most significant bit the leftmost pixel, indexed by
// the character code of code page 437.
struct Font {
  std::array<std::array<uint8_t, kGlyphHeight>, 256> glyphs{};
};

// Reads a PSF version 1 font of 8x16 glyphs and lays its glyphs out in code page 437 order:
// through the font's Unicode table where it has one (every code 01h-FFh must be found
// there), in the font's own order where it has none. Code 00h is always blank.
Font parsePsfFont(std::span<const uint8_t> psf);

// The VGA ROM font that the program carries (Debian's console-data default8x16).
const Font& vgaFont();

struct RenderOptions {
  // 9-pixel cells: the ninth column repeats the eighth for codes C0h-DFh (the line-drawing
  // characters) and is background elsewhere, as the VGA's line graphics mode draws them.
  bool nineDotCells = false;
  // Attribute bit 7 selects a bright background. Without it bit 7 is blink, drawn in its
  // "on" phase: the glyph shown, the background from bits 4-6.
  bool iceColours = false;
  // A page source read in this format and text encoding instead of telling them from the
  // file, as `pack --format` and `--encoding`; a format given reads even a book as art.
  Format format = Format::Automatic;
  Encoding encoding = Encoding::Automatic;
};

// An image of palette indices (0-15 into vgaPalette), one byte a pixel, row after row.
struct IndexedImage {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> pixels;
};

// Draws rows of 80 cells (160 bytes each: character, attribute). The size must be a
// non-zero whole number of rows, at most kMaxRenderRows.
IndexedImage renderRows(std::span<const uint8_t> rows, const RenderOptions& options,
                        const Font& font = vgaFont());

// Where PNG bytes go as they are made, a piece at a time.
using ByteSink = std::function<void(std::span<const uint8_t>)>;

// How the PNG's image data is compressed: zlib's level and, where maxChain is not 0, the
// match search tuned with zlib's deflateTune (the longest match counted good, the longest
// one after which no lazier match is sought, the length at which a search stops, the
// longest hash chain followed). docs/render.md tells how the setting was chosen.
struct PngCompression {
  int level = 6;
  int goodLength = 0;
  int maxLazy = 0;
  int niceLength = 0;
  int maxChain = 0;
};

// The setting of `screenbook render`: level 6's search with a chain of 128, stopping at
// matches of the most deflate codes (258 bytes) and taking matches of 64 bytes without a
// lazy second look. On text-mode pictures this makes files about 1.5 % smaller than level 6
// (and smaller than ansilove's, which uses zlib's default level 6 on 8-bit pixels) in
// level 6's time, which the writer's threads bring down to about level 3's (docs/render.md).
// The same rows and options with the same setting give the same bytes.
inline constexpr PngCompression kPngCompression{
    .level = 6, .goodLength = 8, .maxLazy = 64, .niceLength = 258, .maxChain = 128};

// Draws rows of 80 cells (as renderRows takes them) and writes them as a colour-mapped PNG
// over vgaPalette (16 colours, 4 bits a pixel, no row filters) to `sink`, one line of
// pixels at a time, so that memory does not grow with the page's height. Throws RenderError.
void writePng(std::span<const uint8_t> rows, const RenderOptions& options, const ByteSink& sink,
              const Font& font = vgaFont(), const PngCompression& compression = kPngCompression);

// An image of palette indices written as writePng writes one, the whole image at once:
// writePng's bytes are encodePng(renderRows(...))'s for the same rows, options and setting.
std::vector<uint8_t> encodePng(const IndexedImage& image,
                               const PngCompression& compression = kPngCompression);

// The rows of page `page` (from 1) of a book read by readContainer. The table fields the
// page depends on are checked (pageCount, both firstRows, the rows present in the file); the
// error names the field and its offset.
std::span<const uint8_t> bookPageRows(const Container& book, unsigned page);

// Whether the bytes are a book (an MZ program with room for the page table) rather than a
// bare page of rows.
bool looksLikeBook(std::span<const uint8_t> bytes);

// What `screenbook render` draws of a file: page `page` of a book, or a page source of any
// format the importers read (told apart by `fileName` and content; a page source has only
// page 1), fitted to 80 columns. A book whose viewer shows bit 7 as a bright background gets
// iceColours. What the source holds that a page cannot show (columns past 80, a custom
// font) goes to `notes`. Throws RenderError naming what is wrong.
struct PageToDraw {
  std::vector<uint8_t> fitted;    // a page source's rows, when they had to be made
  std::span<const uint8_t> rows;  // the rows to draw: into the file, or into `fitted`
  RenderOptions options;
};
PageToDraw pageToDraw(std::string_view fileName, std::span<const uint8_t> file, unsigned page,
                      const RenderOptions& options, std::vector<std::string>& notes);

// pageToDraw, drawn and encoded as PNG in memory.
std::vector<uint8_t> renderFileToPng(std::string_view fileName, std::span<const uint8_t> file,
                                     unsigned page, const RenderOptions& options,
                                     std::vector<std::string>& notes);

}  // namespace author
