// The PSF font reader over any bytes: a font or a RenderError, nothing else.
#include <cstdint>
#include <cstdlib>

#include "author/render.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  try {
    const author::Font font = author::parsePsfFont({data, size});
    for (uint8_t line : font.glyphs[0]) {
      if (line != 0) std::abort();  // code 00h is always blank
    }
  } catch (const author::RenderError&) {
  }
  return 0;
}
