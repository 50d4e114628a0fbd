// XBin: an 11-byte header, an optional palette and font, then plain or run-length cells.
#include <algorithm>
#include <array>
#include <string>

#include "author/art.h"
#include "author/canvas.h"
#include "author/formats.h"

namespace author {

namespace {

constexpr std::size_t kHeaderBytes = 11;
constexpr std::size_t kPaletteBytes = 48;
constexpr uint8_t kFlagPalette = 0x01, kFlagFont = 0x02, kFlagCompressed = 0x04,
                  kFlagNonBlink = 0x08, kFlag512 = 0x10;

// The standard 16-colour VGA text palette in 6-bit steps: a file carrying exactly it changes
// nothing.
constexpr std::array<uint8_t, kPaletteBytes> kStandardPalette = {
    0,  0,  0,  0,  0,  42, 0,  42, 0,  0,  42, 42, 42, 0,  0,  42, 0,  42, 42, 21, 0,  42, 42, 42,
    21, 21, 21, 21, 21, 63, 21, 63, 21, 21, 63, 63, 63, 21, 21, 63, 21, 63, 63, 63, 21, 63, 63, 63};

std::string at(std::size_t offset) { return "byte " + std::to_string(offset); }

}  // namespace

// Walks the file with one `offset`: header, palette, font, then cells, each optional part moving
// it on by its own size. Every size is compared with the bytes left before the part is read, so a
// short file ends in an ImportError naming the position.
Art importXBin(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = splitSauce(file, options);
  const auto data = split.content;
  if (data.size() < kHeaderBytes || !std::equal(data.begin(), data.begin() + 4, "XBIN") ||
      data[4] != 0x1A)
    throw ImportError("no XBin header (\"XBIN\", 1Ah and 6 bytes) at the start");
  const int width = data[5] | (data[6] << 8);
  int height = data[7] | (data[8] << 8);
  // A height byte of 0 is taken as 16 lines.
  const int fontHeight = data[9] == 0 ? 16 : data[9];
  const uint8_t flags = data[10];
  if (width == 0 || height == 0)
    throw ImportError("the header gives " + std::to_string(width) + " x " + std::to_string(height) +
                      " cells: nothing to show");
  checkImportWidth(width);

  Art art;
  art.format = Format::XBin;
  art.sauce = split.sauce;
  art.width = width;
  art.brightBackgrounds = (flags & kFlagNonBlink) != 0;
  std::size_t offset = kHeaderBytes;
  if (flags & kFlagPalette) {
    if (data.size() - offset < kPaletteBytes)
      throw ImportError("the palette (" + at(offset) + ") is cut short by the end of the file");
    if (!std::ranges::equal(kStandardPalette, data.subspan(offset, kPaletteBytes)))
      art.palette =
          ArtPalette{paletteOfSixBits(data.data() + offset), "the XBin's own", at(offset), false};
    offset += kPaletteBytes;
  }
  if (flags & kFlagFont) {
    // One byte a glyph line: 16 lines and 256 characters take 4096 bytes, and 512 characters take
    // 8192.
    const std::size_t fontBytes =
        static_cast<std::size_t>(fontHeight) * 256 * ((flags & kFlag512) ? 2 : 1);
    if (data.size() - offset < fontBytes)
      throw ImportError("the font (" + at(offset) + ") is cut short by the end of the file");
    // A font equal to the standard one is left unset, as the palette is, but its bytes are still
    // skipped below.
    const bool standard =
        fontHeight == 16 && !(flags & kFlag512) && isStandardFont(data.data() + offset);
    if (!standard)
      art.font = ArtFont{
          fontHeight, (flags & kFlag512) ? 512 : 256,
          std::vector<uint8_t>(data.begin() + static_cast<std::ptrdiff_t>(offset),
                               data.begin() + static_cast<std::ptrdiff_t>(offset + fontBytes)),
          "the XBin's own", at(offset)};
    offset += fontBytes;
  }
  // The cut comes before cellCount is worked out, so rows past the limit are neither reserved nor
  // required to be in the file.
  if (height > kImportRowLimit) {
    art.problems.push_back(rowLimitProblem(static_cast<std::size_t>(height)));
    height = kImportRowLimit;
  }
  const std::size_t cellCount = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  art.cells.reserve(cellCount * 2);
  if (!(flags & kFlagCompressed)) {
    // Bytes left over after the last cell are ignored.
    if (data.size() - offset < cellCount * 2)
      throw ImportError("the cells from " + at(offset) + " end after " +
                        std::to_string((data.size() - offset) / 2) + " of " +
                        std::to_string(cellCount) + " cells");
    const auto cells = data.subspan(offset, cellCount * 2);
    art.cells.assign(cells.begin(), cells.end());
  } else {
    // The header's size ends this loop, not the end of the data; running out of data earlier is an
    // error.
    while (art.cells.size() < cellCount * 2) {
      if (offset >= data.size())
        throw ImportError("the compressed cells end at " + at(offset) + " after " +
                          std::to_string(art.cells.size() / 2) + " of " +
                          std::to_string(cellCount) + " cells");
      // The top two bits choose the type and the low six hold the count less one. 42h is type 1
      // with 3 cells and needs 4 bytes, one character and three attributes; C4h is type 3 with 5
      // cells and needs 2.
      const uint8_t run = data[offset];
      const int type = run >> 6;
      const std::size_t count = (run & 0x3F) + 1u;
      const std::size_t need = type == 0 ? 2 * count : type == 3 ? 2 : 1 + count;
      if (data.size() - offset - 1 < need)
        throw ImportError("the run at " + at(offset) + " is cut short by the end of the file");
      const uint8_t* p = data.data() + offset + 1;
      // A run may cross from one row into the next. One that reaches past the last cell is clipped
      // here, though its bytes must still be present in full.
      for (std::size_t i = 0; i < count && art.cells.size() < cellCount * 2; ++i) {
        // Type 0 stores full pairs, type 1 shares the character, type 2 shares the attribute and
        // type 3 repeats one pair. Whatever the type, cells are appended as character, then
        // attribute.
        switch (type) {
          case 0:
            art.cells.push_back(p[2 * i]), art.cells.push_back(p[2 * i + 1]);
            break;
          case 1:
            art.cells.push_back(p[0]), art.cells.push_back(p[1 + i]);
            break;
          case 2:
            art.cells.push_back(p[1 + i]), art.cells.push_back(p[0]);
            break;
          default:
            art.cells.push_back(p[0]), art.cells.push_back(p[1]);
            break;
        }
      }
      offset += 1 + need;
    }
  }
  return finishImport(std::move(art), "the XBin header");
}

}  // namespace author
