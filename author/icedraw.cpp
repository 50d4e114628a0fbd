// iCE Draw IDF: a 12-byte header (04h "1.4", then the picture's corners x1 y1 x2 y2 as 16-bit
// words), run-length cells, a font of 256 8x16 glyphs and a 16-colour 6-bit palette. Bit 7 of
// an attribute is always a bright background: iCE colours are what the editor draws in.
#include <string>

#include "author/art.h"
#include "author/canvas.h"
#include "author/formats.h"

namespace author {

namespace {

constexpr std::size_t kHeaderBytes = 12;
constexpr std::size_t kFontBytes = 256 * 16;
constexpr std::size_t kPaletteBytes = 48;

uint16_t word(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

Art importIceDraw(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = splitSauce(file, options);
  const auto data = split.content;
  if (data.size() < kHeaderBytes + kFontBytes + kPaletteBytes || data[0] != 0x04)
    throw ImportError(
        "no iCE Draw header (04h \"1.4\" and the corners) with a font and palette "
        "after the cells: " +
        std::to_string(data.size()) + " bytes");
  const int left = word(data, 4), right = word(data, 8);
  if (right < left)
    throw ImportError("the header's corners give columns " + std::to_string(left) + " to " +
                      std::to_string(right) + ": nothing to show");
  const int width = right + 1;
  checkImportWidth(width);
  const std::size_t cellsEnd = data.size() - kFontBytes - kPaletteBytes;
  Art art;
  art.format = Format::IceDraw;
  art.sauce = split.sauce;
  art.width = width;
  art.brightBackgrounds = true;
  if (!isStandardFont(data.data() + cellsEnd))
    art.font = ArtFont{
        16, 256,
        std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(cellsEnd),
                             data.begin() + static_cast<std::ptrdiff_t>(cellsEnd + kFontBytes)),
        "the IDF's own", byteAt(cellsEnd)};
  if (!isStandardPalette(data.data() + cellsEnd + kFontBytes))
    art.palette = ArtPalette{paletteOfSixBits(data.data() + cellsEnd + kFontBytes), "the IDF's own",
                             byteAt(cellsEnd + kFontBytes), false};

  const std::size_t rowBytes = 2 * static_cast<std::size_t>(width);
  const std::size_t most = rowBytes * static_cast<std::size_t>(kImportRowLimit);
  bool cut = false;
  auto put = [&](uint8_t character, uint8_t attribute) {
    if (art.cells.size() >= most) {
      cut = true;
      return;
    }
    art.cells.push_back(character);
    art.cells.push_back(attribute);
  };
  for (std::size_t at = kHeaderBytes; at < cellsEnd && !cut;) {
    if (cellsEnd - at < 2) throw ImportError("the cells end in half a cell at " + byteAt(at));
    // 01h 00h starts a run: a 16-bit count, then the cell repeated.
    if (data[at] == 0x01 && data[at + 1] == 0x00) {
      if (cellsEnd - at < 6)
        throw ImportError("the run at " + byteAt(at) + " is cut short by the font");
      const uint16_t count = word(data, at + 2);
      for (uint16_t i = 0; i < count && !cut; ++i) put(data[at + 4], data[at + 5]);
      at += 6;
    } else {
      put(data[at], data[at + 1]);
      at += 2;
    }
  }
  if (cut) art.problems.push_back(rowLimitProblem());
  // A last row the cells do not fill is blank.
  while (art.cells.size() % rowBytes != 0) put(' ', 0x07);
  return finishImport(std::move(art), "the iCE Draw header");
}

}  // namespace author
