/*
 * Takes every file of a folder or archive through trial preparation and then packs the whole book
 * once, to learn where each piece lands. Each piece is prepared without force first and with it
 * only if that fails, which sorts its complaints into needsForce or errors. The placements are
 * copied back to the items by the piece's index in the book. verdict() turns these fields into one
 * line, so it gives a page only once takeInventory has filled in the placements.
 */
#include "author/inventory.h"

#include <algorithm>

#include "author/file_io.h"

namespace author {

// Counts by role alone: a piece that proved to be no page, or found no room, is still counted here
// and not in skipped().
std::size_t Inventory::pieces() const {
  return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const auto& i) {
    return i.file.role == PackFile::Role::Piece;
  }));
}

std::size_t Inventory::skipped() const {
  return static_cast<std::size_t>(std::count_if(items.begin(), items.end(), [](const auto& i) {
    return i.file.role == PackFile::Role::Skipped;
  }));
}

std::string InventoryItem::verdict() const {
  auto joined = [](const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& line : lines) out += (out.empty() ? "" : "; ") + line;
    return out;
  };
  // The role decides before anything else, since skipped files and the menu's heading have no
  // placement to speak of.
  switch (file.role) {
    case PackFile::Role::Skipped:
      return "skipped: " + file.why;
    case PackFile::Role::About:
      return "heads the menu";
    case PackFile::Role::Piece:
      break;
  }
  // Errors must be asked before pageCount: a piece that is no page may have no placement either
  // and would otherwise be said to lack room.
  if (!errors.empty()) return "not a page: " + joined(errors);
  if (placed.pageCount == 0) return "left out: the book has no room for it";
  // The last page is counted in: first page 3 with 2 pages gives 3 + 2 - 1, "pages 3-4".
  std::string out = placed.pageCount == 1
                        ? "page " + std::to_string(placed.firstPage)
                        : "pages " + std::to_string(placed.firstPage) + "-" +
                              std::to_string(placed.firstPage + placed.pageCount - 1);
  if (placed.volume > 1) out += " of volume " + std::to_string(placed.volume);
  if (!needsForce.empty()) out += " with --force (" + joined(needsForce) + ")";
  return out;
}

Inventory takeInventory(Input& input, const SourceOptions& options) {
  Inventory inventory;
  Collection collection;
  if (input.kind == SourceKind::Folder) {
    collection = readFolder(input.path);
  } else {
    const auto bytes = input.all();
    // An archive counts with its own size; a folder starts at 0 and adds up its files in the loop
    // below, skipped ones too.
    inventory.bytes = bytes.size();
    collection = readArchive(bytes, input.path);
  }
  inventory.kind = collection.kind;
  // Options given by the user override what the collection set, for the book's pages only; the
  // about page keeps its own format and encoding.
  for (PageSource& page : collection.book.pages) {
    if (options.format != Format::Automatic) page.format = options.format;
    if (options.encoding != Encoding::Automatic) page.import.encoding = options.encoding;
  }

  // Two copies that differ in `force` alone, so whatever the caller set there does not change the
  // judgement.
  PackOptions strict = options.pack;
  strict.force = false;
  PackOptions forced = options.pack;
  forced.force = true;
  for (const PackFile& file : collection.files) {
    InventoryItem item;
    item.file = file;
    if (input.kind == SourceKind::Folder) inventory.bytes += file.bytes;
    // file.piece is an index into book.pages and is used for the Piece role alone. A file with no
    // source is listed with its role and nothing more.
    const PageSource* source =
        file.role == PackFile::Role::Piece ? &collection.book.pages[file.piece]
        : file.role == PackFile::Role::About && collection.book.about ? &*collection.book.about
                                                                      : nullptr;
    if (source) {
      std::vector<uint8_t> bytes;
      // Caught for each file, so one that cannot be read gets an error of its own and the rest are
      // still judged.
      try {
        bytes = source->content ? *source->content : readFile(source->path);
      } catch (const FileError& error) {
        item.errors.push_back(error.what());
      }
      if (item.errors.empty()) {
        // Judged as pack judges it, then as --force would let it through.
        std::vector<std::string> warnings;
        std::optional<PreparedPage> page;
        try {
          page = preparePage(bytes, *source, strict, warnings);
        } catch (const PackError& error) {
          item.needsForce = error.messages();
          try {
            page = preparePage(bytes, *source, forced, warnings);
          } catch (const PackError& fatal) {
            // Force did not help, so the complaints move from needsForce to errors; a piece has
            // one or the other, not both.
            item.errors = fatal.messages();
            item.needsForce.clear();
          }
        }
        if (file.role == PackFile::Role::About) {
          item.needsForce.clear();  // the menu shows what it can of it, never a reason to stop
          item.errors.clear();
        }
        if (page) {
          item.format = page->format;
          item.sauce = page->sauce;
          item.width = page->sourceWidth;
          item.rows = page->sourceRows;
        } else {
          // Not prepared even with force, yet the format and SAUCE record are still told. If
          // nothing reveals the format this holds Automatic, not an empty optional.
          item.format = source->format == Format::Automatic ? detectFormat(source->path, bytes)
                                                            : source->format;
          item.sauce = splitSauce(bytes).sauce;
        }
      }
    }
    inventory.items.push_back(std::move(item));
  }

  // Where each piece goes, as pack (with --force where some piece needs it) places it.
  if (!collection.book.pages.empty()) {
    // Packed with force so that pieces listed under needsForce get their pages too. A piece
    // without a placement keeps pageCount 0, which verdict() reads as left out.
    const PackedBook packed = packBook(collection.book, {}, forced);
    inventory.volumeNames = packed.volumeNames;
    for (const auto& placed : packed.placements)
      for (auto& item : inventory.items)
        if (item.file.role == PackFile::Role::Piece && item.file.piece == placed.source)
          item.placed = placed;
  }
  return inventory;
}

}  // namespace author
