// The .page markup over any bytes: whole rows of 80 cells, no more rows than the importers
// build, or an ImportError that says what is wrong.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "author/art.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  try {
    const author::Art art = author::importMarkup({data, size});
    if (art.width != 80 || art.cells.size() % (2 * 80) != 0) std::abort();
    if (art.rows() > static_cast<std::size_t>(author::kImportRowLimit)) std::abort();
    for (const author::Problem& problem : art.problems) {
      if (problem.text.empty()) std::abort();
    }
  } catch (const author::ImportError& error) {
    if (std::string(error.what()).empty()) std::abort();
  }
  return 0;
}
