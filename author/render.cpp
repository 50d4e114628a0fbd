#include "author/render.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include "author/art.h"
#include "author/book.h"
#include "author/viewer_image.h"

namespace author {

const std::array<Rgb, 16>& vgaPalette() { return textmode::kVgaPalette; }

namespace {

// Each of a glyph line's 8 pixels as a byte, FFh where the glyph's bit is set: the line's
// pixels are then (mask & foreground) | (~mask & background), eight at a time.
const std::array<uint64_t, 256>& glyphMasks() {
  static const auto masks = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
      uint8_t bytes[8];
      for (unsigned x = 0; x < 8; ++x) bytes[x] = (bits & (0x80u >> x)) ? 0xFF : 0x00;
      std::memcpy(&table[bits], bytes, 8);
    }
    return table;
  }();
  return masks;
}

// The glyphs a page is drawn with: `height` bytes a glyph, glyph after glyph, 256 of them or
// 512 (attribute bit 3 picks the second 256, and colours are then 8).
struct Glyphs {
  const uint8_t* bytes;
  unsigned height;
  bool twoSets;
};

Glyphs glyphsOf(const RenderOptions& options, const Font& font) {
  if (options.pageFont) {
    const PageFont& own = *options.pageFont;
    const std::size_t need = static_cast<std::size_t>(own.height) * own.characters;
    if (own.height < 1 || own.height > 32 || (own.characters != 256 && own.characters != 512) ||
        own.glyphs.size() != need)
      throw RenderError("page: a font of " + std::to_string(own.glyphs.size()) + " bytes for " +
                        std::to_string(own.characters) + " glyphs of " +
                        std::to_string(own.height) + " lines");
    return {own.glyphs.data(), own.height, own.characters == 512};
  }
  static_assert(sizeof(Font::glyphs) == 256 * kGlyphHeight, "glyphs lie one after the other");
  return {font.glyphs[0].data(), kGlyphHeight, false};
}

// A cell's colours: its foreground and background palette indices. With two character sets
// colours 8-15 show as 0-7, as the DOS viewer sets the VGA's palette registers for them: bit 3
// picks the set alone, and a bright background is drawn in its dark colour.
struct CellColours {
  unsigned foreground, background;
};
CellColours cellColours(uint8_t attribute, bool brightBackgrounds, bool twoSets) {
  const unsigned colourMask = twoSets ? 7u : 15u;
  return {attribute & colourMask,
          (brightBackgrounds ? attribute >> 4u : (attribute >> 4u) & 7u) & colourMask};
}

// The glyph line's bits of a cell.
uint8_t glyphBits(uint8_t code, uint8_t attribute, unsigned glyphLine, const Glyphs& glyphs) {
  const std::size_t glyph = code + (glyphs.twoSets && (attribute & 8) ? 256u : 0u);
  return glyphs.bytes[glyph * glyphs.height + glyphLine];
}

// The ninth column of a 9-pixel cell repeats the eighth for the line-drawing codes C0h-DFh.
bool repeatsEighth(uint8_t code, uint8_t bits) {
  return code >= 0xC0 && code <= 0xDF && (bits & 1);
}

// One line of pixels of a row of cells, a palette index a byte, into `line` (640 or 720
// bytes, and 8 bytes of room after them).
void drawLine(const uint8_t* cells, unsigned glyphLine, const RenderOptions& options,
              const Glyphs& glyphs, uint8_t* line) {
  const auto& masks = glyphMasks();
  constexpr uint64_t kEveryByte = 0x0101010101010101ull;
  for (unsigned column = 0; column < kColumns; ++column) {
    const uint8_t code = cells[2 * column];
    const uint8_t attribute = cells[2 * column + 1];
    const CellColours colours = cellColours(attribute, options.brightBackgrounds, glyphs.twoSets);
    const uint8_t bits = glyphBits(code, attribute, glyphLine, glyphs);
    const uint64_t mask = masks[bits];
    const uint64_t pixels =
        (mask & (colours.foreground * kEveryByte)) | (~mask & (colours.background * kEveryByte));
    std::memcpy(line, &pixels, 8);
    line += 8;
    if (options.nineDotCells)
      *line++ =
          static_cast<uint8_t>(repeatsEighth(code, bits) ? colours.foreground : colours.background);
  }
}

// Each of a glyph line's 8 pixels as a nibble, Fh where the glyph's bit is set, two a byte
// with the first pixel in the high nibble, the bytes in memory order: the cell's 4 bytes of
// 4-bit pixels are then (mask & foreground) | (~mask & background).
const std::array<uint32_t, 256>& nibbleMasks() {
  static const auto masks = [] {
    std::array<uint32_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
      uint8_t bytes[4];
      for (unsigned k = 0; k < 4; ++k) {
        bytes[k] = static_cast<uint8_t>(((bits & (0x80u >> (2 * k))) ? 0xF0 : 0x00) |
                                        ((bits & (0x40u >> (2 * k))) ? 0x0F : 0x00));
      }
      std::memcpy(&table[bits], bytes, 4);
    }
    return table;
  }();
  return masks;
}

// drawLine and packPixels in one, for 4-bit pixels over the page's 16 colours (palette index
// = colour): the line's scanline bytes into `out` (320 or 360 bytes), as packPixels would pack
// drawLine's pixels.
void drawLineNibbles(const uint8_t* cells, unsigned glyphLine, const RenderOptions& options,
                     const Glyphs& glyphs, uint8_t* out) {
  // What every cell of the line shares, in locals: `out` may alias anything, so the compiler
  // would read them again after each store.
  const auto& masks = nibbleMasks();
  const Glyphs line{glyphs.bytes + glyphLine, glyphs.height, glyphs.twoSets};
  const bool brightBackgrounds = options.brightBackgrounds;
  constexpr uint32_t kEveryNibble = 0x11111111u;
  const auto cellPixels = [&](uint8_t code, uint8_t attribute, uint8_t& bits,
                              CellColours& colours) {
    colours = cellColours(attribute, brightBackgrounds, line.twoSets);
    bits = glyphBits(code, attribute, 0, line);
    const uint32_t mask = masks[bits];
    return (mask & (colours.foreground * kEveryNibble)) |
           (~mask & (colours.background * kEveryNibble));
  };
  if (!options.nineDotCells) {
    for (unsigned column = 0; column < kColumns; ++column) {
      uint8_t bits = 0;
      CellColours colours{};
      const uint32_t pixels = cellPixels(cells[2 * column], cells[2 * column + 1], bits, colours);
      std::memcpy(out, &pixels, 4);
      out += 4;
    }
    return;
  }
  // Nine nibbles a cell: two cells fill nine bytes (and the 80 columns 360). A cell's pixels
  // are put together as a 36-bit number, the first pixel highest, and taken out a byte at a
  // time from the top.
  static_assert(kColumns % 2 == 0);
  uint64_t pending = 0;
  unsigned pendingBits = 0;
  for (unsigned column = 0; column < kColumns; ++column) {
    const uint8_t code = cells[2 * column];
    uint8_t bits = 0;
    CellColours colours{};
    const uint32_t pixels = cellPixels(code, cells[2 * column + 1], bits, colours);
    uint8_t bytes[4];
    std::memcpy(bytes, &pixels, 4);
    const uint64_t eight = (uint64_t{bytes[0]} << 24) | (uint64_t{bytes[1]} << 16) |
                           (uint64_t{bytes[2]} << 8) | bytes[3];
    const uint64_t ninth = repeatsEighth(code, bits) ? colours.foreground : colours.background;
    pending = (pending << 36) | (eight << 4) | ninth;
    pendingBits += 36;
    while (pendingBits >= 8) {
      pendingBits -= 8;
      *out++ = static_cast<uint8_t>(pending >> pendingBits);
    }
    pending &= (uint64_t{1} << pendingBits) - 1;
  }
}

// Two pixels a byte, the first in the high nibble: `pairs` bytes from 2 x `pairs` pixels.
// Through plain pointers, which the compiler can load once and vectorise (a vector's
// elements, being bytes, might alias its own pointers to it).
void packNibbles(const uint8_t* pixels, uint8_t* out, std::size_t pairs) {
  for (std::size_t i = 0; i < pairs; ++i)
    out[i] = static_cast<uint8_t>((pixels[2 * i] << 4) | pixels[2 * i + 1]);
}

// The rows in `rows`, which must be a non-zero whole number of rows, at most kMaxRenderRows.
std::size_t rowCountOf(std::span<const uint8_t> rows) {
  if (rows.empty() || rows.size() % kRowBytes != 0) {
    throw RenderError("page: " + std::to_string(rows.size()) +
                      " bytes is not a whole number of 160-byte rows");
  }
  const std::size_t rowCount = rows.size() / kRowBytes;
  if (rowCount > kMaxRenderRows) {
    throw RenderError("page: " + std::to_string(rowCount) + " rows, more than " +
                      std::to_string(kMaxRenderRows));
  }
  return rowCount;
}

unsigned imageWidth(const RenderOptions& options) {
  return kColumns * (options.nineDotCells ? kGlyphWidth + 1 : kGlyphWidth);
}

// How a page's pixels go into the PNG: 4 bits a pixel over the page's 16 colours, or, where
// the picture shows at most 4 of them (text in one colour on another, a drawing in few),
// 2 bits or 1 over those alone, in the order of their indices: `index` gives a palette
// index's entry in `palette`.
struct PngColours {
  int bitDepth = 4;
  std::vector<Rgb> palette;
  std::array<uint8_t, 16> index{};
};

PngColours pngColours(const std::array<bool, 16>& used, const Palette& colours) {
  PngColours out;
  const auto count = static_cast<std::size_t>(std::count(used.begin(), used.end(), true));
  if (count > 4) {
    out.palette.assign(colours.begin(), colours.end());
    for (std::size_t i = 0; i < 16; ++i) out.index[i] = static_cast<uint8_t>(i);
    return out;
  }
  out.bitDepth = count <= 2 ? 1 : 2;
  for (std::size_t i = 0; i < 16; ++i) {
    if (!used[i]) continue;
    out.index[i] = static_cast<uint8_t>(out.palette.size());
    out.palette.push_back(colours[i]);
  }
  return out;
}

PngImage pagePngImage(unsigned width, unsigned height, const PngColours& colours) {
  return {.width = width,
          .height = height,
          .pixels = PngImage::Pixels::Indexed,
          .bitDepth = colours.bitDepth,
          .palette = colours.palette};
}

// Pixels of palette indices, a byte each, as scanline bytes of `colours.bitDepth` bits a
// pixel (the first pixel in the high bits), the last byte padded with zero bits.
void packPixels(const uint8_t* pixels, std::size_t count, const PngColours& colours, uint8_t* out) {
  if (colours.bitDepth == 4) {
    packNibbles(pixels, out, count / 2);
    if (count % 2) out[count / 2] = static_cast<uint8_t>(pixels[count - 1] << 4);
    return;
  }
  const int bits = colours.bitDepth;
  const std::size_t perByte = 8 / static_cast<std::size_t>(bits);
  for (std::size_t i = 0; i < count; i += perByte) {
    unsigned byte = 0;
    for (std::size_t k = 0; k < perByte; ++k) {
      byte <<= bits;
      if (i + k < count) byte |= colours.index[pixels[i + k] & 15];
    }
    *out++ = static_cast<uint8_t>(byte);
  }
}

// The palette indices the picture of `rows` shows, told from its cells: a cell's foreground
// where its glyph has a bit set on a line drawn, its background where it has one clear or
// where a ninth column shows the background. Every line of every row is drawn but, with
// the legacy aspect's stretch, the last few lines of the page.
std::array<bool, 16> coloursShown(std::span<const uint8_t> rows, const RenderOptions& options,
                                  const Glyphs& glyphs, std::size_t lines) {
  const std::size_t rowCount = rows.size() / kRowBytes;
  const std::size_t lastLine = options.legacyAspect ? (lines - 1) * 20 / 27 : lines - 1;
  // For each glyph, over its lines up to `height`: bit 0 a set pixel, bit 1 a clear one.
  const std::size_t glyphCount = glyphs.twoSets ? 512 : 256;
  auto shows = [&](std::vector<uint8_t>& table, unsigned height) {
    table.assign(glyphCount, 0);
    for (std::size_t glyph = 0; glyph < glyphCount; ++glyph) {
      const auto code = static_cast<uint8_t>(glyph & 0xFF);
      uint8_t seen = 0;
      for (unsigned line = 0; line < height; ++line) {
        const uint8_t bits = glyphs.bytes[glyph * glyphs.height + line];
        if (bits != 0) seen |= 1;
        if (bits != 0xFF) seen |= 2;
        if (options.nineDotCells && !(code >= 0xC0 && code <= 0xDF && (bits & 1))) seen |= 2;
      }
      table[glyph] = seen;
    }
  };
  std::vector<uint8_t> whole, last;
  shows(whole, glyphs.height);
  shows(last, static_cast<unsigned>(lastLine % glyphs.height) + 1);
  const std::size_t lastRow = std::min(rowCount - 1, lastLine / glyphs.height);
  std::array<bool, 16> used{};
  for (std::size_t row = 0; row <= lastRow; ++row) {
    const std::vector<uint8_t>& table = row == lastRow ? last : whole;
    const uint8_t* cells = rows.data() + row * kRowBytes;
    for (unsigned column = 0; column < kColumns; ++column) {
      const uint8_t code = cells[2 * column];
      const uint8_t attribute = cells[2 * column + 1];
      const std::size_t glyph = code + (glyphs.twoSets && (attribute & 8) ? 256u : 0u);
      const uint8_t seen = table[glyph];
      if (seen & 1) used[attribute & 0x0Fu] = true;
      if (seen & 2) used[options.brightBackgrounds ? attribute >> 4 : (attribute >> 4) & 7u] = true;
    }
  }
  return used;
}

// Line `y` of the picture: the row and the glyph line it shows.
struct SourceLine {
  std::size_t row;
  unsigned glyphLine;
};
SourceLine sourceLine(std::size_t y, const RenderOptions& options, unsigned height) {
  const std::size_t line = options.legacyAspect ? y * 20 / 27 : y;
  return {line / height, static_cast<unsigned>(line % height)};
}

}  // namespace

std::size_t pictureLines(std::size_t rowCount, const RenderOptions& options) {
  const std::size_t lines = rowCount * options.glyphHeight();
  return options.legacyAspect ? lines * 27 / 20 : lines;
}

IndexedImage renderRows(std::span<const uint8_t> rows, const RenderOptions& options,
                        const Font& font) {
  const std::size_t rowCount = rowCountOf(rows);
  const Glyphs glyphs = glyphsOf(options, font);
  IndexedImage image;
  image.width = kColumns * (options.nineDotCells ? kGlyphWidth + 1 : kGlyphWidth);
  image.height = static_cast<unsigned>(pictureLines(rowCount, options));
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  std::vector<uint8_t> line(image.width + 8);
  uint8_t* out = image.pixels.data();
  for (std::size_t y = 0; y < image.height; ++y) {
    const SourceLine source = sourceLine(y, options, glyphs.height);
    drawLine(rows.data() + source.row * kRowBytes, source.glyphLine, options, glyphs, line.data());
    std::memcpy(out, line.data(), image.width);
    out += image.width;
  }
  return image;
}

void writePng(std::span<const uint8_t> rows, const RenderOptions& options, const ByteSink& sink,
              const Font& font, const PngCompression& compression, unsigned threads) {
  const std::size_t rowCount = rowCountOf(rows);
  const Glyphs glyphs = glyphsOf(options, font);
  const auto height = static_cast<unsigned>(pictureLines(rowCount, options));
  const PngColours colours =
      pngColours(coloursShown(rows, options, glyphs, height), options.colours());
  const PngImage image = pagePngImage(imageWidth(options), height, colours);
  std::vector<uint8_t> line(image.width + 8);
  std::vector<uint8_t> scanline(pngScanlineBytes(image));  // filter byte 0 (none), pixels
  writePngImage(
      image,
      [&](const ByteSink& compress) {
        for (std::size_t y = 0; y < image.height; ++y) {
          const SourceLine source = sourceLine(y, options, glyphs.height);
          const uint8_t* cells = rows.data() + source.row * kRowBytes;
          if (colours.bitDepth == 4) {
            drawLineNibbles(cells, source.glyphLine, options, glyphs, scanline.data() + 1);
          } else {
            drawLine(cells, source.glyphLine, options, glyphs, line.data());
            packPixels(line.data(), image.width, colours, scanline.data() + 1);
          }
          compress(std::span<const uint8_t>(scanline));
        }
      },
      sink, compression, threads);
}

std::vector<uint8_t> encodePng(const IndexedImage& image, const PngCompression& compression,
                               unsigned threads, const Palette& colours) {
  std::array<bool, 16> used{};
  for (const uint8_t pixel : image.pixels) used[pixel & 0x0F] = true;
  const PngColours mapped = pngColours(used, colours);
  const PngImage layout = pagePngImage(image.width, image.height, mapped);
  const std::size_t stride = pngScanlineBytes(layout);
  std::vector<uint8_t> scanlines(stride * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    uint8_t* out = scanlines.data() + y * stride;
    out[0] = 0;
    packPixels(image.pixels.data() + y * image.width, image.width, mapped, out + 1);
  }
  std::vector<uint8_t> png;
  const ByteSink append = [&png](std::span<const uint8_t> bytes) {
    png.insert(png.end(), bytes.begin(), bytes.end());
  };
  writePngImage(
      layout, [&](const ByteSink& compress) { compress(std::span<const uint8_t>(scanlines)); },
      append, compression, threads);
  return png;
}

bool looksLikeBook(std::span<const uint8_t> bytes) {
  return bytes.size() >= kRowDataOffset && startsAsAProgram(bytes);
}

std::span<const uint8_t> bookPageRows(const Container& book, unsigned page) {
  if (!book.hasTable) {
    throw RenderError("book: " + std::to_string(book.fileBytes) +
                      " bytes, too short for the page table at offset " +
                      std::to_string(kPageTableOffset) + " (needs " +
                      std::to_string(kRowDataOffset) + ")");
  }
  if (book.pageCount < 1 || book.pageCount > kMaxPages) {
    throw RenderError("book: pageCount " + std::to_string(book.pageCount) + " at offset " +
                      std::to_string(kPageTableOffset + 2) + " is not 1 to " +
                      std::to_string(kMaxPages));
  }
  if (page < 1 || page > book.pageCount) {
    throw RenderError("book: there is no page " + std::to_string(page) + "; the book has " +
                      std::to_string(book.pageCount) + (book.pageCount == 1 ? " page" : " pages"));
  }
  const int p = static_cast<int>(page);
  const unsigned first = book.entry(p).firstRow;
  const unsigned end = book.entry(p + 1).firstRow;
  const std::size_t nextEntryOffset = kPageTableOffset + 5 * (page + 1) - 2;
  if (book.pageRows(p) <= 0) {
    throw RenderError("book: page " + std::to_string(page) + " starts at row " +
                      std::to_string(first) + " but the next entry's firstRow (offset " +
                      std::to_string(nextEntryOffset) + ") is " + std::to_string(end) +
                      ": the page has no rows");
  }
  const auto rows = book.pageBytes(p);
  if (rows.size() != static_cast<std::size_t>(book.pageRows(p)) * kRowBytes) {
    throw RenderError("book: page " + std::to_string(page) + " ends at row " + std::to_string(end) +
                      " (firstRow at offset " + std::to_string(nextEntryOffset) +
                      ") but the file holds only " + std::to_string(book.wholeRows()) +
                      " whole rows");
  }
  return rows;
}

void applyPageFacts(const Container& book, unsigned page, const DrawingChoice& choice,
                    RenderOptions& options) {
  if (page < 1 || page > book.facts.size()) return;
  const PageFacts& facts = book.facts[page - 1];
  options.brightBackgrounds = options.brightBackgrounds || facts.brightBackgrounds;
  if (facts.font) options.pageFont = facts.font;
  if (facts.palette) {
    Palette colours{};
    for (std::size_t i = 0; i < 16; ++i)
      colours[i] = {(*facts.palette)[3 * i], (*facts.palette)[3 * i + 1],
                    (*facts.palette)[3 * i + 2]};
    options.palette = colours;
  }
  if (!choice.nineDotCells) {
    if (facts.letterSpacing8) options.nineDotCells = false;
    if (facts.letterSpacing9) options.nineDotCells = true;
  }
  if (!choice.legacyAspect) options.legacyAspect = facts.legacyAspect;
}

PageToDraw pageToDraw(std::string_view fileName, std::span<const uint8_t> file, unsigned page,
                      const RenderOptions& options, std::vector<std::string>& notes) {
  DrawingChoice choice;
  choice.nineDotCells = options.nineDotCells;
  choice.legacyAspect = options.legacyAspect;
  return pageToDraw(fileName, file, page, options, choice, notes);
}

PageToDraw pageToDraw(std::string_view fileName, std::span<const uint8_t> file, unsigned page,
                      const RenderOptions& options, const DrawingChoice& choice,
                      std::vector<std::string>& notes) {
  PageToDraw drawn;
  drawn.options = options;
  if (options.format == Format::Automatic && looksLikeBook(file)) {
    const Container book = readContainer(file);
    // A book whose viewer turns blinking off shows bit 7 as a bright background, and is
    // drawn so without being asked.
    drawn.options.brightBackgrounds = options.brightBackgrounds || hasBrightBackgrounds(file);
    drawn.rows = bookPageRows(book, page);
    applyPageFacts(book, page, choice, drawn.options);
    return drawn;
  }
  if (page != 1) {
    throw RenderError("a page source holds one page; there is no page " + std::to_string(page));
  }
  const Format format =
      options.format == Format::Automatic ? detectFormat(fileName, file) : options.format;
  ImportOptions import;
  import.encoding = options.encoding;
  Art art;
  try {
    art = importSource(format, file, import);
  } catch (const ImportError& error) {
    // A file no format tells is said as such, not as a page of the format "auto".
    if (format == Format::Automatic) throw RenderError(error.what());
    throw RenderError(std::string(formatName(format)) + " page: " + error.what());
  }
  for (const Problem& problem : art.problems) {
    notes.push_back((problem.place.empty() ? "" : problem.place + ": ") + problem.text);
  }
  // The piece's own font and colours, and what its SAUCE record asks of the drawing.
  if (art.palette) drawn.options.palette = art.palette->colours;
  if (art.font)
    drawn.options.pageFont =
        PageFont{static_cast<uint8_t>(art.font->height),
                 static_cast<uint16_t>(art.font->characters), art.font->glyphs};
  if (art.sauce && art.sauce->hasTextFlags()) {
    const int spacing = (art.sauce->flags >> 1) & 3, aspect = (art.sauce->flags >> 3) & 3;
    if (!choice.nineDotCells && (spacing == 1 || spacing == 2))
      drawn.options.nineDotCells = spacing == 2;
    if (!choice.legacyAspect && aspect == 1) drawn.options.legacyAspect = true;
  }
  // Art that asks for iCE colours packs into a book for bright backgrounds: draw it as that
  // book shows it.
  drawn.options.brightBackgrounds = options.brightBackgrounds || art.brightBackgrounds;
  if (art.rows() == 0) throw RenderError(std::string(formatName(format)) + " page: no rows");
  drawn.fitted = fitToColumns(std::move(art));
  drawn.rows = drawn.fitted;
  return drawn;
}

std::vector<uint8_t> renderFileToPng(std::string_view fileName, std::span<const uint8_t> file,
                                     unsigned page, const RenderOptions& options,
                                     std::vector<std::string>& notes) {
  const PageToDraw drawn = pageToDraw(fileName, file, page, options, notes);
  std::vector<uint8_t> png;
  writePng(drawn.rows, drawn.options, [&png](std::span<const uint8_t> bytes) {
    png.insert(png.end(), bytes.begin(), bytes.end());
  });
  return png;
}

}  // namespace author
