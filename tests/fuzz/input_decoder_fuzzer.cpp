// The terminal input decoder over any bytes: the same events whether the bytes come at once
// or in pieces (the first byte sets the pieces' size), and mouse reports inside the screen's
// coordinates' range.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "machine/terminal/input_decoder.h"

using machine::terminal::InputDecoder;
using machine::terminal::InputEvent;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + data[0] % 16;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  const std::size_t count = size - 1;

  InputDecoder whole;
  std::vector<InputEvent> atOnce;
  whole.feed(bytes, count, atOnce);
  whole.flush(atOnce);

  InputDecoder pieces;
  std::vector<InputEvent> inPieces;
  for (std::size_t at = 0; at < count; at += piece) {
    pieces.feed(bytes + at, count - at < piece ? count - at : piece, inPieces);
  }
  pieces.flush(inPieces);

  if (atOnce != inPieces) std::abort();
  if (whole.escapePending() || pieces.escapePending()) std::abort();
  for (const InputEvent& event : atOnce) {
    if (event.kind == InputEvent::Kind::kMouse && (event.column < 0 || event.row < 0)) {
      std::abort();
    }
  }
  return 0;
}
