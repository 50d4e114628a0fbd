// Pages drawn as the VGA text screen draws them: 8x16 glyphs of a font (font.h; the VGA ROM
// font unless told), the sixteen colours of the VGA's default text palette, optionally
// 9-pixel character cells and bright backgrounds ("iCE colours") in place of blinking. The
// result goes out as a PNG (png_writer.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "author/art.h"
#include "author/book.h"
#include "author/font.h"
#include "author/png_writer.h"
#include "author/render_error.h"
#include "textmode/vga_palette.h"

namespace author {

// Rows of one page that the renderer accepts: the most a 16-bit firstRow can span.
inline constexpr std::size_t kMaxRenderRows = 65535;

using textmode::Rgb;

// The VGA's sixteen text colours in BIOS order (textmode's palette).
const std::array<Rgb, 16>& vgaPalette();

struct RenderOptions {
  // 9-pixel cells: the ninth column repeats the eighth for codes C0h-DFh (the line-drawing
  // characters) and is background elsewhere, as the VGA's line graphics mode draws them.
  bool nineDotCells = false;
  // Attribute bit 7 selects a bright background. Without it bit 7 is blink, drawn in its
  // "on" phase: the glyph shown, the background from bits 4-6.
  bool brightBackgrounds = false;
  // A page source read in this format and text encoding instead of telling them from the
  // file, as `pack --format` and `--encoding`; a format given reads even a book as art.
  Format format = Format::Automatic;
  Encoding encoding = Encoding::Automatic;
  // The page's own 16 colours in attribute order; none: the VGA's.
  std::optional<Palette> palette = std::nullopt;
  // The page's own font (glyphs of 1 to 32 lines, 256 characters or 512, where attribute bit 3
  // picks the second 256 and colours 8-15 show as 0-7); none: the font the call is given.
  std::optional<PageFont> pageFont = std::nullopt;
  // The lines stretched by 1.35 (27 lines for every 20), as a legacy screen's tall pixels
  // show them: line y of the picture is line y * 20 / 27 of the page.
  bool legacyAspect = false;

  unsigned glyphHeight() const { return pageFont ? pageFont->height : kGlyphHeight; }
  const Palette& colours() const { return palette ? *palette : textmode::kVgaPalette; }
};

// Lines of the picture of `rowCount` rows: glyphHeight a row, stretched for legacyAspect.
std::size_t pictureLines(std::size_t rowCount, const RenderOptions& options);

// What the command line says of the letter spacing (9-pixel cells or 8) and the aspect ratio
// (the legacy stretch or square pixels); what it leaves unsaid is the page's: its SAUCE
// record, a book page's facts.
struct DrawingChoice {
  std::optional<bool> nineDotCells;
  std::optional<bool> legacyAspect;
};

// The options for page `page` (from 1) of a book: its facts' font, palette, bright
// backgrounds, 8-pixel letter spacing and legacy aspect, where `choice` does not say.
void applyPageFacts(const Container& book, unsigned page, const DrawingChoice& choice,
                    RenderOptions& options);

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

// Draws rows of 80 cells (as renderRows takes them) and writes them as a colour-mapped PNG
// over the page's colours (16 colours, 4 bits a pixel, no row filters; 2 bits or 1 over the
// colours shown alone where the picture shows at most 4) to `sink`, one line of pixels at a
// time, so that memory does not grow with the page's height. Throws RenderError.
// The compression runs on `threads` threads (png_writer.h).
void writePng(std::span<const uint8_t> rows, const RenderOptions& options, const ByteSink& sink,
              const Font& font = vgaFont(), const PngCompression& compression = kPngCompression,
              unsigned threads = kPngThreadsAuto);

// An image of palette indices written as writePng writes one, the whole image at once:
// writePng's bytes are encodePng(renderRows(...))'s for the same rows, options and setting.
std::vector<uint8_t> encodePng(const IndexedImage& image,
                               const PngCompression& compression = kPngCompression,
                               unsigned threads = kPngThreadsAuto,
                               const Palette& colours = textmode::kVgaPalette);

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
// brightBackgrounds; a book page's facts and a piece's own font, palette, letter spacing and aspect
// ratio give the options theirs. What the source holds that a page cannot show (columns past 80, a
// custom font) goes to `notes`. Throws RenderError naming what is wrong.
struct PageToDraw {
  std::vector<uint8_t> fitted;    // a page source's rows, when they had to be made
  std::span<const uint8_t> rows;  // the rows to draw: into the file, or into `fitted`
  RenderOptions options;
};
// `choice` says what the command line asked for of the letter spacing and aspect ratio.
PageToDraw pageToDraw(std::string_view fileName, std::span<const uint8_t> file, unsigned page,
                      const RenderOptions& options, const DrawingChoice& choice,
                      std::vector<std::string>& notes);
PageToDraw pageToDraw(std::string_view fileName, std::span<const uint8_t> file, unsigned page,
                      const RenderOptions& options, std::vector<std::string>& notes);

// pageToDraw, drawn and encoded as PNG in memory.
std::vector<uint8_t> renderFileToPng(std::string_view fileName, std::span<const uint8_t> file,
                                     unsigned page, const RenderOptions& options,
                                     std::vector<std::string>& notes);

}  // namespace author
