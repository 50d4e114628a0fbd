// Art packs: every art file of a folder or of an archive (zip, lha/lzh, rar, 7z, tar) as the
// pages of one book, in name order, with a generated menu. Archives are read in memory with
// libarchive, never unpacked to disk.
//
// A member is a page when it is art: its name ends in one of the importers' extensions, or it
// carries a SAUCE record. Executables (MZ header, .EXE .COM .BAT) are never read as pages,
// archives inside the pack are not opened, and anything else is skipped; each skipped file is
// named. FILE_ID.DIZ, or without one the pack's .NFO, is shown at the top of the menu instead
// of being a page of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "author/pack.h"

namespace author {

// One file of a pack as found, and what became of it.
struct PackFile {
  std::string name;         // within the pack, '/' between folders
  std::string display;      // as messages name it: "PACK.ZIP:NAME", "DIR/NAME"
  std::uint64_t bytes = 0;  // its size, as far as the folder or archive tells it
  enum class Role { Piece, About, Skipped };
  Role role = Role::Skipped;
  std::string why;        // Skipped: why
  std::size_t piece = 0;  // Piece: its index in book.pages
};

struct Collection {
  BookFile book;                     // pages in name order, the pack's name, its DIZ or NFO
  std::vector<std::string> skipped;  // "NAME (why)", one a file left out
  std::vector<PackFile> files;       // every file, in name order
  std::string kind = "folder";       // "folder", or the archive's format ("ZIP 2.0 ...")
  // The archives inside an archive (not opened as part of it): each member's name in the
  // pack and its bytes, for a reader that takes them as packs of their own.
  std::vector<std::pair<std::string, std::vector<uint8_t>>> archives;
};

// The largest archive the command reads: 1 GiB (a pack of 43 pieces at the art-file limit
// would not reach half of it).
inline constexpr std::uint64_t kMaxArchiveBytes = std::uint64_t{1} << 30;

// True when the name ends in an extension the importers read (.ans .bin .xb .txt ...).
bool isArtName(std::string_view name);

// The format of a file that is art by its SAUCE record only (its name does not tell): the
// record's data and file type (character ANSI or ASCII, binary text, XBin); nullopt when the
// bytes end in no record or in one of something else.
std::optional<Format> formatFromSauce(std::span<const uint8_t> bytes);

// The most bytes an archive's members may unpack to, all told, the members skipped on the way
// to the next one included where that means unpacking them (tar.gz, tar.xz, 7-Zip): a member
// that would pass it is left out with every member after it, not unpacked.
inline constexpr std::uint64_t kMaxArchiveUnpackedBytes = kMaxArchiveBytes;
// The most bytes of pieces held from one archive: many times what a book can show.
inline constexpr std::uint64_t kMaxArchiveHeldBytes = std::uint64_t{256} << 20;

// True when the name ends as an archive's does (.zip .lzh .lha .rar .7z .arj .tar .gz ...).
bool isArchiveName(std::string_view name);

// True when the bytes bear the signs of an archive of a kind the collection reads (a program's
// never do); isArchive opens it to be sure.
bool hasArchiveSignature(std::span<const uint8_t> bytes);

// True when the bytes are an archive of a kind the collection reads (an executable never is, not
// even a self-extracting archive). Without libarchive, bytes that surely are an archive (a zip's
// header, RAR, 7-Zip, LHA, gzip, bzip2, xz, ustar) throw FileError ("cannot read archives:
// ..."), and others are none.
bool isArchive(std::span<const uint8_t> bytes);

// Every art file under `folder` (subfolders too). Throws FileError.
Collection readFolder(const std::filesystem::path& folder);

// Every art file in the archive `bytes`; `name` (the archive's path) names it in messages and
// in the menu, and members are named "NAME:MEMBER". Throws FileError for bytes that are no
// archive or are damaged.
Collection readArchive(std::span<const uint8_t> bytes, const std::filesystem::path& name);

}  // namespace author
