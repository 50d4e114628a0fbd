/*
 * Writes and reads a self-delimiting block of names and records at the end of a file. The writer
 * closes the block with its length and a second magic; the reader starts from those last 8 bytes,
 * steps back to the first magic and walks the entries forward. Any mismatch gives nullopt, never a
 * partial list. `part` and `parts` are not stored, so they read back as 0.
 */
#include "author/piece_names.h"

#include <algorithm>

namespace author {

namespace {

constexpr uint8_t kMagic[4] = {'S', 'B', 'N', '1'};

// Low byte first; bits above the 16th are dropped, so lengths are limited before they come here.
void putU16(std::vector<uint8_t>& out, std::size_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

std::vector<uint8_t> pieceNamesBlock(std::span<const PieceName> names) {
  std::vector<uint8_t> out(std::begin(kMagic), std::end(kMagic));
  putU16(out, names.size());
  for (const PieceName& n : names) {
    // A longer name is cut at 65535 bytes, whereas an oversized record is dropped whole.
    const std::size_t nameBytes = std::min<std::size_t>(n.name.size(), 0xFFFF);
    putU16(out, nameBytes);
    out.insert(out.end(), n.name.begin(), n.name.begin() + static_cast<long>(nameBytes));
    // A record longer than the field can say is not kept (SAUCE's own limit is 255 comment
    // lines, 16 KiB).
    const std::size_t recordBytes = n.record.size() <= 0xFFFF ? n.record.size() : 0;
    putU16(out, recordBytes);
    out.insert(out.end(), n.record.begin(), n.record.begin() + static_cast<long>(recordBytes));
  }
  // Taken before the trailer is added, so it counts the first magic and the entry count but not
  // the last 8 bytes. One entry named "A" without a record gives 6 + 2 + 1 + 2 = 11.
  const std::size_t length = out.size();
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(length >> (8 * i)));
  out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
  return out;
}

std::optional<std::vector<PieceName>> readPieceNames(std::span<const uint8_t> tail) {
  // 14 bytes is a block without entries, and the least that keeps the subtractions below from
  // wrapping.
  if (tail.size() < 8 + 6 || !std::equal(std::begin(kMagic), std::end(kMagic), tail.end() - 4))
    return std::nullopt;
  const auto at = tail.end() - 8;
  const std::size_t length =
      static_cast<std::size_t>(at[0]) | static_cast<std::size_t>(at[1]) << 8 |
      static_cast<std::size_t>(at[2]) << 16 | static_cast<std::size_t>(at[3]) << 24;
  if (length < 6 || length > tail.size() - 8) return std::nullopt;
  const auto block = tail.subspan(tail.size() - 8 - length, length);
  if (!std::equal(std::begin(kMagic), std::end(kMagic), block.begin())) return std::nullopt;
  std::size_t pos = 4;
  // Moves `pos` only on success, and checks the bounds before it reads.
  auto u16 = [&](std::size_t& value) {
    if (pos + 2 > block.size()) return false;
    value = static_cast<std::size_t>(block[pos]) | static_cast<std::size_t>(block[pos + 1]) << 8;
    pos += 2;
    return true;
  };
  std::size_t count = 0;
  if (!u16(count)) return std::nullopt;
  std::vector<PieceName> names;
  // Nothing is reserved from `count`, so a false one costs no memory: the loop stops at the first
  // entry that does not fit.
  for (std::size_t i = 0; i < count; ++i) {
    PieceName n;
    std::size_t bytes = 0;
    if (!u16(bytes) || pos + bytes > block.size()) return std::nullopt;
    n.name.assign(block.begin() + static_cast<long>(pos),
                  block.begin() + static_cast<long>(pos + bytes));
    pos += bytes;
    if (!u16(bytes) || pos + bytes > block.size()) return std::nullopt;
    n.record.assign(block.begin() + static_cast<long>(pos),
                    block.begin() + static_cast<long>(pos + bytes));
    pos += bytes;
    names.push_back(std::move(n));
  }
  // Bytes left over mean that count and length disagree.
  if (pos != block.size()) return std::nullopt;
  return names;
}

}  // namespace author
