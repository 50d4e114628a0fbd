// Shaping fuzz input for the readers that look at fixed offsets: the bytes become a book
// whose program region is an MZ header followed by zeros, so that mutations land in the page
// table and rows rather than in 12000 bytes of program.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "author/book.h"

namespace fuzz {

// First input byte, bit 0 set: the rest taken as a whole file. Otherwise: "MZ", zeros to
// offset 12000, then the rest from the table on.
inline std::vector<uint8_t> shapeAsBook(std::span<const uint8_t> data) {
  if (data.empty()) return {};
  const auto rest = data.subspan(1);
  if (data[0] & 1) return {rest.begin(), rest.end()};
  std::vector<uint8_t> book(author::kPageTableOffset, 0);
  book[0] = 'M';
  book[1] = 'Z';
  book.insert(book.end(), rest.begin(), rest.end());
  return book;
}

}  // namespace fuzz
