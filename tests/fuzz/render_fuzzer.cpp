// `screenbook render` between reading and writing: a book page or a page source of any
// format, drawn and encoded; the PNG it gives decodes to the size the rows call for.
#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "author/render.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr std::string_view kNames[] = {"page.bin",  "page.ans", "page.xb",  "page.txt",
                                       "page.page", "book.exe", "page.raw", "page.nfo"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // Byte 0: options, page and file name; the rest as in the container fuzzer.
  const uint8_t control = data[0];
  const author::RenderOptions options{.nineDotCells = (control & 0x02) != 0,
                                      .brightBackgrounds = (control & 0x04) != 0};
  const unsigned page = 1 + ((control >> 3) & 3);
  const std::string_view name = kNames[(control >> 5) & 7];
  const auto file = fuzz::shapeAsBook({data + 1, size - 1});
  std::vector<std::string> notes;
  std::vector<uint8_t> png;
  try {
    png = author::renderFileToPng(name, file, page, options, notes);
  } catch (const author::RenderError&) {
    return 0;
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) std::abort();
  const unsigned width = options.nineDotCells ? 720 : 640;
  if (image.width != width || image.height == 0 || image.height % 16 != 0) std::abort();
  png_image_free(&image);
  return 0;
}
