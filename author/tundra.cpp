// TundraDraw TND: 18h "TUNDRA24", then 80 columns of characters drawn with 24-bit colours.
// Records: 01h and two 32-bit big-endian numbers (row, column) move the pen; 02h c, 04h c and
// 06h c draw c after a new foreground, background, or both (each 4 bytes, 00h R G B); any
// other byte is a character.
#include <string>

#include "author/art.h"
#include "author/canvas.h"

namespace author {

namespace {

constexpr std::size_t kHeaderBytes = 9;
constexpr uint8_t kPosition = 0x01, kForeground = 0x02, kBackground = 0x04, kBoth = 0x06;

uint32_t bigEndian(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

textmode::Rgb colourAt(std::span<const uint8_t> b, std::size_t at) {
  return {b[at + 1], b[at + 2], b[at + 3]};
}

int clampedRow(uint32_t value) {
  return value > static_cast<uint32_t>(kImportRowLimit) ? kImportRowLimit : static_cast<int>(value);
}

}  // namespace

Art importTundraDraw(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = splitSauce(file, options);
  const auto data = split.content;
  if (data.size() < kHeaderBytes || data[0] != 0x18 ||
      !std::equal(data.begin() + 1, data.begin() + kHeaderBytes, "TUNDRA24"))
    throw ImportError("no TundraDraw header (18h \"TUNDRA24\") at the start");
  Canvas canvas(80);
  // The pen's colours are always RGB; the attribute holds the nearest of the 16 until
  // fitPalette gives the page its own.
  canvas.pen = {textmode::vgaColour(7), textmode::vgaColour(0), 3};
  for (std::size_t at = kHeaderBytes; at < data.size();) {
    const uint8_t code = data[at];
    const std::size_t left = data.size() - at;
    std::size_t length = 1;
    if (code == kPosition) length = 9;
    if (code == kForeground || code == kBackground) length = 6;
    if (code == kBoth) length = 10;
    if (left < length)
      throw ImportError("the record at " + byteAt(at) + " is cut short by the end of the file");
    if (code == kPosition) {
      canvas.cursorToRow(clampedRow(bigEndian(data, at + 1)));
      canvas.cursorToColumn(static_cast<int>(std::min<uint32_t>(bigEndian(data, at + 5), 79)));
      at += length;
      continue;
    }
    uint8_t character = code;
    if (length > 1) {
      character = data[at + 1];
      if (code == kForeground || code == kBoth) canvas.pen.foreground = colourAt(data, at + 2);
      if (code == kBackground || code == kBoth)
        canvas.pen.background = colourAt(data, at + (code == kBoth ? 6 : 2));
    }
    const int foreground = textmode::nearestVgaColour(canvas.pen.foreground);
    const int background = textmode::nearestVgaColour(canvas.pen.background) & 7;
    canvas.print(character, static_cast<uint8_t>(foreground | background << 4));
    at += length;
  }
  Art art = canvas.finish(Format::TundraDraw, split.sauce);
  fitPalette(art, canvas.takeColours(), vgaColours(),
             options.ownColours ? ColourFit::Own : ColourFit::Nearest);
  return finishImport(std::move(art), "");
}

}  // namespace author
