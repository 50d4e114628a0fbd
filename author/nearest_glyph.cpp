// The nearest code page 437 glyph for a character it has not: box drawing by its shape, blocks
// and sextants by how much of each part of the cell they cover.
#include <array>
#include <cstdint>
#include <optional>

#include "author/cp437.h"

namespace author {

namespace {

// A glyph's ink over a cell of two columns and three rows (top, middle, bottom), 0 to 1.
using Coverage = std::array<float, 6>;  // left then right, top row first

struct Candidate {
  uint8_t code;
  Coverage ink;
};

// The blocks and shades code page 437 has, as they cover the cell.
constexpr Candidate kBlocks[] = {
    {0x20, {0, 0, 0, 0, 0, 0}},
    {0xDB, {1, 1, 1, 1, 1, 1}},
    {0xDF, {1, 1, 0.5f, 0.5f, 0, 0}},  // upper half
    {0xDC, {0, 0, 0.5f, 0.5f, 1, 1}},  // lower half
    {0xDD, {1, 0, 1, 0, 1, 0}},        // left half
    {0xDE, {0, 1, 0, 1, 0, 1}},        // right half
    {0xB0, {0.25f, 0.25f, 0.25f, 0.25f, 0.25f, 0.25f}},
    {0xB1, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
    {0xB2, {0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f}},
};

uint8_t nearestBlock(const Coverage& ink) {
  uint8_t best = 0x20;
  float bestDistance = 1e9f;
  for (const Candidate& candidate : kBlocks) {
    float distance = 0;
    for (std::size_t i = 0; i < ink.size(); ++i) {
      const float d = ink[i] - candidate.ink[i];
      distance += d * d;
    }
    if (distance < bestDistance) best = candidate.code, bestDistance = distance;
  }
  return best;
}

// A sextant's cells, bit 0 the top left, bit 1 the top right, ... bit 5 the bottom right.
Coverage sextant(unsigned mask) {
  Coverage ink{};
  for (std::size_t i = 0; i < ink.size(); ++i) ink[i] = (mask >> i) & 1 ? 1.0f : 0.0f;
  return ink;
}

// A quadrant block's cells (bit 0 upper left, 1 upper right, 2 lower left, 3 lower right), the
// middle row half of each.
Coverage quadrants(unsigned mask) {
  const float ul = mask & 1 ? 1.0f : 0.0f, ur = mask & 2 ? 1.0f : 0.0f;
  const float ll = mask & 4 ? 1.0f : 0.0f, lr = mask & 8 ? 1.0f : 0.0f;
  return {ul, ur, (ul + ll) / 2, (ur + lr) / 2, ll, lr};
}

constexpr uint8_t kHorizontal = 0xC4, kVertical = 0xB3;

std::optional<uint8_t> boxDrawing(char32_t c) {
  // Light and heavy lines by the shape they draw: code page 437 has the light and double ones.
  struct Range {
    char32_t first, last;
    uint8_t code;
  };
  static constexpr Range kRanges[] = {
      {0x2500, 0x2501, kHorizontal},
      {0x2502, 0x2503, kVertical},
      {0x2504, 0x2505, kHorizontal},
      {0x2506, 0x2507, kVertical},
      {0x2508, 0x2509, kHorizontal},
      {0x250A, 0x250B, kVertical},
      {0x250C, 0x250F, 0xDA},
      {0x2510, 0x2513, 0xBF},
      {0x2514, 0x2517, 0xC0},
      {0x2518, 0x251B, 0xD9},
      {0x251C, 0x2523, 0xC3},
      {0x2524, 0x252B, 0xB4},
      {0x252C, 0x2533, 0xC2},
      {0x2534, 0x253B, 0xC1},
      {0x253C, 0x254B, 0xC5},
      {0x254C, 0x254D, kHorizontal},
      {0x254E, 0x254F, kVertical},
      // Rounded corners: the square ones.
      {0x256D, 0x256D, 0xDA},
      {0x256E, 0x256E, 0xBF},
      {0x256F, 0x256F, 0xD9},
      {0x2570, 0x2570, 0xC0},
      {0x2571, 0x2571, '/'},
      {0x2572, 0x2572, '\\'},
      {0x2573, 0x2573, 'X'},
  };
  for (const Range& range : kRanges)
    if (c >= range.first && c <= range.last) return range.code;
  // Half lines (left, up, right, down, then heavy and mixed): the whole line.
  if (c >= 0x2574 && c <= 0x257F) return (c - 0x2574) % 2 == 0 ? kHorizontal : kVertical;
  return std::nullopt;
}

std::optional<uint8_t> block(char32_t c) {
  // Lower eighths: an underline, then the lower half, then the full block.
  if (c >= 0x2581 && c <= 0x2582) return '_';
  if (c >= 0x2583 && c <= 0x2586) return 0xDC;
  if (c == 0x2587 || c == 0x2589 || c == 0x258A) return 0xDB;
  if (c >= 0x258B && c <= 0x258F) return 0xDD;  // left eighths
  if (c == 0x2594) return 0xDF;                 // upper eighth
  if (c == 0x2595) return 0xDE;                 // right eighth
  if (c >= 0x2596 && c <= 0x259F) {
    // Quadrants, in Unicode's order.
    static constexpr unsigned kMasks[] = {4,         8,         1, 1 | 4 | 8, 1 | 8,
                                          1 | 2 | 4, 1 | 2 | 8, 2, 2 | 4,     2 | 4 | 8};
    return nearestBlock(quadrants(kMasks[c - 0x2596]));
  }
  if (c >= 0x1FB00 && c <= 0x1FB3B) {
    // Sextants: every pattern of six cells but the empty, the full and the two halves.
    unsigned mask = static_cast<unsigned>(c - 0x1FB00) + 1;
    if (mask >= 21) ++mask;
    if (mask >= 42) ++mask;
    return nearestBlock(sextant(mask));
  }
  return std::nullopt;
}

std::optional<uint8_t> punctuation(char32_t c) {
  switch (c) {
    case 0x2018:
    case 0x2019:
    case 0x201A:
    case 0x201B:
    case 0x2032:
      return '\'';
    case 0x201C:
    case 0x201D:
    case 0x201E:
    case 0x201F:
    case 0x2033:
      return '"';
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2015:
    case 0x2212:
      return '-';
    case 0x2026:
      return 0xFA;  // the middle dot: three would not fit the cell
    case 0x00A0:
    case 0x2002:
    case 0x2003:
    case 0x2009:
      return ' ';
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<uint8_t> nearestCp437(char32_t c) {
  if (const auto code = boxDrawing(c)) return code;
  if (const auto code = block(c)) return code;
  return punctuation(c);
}

}  // namespace author
