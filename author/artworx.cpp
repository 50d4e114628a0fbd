// Artworx ADF: a version byte, a palette of 64 colours (6-bit RGB, the EGA's 64 of which the
// 16 text colours pick theirs), a font of 256 8x16 glyphs, then 80-column binary text.
#include <algorithm>
#include <string>

#include "author/art.h"
#include "author/canvas.h"
#include "author/formats.h"

namespace author {

namespace {

constexpr std::size_t kPaletteOffset = 1;
constexpr std::size_t kPaletteBytes = 64 * 3;
constexpr std::size_t kFontOffset = kPaletteOffset + kPaletteBytes;
constexpr std::size_t kFontBytes = 256 * 16;
constexpr std::size_t kCellsOffset = kFontOffset + kFontBytes;
constexpr std::size_t kRowBytes = 160;
// The palette entry each of the 16 attribute colours shows, as the EGA maps them.
constexpr std::size_t kColourEntries[16] = {0,  1,  2,  3,  4,  5,  20, 7,
                                            56, 57, 58, 59, 60, 61, 62, 63};

}  // namespace

Art importArtworx(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = splitSauce(file, options);
  const auto data = split.content;
  if (data.size() < kCellsOffset)
    throw ImportError(
        "the header (a version byte, a 192-byte palette, a 4096-byte font) is cut "
        "short by the end of the file at " +
        byteAt(data.size()));
  Art art;
  art.format = Format::Artworx;
  art.sauce = split.sauce;
  art.width = 80;
  // Artworx draws bit 7 as a bright background: ADF art is iCE art.
  art.brightBackgrounds = true;
  uint8_t colours[48];
  for (std::size_t i = 0; i < 16; ++i)
    std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(kPaletteOffset + 3 * kColourEntries[i]),
                3, colours + 3 * i);
  if (!isStandardPalette(colours))
    art.palette =
        ArtPalette{paletteOfSixBits(colours), "the ADF's own", byteAt(kPaletteOffset), false};
  if (!isStandardFont(data.data() + kFontOffset))
    art.font = ArtFont{
        16, 256,
        std::vector<uint8_t>(data.begin() + kFontOffset, data.begin() + kFontOffset + kFontBytes),
        "the ADF's own", byteAt(kFontOffset)};
  const auto cells = data.subspan(kCellsOffset);
  std::size_t rows = (cells.size() + kRowBytes - 1) / kRowBytes;
  if (rows > static_cast<std::size_t>(kImportRowLimit)) {
    art.problems.push_back(rowLimitProblem(rows));
    rows = kImportRowLimit;
  }
  // A last row cut short (editors save whole rows, not every tool does) is filled with blanks.
  art.cells.resize(rows * kRowBytes);
  for (std::size_t i = 0; i < art.cells.size(); i += 2) {
    art.cells[i] = i < cells.size() ? cells[i] : ' ';
    art.cells[i + 1] = i + 1 < cells.size() ? cells[i + 1] : 0x07;
  }
  return finishImport(std::move(art), "");
}

}  // namespace author
