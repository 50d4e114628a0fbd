// The piece names block: what a book made from a pack keeps of each page's source, so that
// `unpack` gives the pieces back under their names with their SAUCE records, and its book file
// packs them into the same book. It lies behind the page facts block (the book then carries
// one, all its entries zero where the pages have no facts), at the very end of the file, and
// the viewer never reads it. All integers little-endian:
//   "SBN1", entry count (u16, = pageCount), then entry after entry:
//     name length (u16), the name (the piece's path within its pack, '/' between folders;
//     empty for a page of no piece, as a generated menu), record length (u16), the record
//     (the source's SAUCE record as it ended the file: EOF byte, comment block and the 128
//     bytes; on a piece's first part only: the parts are told by the facts' chain);
//   then the length of all of that (u32) and "SBN1" again, the file's last 4 bytes, by which
//   a reader finds the block from the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace author {

struct PieceName {
  std::string name;  // empty: none kept
  std::size_t part = 0, parts = 0;
  std::vector<uint8_t> record;  // the SAUCE record's bytes, or none
  bool operator==(const PieceName&) const = default;
};

// The block for `names` (one a page, in order).
std::vector<uint8_t> pieceNamesBlock(std::span<const PieceName> names);

// The names a book keeps, read from the end of `file` (or of its tail: the bytes behind its
// row area); nullopt when it keeps none, or the block does not hold together (every length is
// checked against the bytes there).
std::optional<std::vector<PieceName>> readPieceNames(std::span<const uint8_t> tail);

}  // namespace author
