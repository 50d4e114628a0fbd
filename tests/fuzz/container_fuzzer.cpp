// The container reader over any bytes: no read past the buffer, every span it returns inside
// the file, and the render path's page selection agreeing with it.
#include <cstdint>
#include <cstdlib>

#include "author/book.h"
#include "author/render.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const auto file = fuzz::shapeAsBook({data, size});
  const author::Container book = author::readContainer(file);
  const uint8_t* begin = file.data();
  const uint8_t* end = file.data() + file.size();
  auto inside = [&](std::span<const uint8_t> span) {
    return span.empty() || (span.data() >= begin && span.data() + span.size() <= end);
  };
  if (!inside(book.program) || !inside(book.rowArea)) std::abort();
  for (int page = 0; page <= author::kMaxPages + 1; ++page) {
    const auto rows = book.pageBytes(page);
    if (!inside(rows)) std::abort();
    try {
      const auto selected = author::bookPageRows(book, static_cast<unsigned>(page));
      // A page the renderer accepts is whole rows, all in the file, as the table gives them.
      if (!inside(selected) || selected.size() % author::kRowBytes != 0 ||
          static_cast<long>(selected.size() / author::kRowBytes) != book.pageRows(page)) {
        std::abort();
      }
    } catch (const author::RenderError&) {
    }
  }
  return 0;
}
