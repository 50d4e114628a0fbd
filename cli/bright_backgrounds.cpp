/*
 * Swaps the viewer in a finished book's program region for the one that shows bit 7 as a bright
 * background, leaving the bytes from the page table on as they were.
 */
#include "cli/bright_backgrounds.h"

#include <algorithm>

#include "author/book.h"
#include "author/viewer_image.h"

namespace cli {

namespace {

// The program region holds `image` followed by zeros.
bool carries(std::span<const uint8_t> book, std::span<const uint8_t> image) {
  // A book that ends before the page table is ruled out here, so the iterators below stay inside
  // it.
  if (book.size() < author::kPageTableOffset || image.empty() ||
      image.size() > author::kPageTableOffset)
    return false;
  return std::equal(image.begin(), image.end(), book.begin()) &&
         std::all_of(book.begin() + static_cast<std::ptrdiff_t>(image.size()),
                     book.begin() + static_cast<std::ptrdiff_t>(author::kPageTableOffset),
                     [](uint8_t b) { return b == 0; });
}

}  // namespace

std::variant<std::vector<uint8_t>, std::string> withBrightBackgrounds(
    std::span<const uint8_t> book) {
  std::vector<uint8_t> bytes(book.begin(), book.end());
  if (author::hasBrightBackgrounds(book)) return bytes;
  if (!carries(book, author::viewerProgramImage(false)))
    return std::string(
        "--ice: the book carries a program of its own, which decides what bit 7 "
        "of its pages shows");
  const auto bright = author::viewerProgramImage(true);
  // Clearing the whole region first leaves zeros behind the new image, whichever image is longer,
  // which is the layout carries() tests for.
  std::fill(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(author::kPageTableOffset),
            uint8_t{0});
  std::copy(bright.begin(), bright.end(), bytes.begin());
  return bytes;
}

}  // namespace cli
