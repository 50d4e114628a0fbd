#include "author/collection.h"

#include <archive.h>
#include <archive_entry.h>
#include <locale.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>

#include "author/archive_library.h"
#include "author/art.h"
#include "author/file_io.h"

namespace author {

namespace {

// Names compared as DOS does, case aside.
std::string lower(std::string_view text) {
  std::string out;
  std::transform(text.begin(), text.end(), std::back_inserter(out),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string baseName(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The folders of a name within the pack, with the last '/': "a/b/" of "a/b/c.ans", "" of "c.ans".
std::string folderOf(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? "" : path.substr(0, slash + 1));
}

}  // namespace

bool isArchiveName(std::string_view name) {
  const std::string n = lower(name);
  static constexpr std::string_view kEndings[] = {".zip", ".lzh", ".lha", ".rar", ".7z",
                                                  ".arj", ".arc", ".zoo", ".tar", ".tgz",
                                                  ".gz",  ".bz2", ".xz",  ".cab", ".lzma"};
  for (const std::string_view ending : kEndings)
    if (n.ends_with(ending)) return true;
  return false;
}

namespace {

bool isExecutableName(std::string_view name) {
  const std::string n = lower(name);
  return n.ends_with(".exe") || n.ends_with(".com") || n.ends_with(".bat");
}

// Why a member of a pack is left unread, by its name alone: another system's file attributes,
// an executable. Empty when it is to be read (an archive inside is read, to be named and
// offered as a pack of its own, within the archive's budgets).
std::string whyNotReadByName(const std::string& name) {
  const std::string base = baseName(name);
  if (base.starts_with("._") || name.starts_with("__MACOSX/"))
    return "another system's file attributes, not art";
  if (isExecutableName(base)) return "an executable, never read as a page";
  return {};
}

bool hasSauce(std::span<const uint8_t> tail) {
  static constexpr uint8_t kId[5] = {'S', 'A', 'U', 'C', 'E'};
  return tail.size() >= 128 && std::equal(kId, kId + 5, tail.end() - 128);
}

// Name order: case aside first (art packs mix FILE.ANS and file.ans), then byte for byte.
bool nameBefore(const std::string& a, const std::string& b) {
  const std::string la = lower(a), lb = lower(b);
  return la != lb ? la < lb : a < b;
}

// One file of the pack as found, before it is judged.
struct Found {
  std::string name;                             // relative to the pack, '/' between folders
  std::string display;                          // for messages and PageSource::path
  std::optional<std::vector<uint8_t>> content;  // archives: the member's bytes
  std::vector<uint8_t> head, tail;              // folders: the first 2 and last 128 bytes
  std::string unreadable;                       // why it could not be read, if it could not
  std::uint64_t size = 0;                       // its bytes, as far as they are known
};

Collection judge(std::vector<Found> files, std::string title) {
  std::sort(files.begin(), files.end(),
            [](const Found& a, const Found& b) { return nameBefore(a.name, b.name); });
  Collection out;
  out.book.title = std::move(title);
  // The pack's top: the folder every file lies in (an archive often holds one folder with
  // everything in it). Other systems' attribute files do not count.
  auto junk = [](const Found& file) {
    return baseName(file.name).starts_with("._") || file.name.starts_with("__MACOSX/");
  };
  std::optional<std::string> top;
  for (const Found& file : files) {
    if (junk(file)) continue;
    const std::string folder = folderOf(file.name);
    if (!top) {
      top = folder;
      continue;
    }
    // The longest run of whole folders both begin with.
    std::size_t common = 0;
    for (std::size_t i = 0; i < std::min(top->size(), folder.size()) && (*top)[i] == folder[i]; ++i)
      if ((*top)[i] == '/') common = i + 1;
    top = top->substr(0, common);
  }
  if (!top) top = "";
  // FILE_ID.DIZ or, without one, the first .NFO at the pack's top goes on top of the menu; one
  // in a subfolder is that folder's, a page of its own.
  std::optional<std::size_t> about;
  for (std::size_t i = 0; i < files.size() && !about; ++i)
    if (files[i].unreadable.empty() && folderOf(files[i].name) == *top &&
        lower(baseName(files[i].name)) == "file_id.diz")
      about = i;
  for (std::size_t i = 0; i < files.size() && !about; ++i)
    if (files[i].unreadable.empty() && folderOf(files[i].name) == *top &&
        lower(files[i].name).ends_with(".nfo"))
      about = i;

  for (std::size_t i = 0; i < files.size(); ++i) {
    Found& file = files[i];
    const std::span<const uint8_t> head =
        file.content ? std::span<const uint8_t>(*file.content)
                           .first(std::min<std::size_t>(2, file.content->size()))
                     : std::span<const uint8_t>(file.head);
    const std::span<const uint8_t> tail = file.content ? std::span<const uint8_t>(*file.content)
                                                       : std::span<const uint8_t>(file.tail);
    const std::string base = baseName(file.name);
    std::string why;
    std::optional<Format> format;
    if (file.unreadable.empty() && !isArtName(base) && hasSauce(tail)) {
      format = formatFromSauce(tail);
      if (!format) why = "its SAUCE record names no text-mode format screenbook reads";
    }
    if (!why.empty()) {
    } else if (!file.unreadable.empty())
      why = file.unreadable;
    else if (base.starts_with("._") || file.name.starts_with("__MACOSX/"))
      why = "another system's file attributes, not art";
    else if (isExecutableName(base) || startsAsAProgram(head))
      why = "an executable, never read as a page";
    else if (file.content && isArchive(*file.content))
      why = "an archive inside the pack, not opened";
    else if (!isArtName(base) && !hasSauce(tail))
      why = "not art: no art file's extension and no SAUCE record";
    else if (file.content ? file.content->empty() : file.head.empty())
      why = "empty";
    PackFile found{file.name, file.display, file.size, PackFile::Role::Skipped, why, 0};
    if (!why.empty()) {
      out.skipped.push_back(file.display + " (" + why + ")");
      out.files.push_back(std::move(found));
      if (file.content && why == "an archive inside the pack, not opened")
        out.archives.emplace_back(file.name, std::move(*file.content));
      continue;
    }
    PageSource source;
    source.path = file.display;
    source.origin = file.display;
    source.name = file.name;
    const std::string folder = folderOf(file.name);
    source.group = folder.substr(top->size());
    if (!source.group.empty()) source.group.pop_back();  // "art/" as "art"
    source.content = std::move(file.content);
    if (format) source.format = *format;
    if (about && *about == i) {
      found.role = PackFile::Role::About;
      out.book.about = std::move(source);
    } else {
      found.role = PackFile::Role::Piece;
      found.piece = out.book.pages.size();
      out.book.pages.push_back(std::move(source));
    }
    out.files.push_back(std::move(found));
  }
  return out;
}

uint32_t littleEndian32(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A raw LZMA stream has no magic number, only a 13-byte header: its first byte packs three
// small parameters (at most 224), then the dictionary size follows, little-endian, which the
// compressors write as a power of two from 4 KiB to 128 MiB, or a multiple of 1 MiB from 3 to
// 63 MiB when memory was short. libarchive takes a stream by those two fields (looking 14 bytes
// ahead); so does this test, loosely.
bool mayBeLzma(std::span<const uint8_t> bytes) {
  if (bytes.size() < 14 || bytes[0] > 224) return false;
  const uint32_t dictionary = littleEndian32(bytes, 1);
  const bool powerOfTwo =
      dictionary >= (1u << 12) && dictionary <= (1u << 27) && (dictionary & (dictionary - 1)) == 0;
  const bool wholeMegabytes =
      dictionary >= (3u << 20) && dictionary <= (63u << 20) && (dictionary & ((1u << 20) - 1)) == 0;
  return powerOfTwo || wholeMegabytes;
}

// A tar header block: 512 bytes whose checksum field (8 bytes at 148, octal) holds the sum of
// the block's bytes with that field counted as spaces; old tars summed signed bytes, and
// libarchive accepts either sum. A first block of zeros is an empty archive, no member.
bool mayBeTar(std::span<const uint8_t> bytes) {
  if (bytes.size() < 512) return false;
  const auto block = bytes.first(512);
  if (std::string_view(reinterpret_cast<const char*>(block.data()) + 257, 5) == "ustar")
    return true;
  if (std::all_of(block.begin(), block.end(), [](uint8_t b) { return b == 0; })) return false;
  const auto field = block.subspan(148, 8);
  // A number in the binary form (high bit set) is not a checksum any tar writes; let
  // libarchive judge it.
  if (field[0] & 0x80) return true;
  std::size_t at = 0;
  while (at < field.size() && (field[at] == ' ' || field[at] == '\t')) ++at;
  long stored = 0;
  for (; at < field.size() && field[at] >= '0' && field[at] <= '7'; ++at)
    stored = stored * 8 + (field[at] - '0');
  long unsignedSum = 8 * ' ', signedSum = 8 * ' ';
  for (std::size_t i = 0; i < block.size(); ++i) {
    if (i >= 148 && i < 156) continue;
    unsignedSum += block[i];
    signedSum += static_cast<int8_t>(block[i]);
  }
  return stored == unsignedSum || stored == signedSum;
}

// Whether the bytes could be an archive of a kind openArchive reads, by the same signs
// libarchive's readers bid on, each taken a little more loosely than libarchive does: false
// means no reader would take them, so libarchive (and the libraries it loads) need not be
// opened to tell. Art files, books and plain text are told here in a few microseconds.
bool mayBeArchive(std::span<const uint8_t> bytes) {
  // The compression filters, by their magic numbers: gzip, compress, bzip2, xz; raw LZMA.
  if (hasSignature(bytes, "\x1f\x8b") || hasSignature(bytes, "\x1f\x9d") ||
      hasSignature(bytes, "BZh") || hasSignature(bytes, std::string_view("\xfd\x37zXZ\0", 6)) ||
      mayBeLzma(bytes))
    return true;
  // zip by a header at the start (local file, central directory, empty or spanned archive)...
  if (hasSignature(bytes, "PK")) return true;
  // ... or by its end-of-central-directory record, which libarchive looks for in the last
  // 16 KiB, whatever is in front (here: within the largest comment the record can carry).
  static constexpr std::string_view kEndOfDirectory("PK\5\6", 4);
  const std::size_t tail = std::min<std::size_t>(bytes.size(), 22 + 65535 + 4);
  const auto end = bytes.last(tail);
  if (std::search(end.begin(), end.end(), kEndOfDirectory.begin(), kEndOfDirectory.end(),
                  [](uint8_t b, char c) { return b == static_cast<uint8_t>(c); }) != end.end())
    return true;
  // RAR (1.5 to 4 and 5 share the first six bytes of their signatures), 7-Zip.
  if (hasSignature(bytes, "Rar!\x1a\x07") || hasSignature(bytes, "7z\xbc\xaf\x27\x1c")) return true;
  // An ELF program: the RAR and 7-Zip readers search it for a self-extractor's archive.
  if (hasSignature(bytes, "\x7f\x45LF")) return true;
  // LHA: a method such as "-lh5-" or "-lz4-" at offset 2 of the first header.
  if (bytes.size() >= 22 && bytes[2] == '-' && bytes[3] == 'l' && bytes[6] == '-') return true;
  return mayBeTar(bytes);
}

// Signatures no text or art starts with: a zip's local header or end record, RAR, 7-Zip, an
// LHA method, gzip, bzip2, xz, a ustar header.
bool surelyAnArchive(std::span<const uint8_t> bytes) {
  static constexpr std::string_view kSignatures[] = {std::string_view("PK\3\4", 4),
                                                     std::string_view("PK\5\6", 4),
                                                     std::string_view("PK\x07\x08", 4),
                                                     "Rar!\x1a\x07",
                                                     "7z\xbc\xaf\x27\x1c",
                                                     "\x1f\x8b",
                                                     "BZh",
                                                     std::string_view("\xfd\x37zXZ\0", 6)};
  for (const std::string_view signature : kSignatures)
    if (hasSignature(bytes, signature)) return true;
  if (bytes.size() >= 22 && bytes[2] == '-' && bytes[3] == 'l' && bytes[6] == '-') return true;
  return bytes.size() >= 262 &&
         std::string_view(reinterpret_cast<const char*>(bytes.data()) + 257, 5) == "ustar";
}

struct ArchiveCloser {
  void operator()(archive* a) const { archive_read_free(a); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveCloser>;

// Member names read as UTF-8 on this thread while the object lives, whatever the program's
// locale ("C" unless told): libarchive converts a name from the archive's code page (CP437 for
// LHA) to the locale's, and the "C" locale takes nothing past ASCII.
class Utf8Names {
 public:
  Utf8Names() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
    if (utf8_) previous_ = uselocale(utf8_);
  }
  ~Utf8Names() {
    if (!utf8_) return;
    uselocale(previous_);
    freelocale(utf8_);
  }
  Utf8Names(const Utf8Names&) = delete;
  Utf8Names& operator=(const Utf8Names&) = delete;

 private:
  locale_t utf8_;
  locale_t previous_ = LC_GLOBAL_LOCALE;
};

// Whether libarchive can be had: loaded now if it was not.
bool archiveLibraryUsable() { return ArchiveReader(archive_read_new()) != nullptr; }

ArchiveReader openArchive(std::span<const uint8_t> bytes) {
  ArchiveReader reader(archive_read_new());
  if (!reader) {
    const std::string why = archiveLibraryError();
    throw FileError("cannot read archives: " + (why.empty() ? std::string("out of memory") : why));
  }
  archive* a = reader.get();
  // Compression filters built into libarchive only: none that runs an outside program.
  archive_read_support_filter_gzip(a);
  archive_read_support_filter_bzip2(a);
  archive_read_support_filter_xz(a);
  archive_read_support_filter_lzma(a);
  archive_read_support_filter_compress(a);
  archive_read_support_format_zip(a);
  archive_read_support_format_lha(a);
  archive_read_support_format_rar(a);
  archive_read_support_format_rar5(a);
  archive_read_support_format_7zip(a);
  archive_read_support_format_tar(a);
  // LHA packs of DOS days name their members in code page 437 (libarchive's default would take
  // such a name for a damaged header).
  archive_read_set_options(a, "lha:hdrcharset=CP437");
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK) return nullptr;
  return reader;
}

}  // namespace

bool isArtName(std::string_view name) {
  // The importers' own rule: a format told by the name.
  return formatFromFileName(name).has_value();
}

std::optional<Format> formatFromSauce(std::span<const uint8_t> bytes) {
  const auto split = splitSauce(bytes);
  return split.sauce ? formatFromSauce(*split.sauce) : std::nullopt;
}

bool hasArchiveSignature(std::span<const uint8_t> bytes) {
  return !bytes.empty() && !startsAsAProgram(bytes) && mayBeArchive(bytes);
}

bool isArchive(std::span<const uint8_t> bytes) {
  // libarchive finds self-extracting archives inside executables; to screenbook an executable
  // is a program (a book, maybe), never a pack to open.
  if (!hasArchiveSignature(bytes)) return false;
  // Without the library only what surely is an archive is said to be one that cannot be read;
  // a text that merely starts with "PK" stays text.
  if (!archiveLibraryUsable() && !surelyAnArchive(bytes)) return false;
  const Utf8Names names;
  auto reader = openArchive(bytes);
  if (!reader) return false;
  archive_entry* entry = nullptr;
  const int status = archive_read_next_header(reader.get(), &entry);
  // At least one member: tar takes a block of zeros for an empty archive, and a book without a
  // viewer in front starts with thousands of them.
  return status == ARCHIVE_OK || status == ARCHIVE_WARN;
}

Collection readFolder(const std::filesystem::path& folder) {
  std::vector<Found> files;
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(folder, error), end;
  if (error) throw FileError(folder.string() + ": cannot read the folder: " + error.message());
  for (; walk != end; walk.increment(error)) {
    if (error) throw FileError(folder.string() + ": cannot read the folder: " + error.message());
    const auto& entry = *walk;
    std::error_code ignored;
    if (entry.is_directory(ignored)) continue;
    Found file;
    file.name = entry.path().lexically_relative(folder).generic_string();
    file.display = entry.path().string();
    if (!entry.is_regular_file(ignored)) {
      file.unreadable = "not a regular file";
    } else {
      std::ifstream in(entry.path(), std::ios::binary);
      const auto size = entry.file_size(ignored);
      file.size = ignored ? 0 : size;
      if (!in || ignored) {
        file.unreadable = "cannot be read";
      } else if (size > 0) {
        file.head.resize(std::min<std::uintmax_t>(2, size));
        in.read(reinterpret_cast<char*>(file.head.data()),
                static_cast<std::streamsize>(file.head.size()));
        file.tail.resize(std::min<std::uintmax_t>(128, size));
        in.seekg(-static_cast<std::streamoff>(file.tail.size()), std::ios::end);
        in.read(reinterpret_cast<char*>(file.tail.data()),
                static_cast<std::streamsize>(file.tail.size()));
        if (!in) file.unreadable = "cannot be read";
      }
    }
    files.push_back(std::move(file));
  }
  // The folder's own name, also when it is named "." or "dir/..".
  std::error_code failed;
  std::filesystem::path named = std::filesystem::absolute(folder, failed).lexically_normal();
  if (failed) named = folder;
  const std::string title = named.filename().empty() ? named.parent_path().filename().string()
                                                     : named.filename().string();
  return judge(std::move(files), title);
}

Collection readArchive(std::span<const uint8_t> bytes, const std::filesystem::path& name) {
  const Utf8Names names;
  ArchiveReader reader;
  try {
    reader = openArchive(bytes);
  } catch (const FileError& error) {
    throw FileError(name.string() + ": " + error.what());  // no library to read it with
  }
  if (!reader) throw FileError(name.string() + ": not an archive that can be read");
  archive* a = reader.get();
  std::vector<Found> files;
  // What libarchive knows of where it is: the format, and the byte of the archive it reached.
  const auto where = [&] {
    const char* format = archive_format_name(a);
    return std::string(" (") + (format ? format : "unknown format") + ", at byte " +
           std::to_string(archive_filter_bytes(a, -1)) + ")";
  };
  // Bytes unpacked so far, the members skipped on the way included: a stream filter (gzip,
  // xz, ...) counts its output; members read count themselves.
  std::uint64_t read = 0, held = 0;
  const auto unpacked = [&] {
    return std::max<std::uint64_t>(
        read, static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_filter_bytes(a, 0))));
  };
  const std::string overBudget = "unpacks to more than the " +
                                 std::to_string(kMaxArchiveUnpackedBytes >> 20) +
                                 " MiB an archive may; it and every member after it are left out";
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN)
      throw FileError(name.string() + ": " +
                      (files.empty() ? "not an archive that can be read"
                                     : "damaged after " + files.back().name) +
                      where() + ": " +
                      (archive_error_string(a) ? archive_error_string(a) : "unknown error"));
    const char* path = archive_entry_pathname(entry);
    Found file;
    file.name = path ? path : "(no name)";
    file.display = name.string() + ":" + file.name;
    const auto type = archive_entry_filetype(entry);
    if (type == AE_IFDIR) continue;
    // Reaching the next member of one compressed stream (tar.gz, tar.xz, 7-Zip's solid
    // blocks) unpacks every byte of this one, read or not.
    const bool skipUnpacks = archive_filter_code(a, 0) != ARCHIVE_FILTER_NONE ||
                             archive_format(a) == ARCHIVE_FORMAT_7ZIP;
    // The member's size where its header gives it (0 where it does not).
    const bool sized = archive_entry_size_is_set(entry) != 0;
    const std::uint64_t size =
        sized ? static_cast<std::uint64_t>(std::max<la_int64_t>(0, archive_entry_size(entry))) : 0;
    file.size = size;
    // Judged by its name and header before a byte of it is read.
    std::string why = type != AE_IFREG ? "not a regular file" : whyNotReadByName(file.name);
    if (why.empty() && sized && size > kMaxArtFileBytes)
      why = "larger than the 64 MiB an art file may be";
    if (why.empty() && held + size > kMaxArchiveHeldBytes)
      why = "left out: the pieces before it already hold " + std::to_string(held >> 20) +
            " MiB, more than a book could show";
    if (!why.empty()) {
      if (skipUnpacks && unpacked() + size > kMaxArchiveUnpackedBytes) {
        file.unreadable = why + "; the archive " + overBudget;
        files.push_back(std::move(file));
        break;
      }
      if (skipUnpacks) read += size;
      file.unreadable = why;
      files.push_back(std::move(file));
      continue;
    }
    std::vector<uint8_t> content;
    uint8_t block[65536];
    bool stop = false;
    for (;;) {
      const la_ssize_t n = archive_read_data(a, block, sizeof block);
      if (n == 0) break;
      if (n < 0) {
        file.unreadable = std::string("cannot be read") + where() + ": " +
                          (archive_error_string(a) ? archive_error_string(a) : "unknown error");
        break;
      }
      read += static_cast<std::uint64_t>(n);
      if (content.size() + static_cast<std::size_t>(n) > kMaxArtFileBytes) {
        file.unreadable = "larger than the 64 MiB an art file may be";
        break;
      }
      if (unpacked() > kMaxArchiveUnpackedBytes) {
        file.unreadable = "the archive " + overBudget;
        stop = true;
        break;
      }
      content.insert(content.end(), block, block + n);
    }
    // A member no name says is art is kept only when a SAUCE record says it is.
    // (An archive inside is kept for who would open it as a pack of its own.)
    if (file.unreadable.empty() && !isArtName(baseName(file.name)) && !hasSauce(content) &&
        !isArchive(content))
      file.unreadable = "not art: no art file's extension and no SAUCE record";
    if (file.unreadable.empty()) {
      held += content.size();
      file.size = content.size();
      file.content = std::move(content);
    }
    files.push_back(std::move(file));
    if (stop) break;
  }
  Collection out = judge(std::move(files), name.stem().string());
  // What kind of archive it is, as libarchive names its format and compression.
  const char* format = archive_format_name(a);
  out.kind = format ? format : "archive";
  for (int filter = 0; filter < archive_filter_count(a); ++filter) {
    const char* filterName = archive_filter_name(a, filter);
    if (filterName && std::string_view(filterName) != "none")
      out.kind += std::string(", ") + filterName;
  }
  return out;
}

}  // namespace author
