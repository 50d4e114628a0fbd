// One of the readers of PCBoard, Avatar, Artworx, iCE Draw and TundraDraw over any bytes (the
// build makes one program a format, naming it in SCREENBOOK_FUZZ_FORMAT): cells in whole rows
// of their width, fitted to 80 columns, or an ImportError.
#include <cstdint>
#include <cstdlib>

#include "author/art.h"
#include "author/book.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const author::Format format = *author::formatFromName(SCREENBOOK_FUZZ_FORMAT);
  try {
    const author::Art art = author::importSource(format, {data, size});
    if (art.width <= 0 || art.cells.size() % (2 * static_cast<std::size_t>(art.width)) != 0) {
      std::abort();
    }
    if (art.rows() > static_cast<std::size_t>(author::kImportRowLimit)) std::abort();
    if (author::fitToColumns(art).size() != art.rows() * author::kRowBytes) std::abort();
  } catch (const author::ImportError&) {
  }
  return 0;
}
