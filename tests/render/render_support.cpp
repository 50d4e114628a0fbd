/*
 * Runs the screenbook binary for the render tests, turns its PNG files into RGB pixels or an
 * exception with libpng's message, and builds 80-column pages of cells to draw.
 */
#include "tests/render/render_support.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

#include "tests/support/command.h"

namespace render_test {

Run runScreenbook(const std::vector<std::string>& words) {
  test_support::CommandRun run = test_support::runScreenbook(words);
  return {run.status, std::move(run.err)};
}

Pixels decodePng(const std::filesystem::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    throw std::runtime_error(path.string() + ": " + image.message);
  }
  // Set between the two reads: begin has filled in the file's own format, and this makes finish
  // convert to three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  Pixels pixels;
  pixels.width = image.width;
  pixels.height = image.height;
  pixels.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error(path.string() + ": " + message);
  }
  return pixels;
}

std::vector<uint8_t> pageWithCells(const std::vector<std::pair<uint8_t, uint8_t>>& cells,
                                   std::size_t rows) {
  std::vector<uint8_t> page(rows * 160, 0);
  // Cells past the last row are dropped; with one row, the 81st is ignored.
  for (std::size_t i = 0; i < cells.size() && 2 * i + 1 < page.size(); ++i) {
    page[2 * i] = cells[i].first;
    page[2 * i + 1] = cells[i].second;
  }
  return page;
}

}  // namespace render_test
