// What the render tests share: running the screenbook binary, scratch folders, decoding PNG
// files with libpng into RGB pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace render_test {

struct Run {
  int status = -1;  // exit status, 128 + N when signal N ended it
  std::string errors;
};

// Runs screenbook with the words given, standard error captured.
Run runScreenbook(const std::vector<std::string>& words);

using test_support::ScratchDir;

inline void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  test_support::writeBytes(path, bytes);
}
inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  return test_support::readBytes(path);
}

struct Pixels {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row after row
  uint32_t at(unsigned x, unsigned y) const {
    const uint8_t* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
  }
};

// Decodes a PNG file of any colour type to 8-bit RGB; throws std::runtime_error when libpng
// cannot read it.
Pixels decodePng(const std::filesystem::path& path);

// Rows of 80 cells, all 00h/00h, with the given cells at the start of the first row.
std::vector<uint8_t> pageWithCells(const std::vector<std::pair<uint8_t, uint8_t>>& cells,
                                   std::size_t rows = 1);

}  // namespace render_test
