// A pack's inventory: every file of a folder or archive of art, with what it is (format, size,
// SAUCE record, rows) and what becomes of it in the book pack makes (a page, and where; the
// menu's heading; or why not). Taken even when some pieces would need --force: those are
// judged as they are and placed as --force would place them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "author/art.h"
#include "author/book_source.h"
#include "author/collection.h"
#include "author/pack.h"

namespace author {

struct InventoryItem {
  PackFile file;
  std::optional<Format> format;  // as read (none for a file skipped unread)
  std::optional<Sauce> sauce;
  int width = 0;         // the source's columns
  std::size_t rows = 0;  // the source's rows
  // What stops pack unless --force (or --crop), each saying what --force does about it.
  std::vector<std::string> needsForce;
  // What stops it whatever the options: it is no page.
  std::vector<std::string> errors;
  // Where pack puts it (pageCount 0: nowhere).
  PackedBook::Placement placed;

  // "page 3", "pages 3-4 of volume 2", "page 3 (with --force)", "heads the menu",
  // "skipped: not art ...", "not a page: ...".
  std::string verdict() const;
};

struct Inventory {
  std::string kind;                      // "folder", or the archive's format as libarchive names it
  std::uint64_t bytes = 0;               // the archive's size; for a folder, its files' together
  std::vector<InventoryItem> items;      // every file, in the pack's order
  std::vector<std::string> volumeNames;  // the book's file names, one a volume
  std::size_t pieces() const;
  std::size_t skipped() const;
};

// The inventory of a folder or an archive `input` (openInput's), read as `options` say
// (format, encoding, --crop and --ice; --force only changes what the verdicts say).
Inventory takeInventory(Input& input, const SourceOptions& options);

}  // namespace author
