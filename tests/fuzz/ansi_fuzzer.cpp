// The ANSI reader over any bytes: cells in whole rows of its width, fitted to 80 columns.
#include <cstdint>
#include <cstdlib>

#include "author/art.h"
#include "author/book.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  try {
    const author::Art art = author::importAnsi({data, size});
    if (art.width <= 0 || art.cells.size() % (2 * static_cast<std::size_t>(art.width)) != 0) {
      std::abort();
    }
    if (author::fitToColumns(art).size() != art.rows() * author::kRowBytes) std::abort();
  } catch (const author::ImportError&) {
  }
  return 0;
}
