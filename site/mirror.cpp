/*
 * Builds a static web site from trees of art packs: pictures, DOS books and a page for each pack
 * it can make, then indexes and a browser search over all of them. `mirror` drives the run:
 * `findPacks` turns the inputs into `PackRef`s with stamps, worker jobs pass the changed ones
 * through `makePack`, `makePackOnce` and `makeCollection`, and the `PackResult`s are merged under
 * a mutex. The JSON records then feed the indexes and decide which old folders `removeGonePacks`
 * may clear. A pack's record.json is also its marker: it is written last, and a later run compares
 * its stamp and version to leave the pack alone. Above that, mirror-state.txt describes the whole
 * tree, so it may exist only after a run that reached its end.
 */
#include "site/mirror.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>
#include <utility>

#include "author/art.h"
#include "author/book_file.h"
#include "author/collection.h"
#include "author/cp437.h"
#include "author/file_io.h"
#include "author/pack.h"
#include "author/pictures.h"
#include "author/render.h"
#include "machine/web/page_template.h"
#include "site/book_page.h"

namespace site {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Bumped when what a pack's folder holds changes, so that every pack is made again.
constexpr int kSiteVersion = 2;
constexpr std::size_t kMaxTextPerPiece = 1000;  // characters of a piece's text searched
// A pack itself is depth 0. An archive at depth 2 is still made into a pack, and one at depth 3 is
// only recorded as skipped.
constexpr int kMaxNesting = 2;                  // archives inside archives inside packs

// `tolower` is undefined for negative values, so bytes above 0x7F go through unsigned char first.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Only the name is put in lower case, so the endings passed in must be lower case already.
bool endsWith(std::string_view name, std::initializer_list<std::string_view> endings) {
  const std::string low = lower(name);
  return std::any_of(endings.begin(), endings.end(),
                     [&low](std::string_view end) { return low.ends_with(end); });
}

// `findPacks` takes a file as a pack when this or `isUnarName` accepts it; `makePackOnce` reads
// these from memory and sends the others through unar.
bool isLibarchiveName(std::string_view name) {
  return endsWith(name, {".zip", ".lha", ".lzh", ".rar", ".7z", ".tar", ".tgz", ".tar.gz",
                         ".tar.bz2", ".tar.xz"});
}
bool isUnarName(std::string_view name) { return endsWith(name, {".arj", ".arc", ".zoo"}); }

// A name for the site: letters, digits, '.', '-' and '_' kept, anything else '_'.
std::string siteName(std::string_view name) {
  // Works byte by byte: "A B#1.ZIP" becomes "A_B_1.ZIP". Different names can end up the same, so
  // callers that need distinct names add a number of their own.
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    out += std::isalnum(byte) || c == '.' || c == '-' || c == '_' ? c : '_';
  }
  // "." and ".." pass the loop unchanged but would mean a folder, so they become "_." and "_..".
  if (out.empty() || out == "." || out == "..") out = "_" + out;
  return out;
}

// Each part of the path goes through `siteName`, so "1996/ACID 1.ZIP" gives "1996/ACID_1.ZIP". A
// ".." part turns into "_..", which keeps the id below SITE/packs.
std::string siteId(const fs::path& relative) {
  std::string id;
  for (const auto& part : relative) {
    if (part.empty() || part == ".") continue;
    if (!id.empty()) id += '/';
    id += siteName(part.string());
  }
  // The path is empty when nothing usable is left of it, and a folder under SITE/packs still needs
  // a name.
  return id.empty() ? "pack" : id;
}

// One pack found in the tree.
struct PackRef {
  fs::path path;
  std::string id;  // its folder under SITE/packs, '/' between parts
  std::string name;
  bool folder = false;
  // Size on disk, summed over the files for a folder. It is checked against the mirror's limit and
  // puts the largest packs first in the work.
  std::uintmax_t bytes = 0;
  std::string stamp;  // what it was when found: names, sizes, times
};

// Contents are not read: a file counts as changed when its size or its time differs. The size is
// also handed back through `bytes`. With the error_code forms a file that vanishes meanwhile gives
// placeholder values instead of an exception.
std::string fileStamp(const fs::path& path, std::uintmax_t& bytes) {
  std::error_code error;
  bytes = fs::file_size(path, error);
  const auto time = fs::last_write_time(path, error);
  return std::to_string(bytes) + "@" + std::to_string(time.time_since_epoch().count());
}

// The files of a folder pack, sorted, with their sizes and times.
std::string folderStamp(const fs::path& folder, std::uintmax_t& bytes) {
  std::vector<std::string> lines;
  bytes = 0;
  std::error_code error;
  for (fs::recursive_directory_iterator walk(folder, error), end; !error && walk != end;
       walk.increment(error)) {
    // A separate code for the entry: `error` is what the loop tests, so a problem with one entry
    // must not land there and end the walk.
    std::error_code ignored;
    if (!walk->is_regular_file(ignored)) continue;
    std::uintmax_t size = 0;
    // The path is taken relative to the folder, so the same pack in another place gives the same
    // line.
    lines.push_back(walk->path().lexically_relative(folder).generic_string() + " " +
                    fileStamp(walk->path(), size));
    bytes += size;
  }
  // A directory is walked in no fixed order; without the sort an untouched folder could give
  // another stamp on the next run.
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return std::to_string(std::hash<std::string>{}(all)) + ":" + std::to_string(lines.size());
}

// Looks at the folder's direct entries only, not below them. A path that cannot be opened as a
// folder gives false, which lets `mirror` ask this of any input.
bool holdsArt(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator walk(folder, error), end; !error && walk != end;
       walk.increment(error)) {
    std::error_code ignored;
    if (walk->is_regular_file(ignored) && author::isArtName(walk->path().filename().string()))
      return true;
  }
  return false;
}

// The packs under `path`: an archive is one; a folder that holds art itself is one (with its
// subfolders); any other folder is looked through. An archive inside a folder pack is a pack
// of its own.
void findPacks(const fs::path& path, const fs::path& relative, std::vector<PackRef>& packs,
               bool insideFolderPack = false) {
  std::error_code error;
  if (fs::is_directory(path, error)) {
    // Below a folder pack another folder with art is no pack of its own, since the outer pack
    // takes in its subfolders. The walk still goes on, to find archives.
    const bool pack = !insideFolderPack && holdsArt(path);
    if (pack) {
      PackRef ref;
      ref.path = path;
      ref.id = siteId(relative);
      // A path that ends in a slash has an empty file name, so the name is then that of its parent
      // path: "packs/acid/" gives "acid".
      ref.name = path.filename().empty() ? path.parent_path().filename().string()
                                         : path.filename().string();
      ref.folder = true;
      ref.stamp = folderStamp(path, ref.bytes);
      packs.push_back(std::move(ref));
    }
    // Entries are gathered and sorted before going down, so packs come out in the same order on
    // each run. The numbers given to packs with equal ids and the text of the state file depend on
    // that order.
    std::vector<fs::path> entries;
    for (fs::directory_iterator walk(path, error), end; !error && walk != end;
         walk.increment(error))
      entries.push_back(walk->path());
    std::sort(entries.begin(), entries.end());
    // `relative` grows along with `path` and becomes the pack's id, so ids follow the tree's
    // folders and not where the tree lies on disk.
    for (const auto& entry : entries)
      findPacks(entry, relative / entry.filename(), packs, insideFolderPack || pack);
    return;
  }
  const std::string name = path.filename().string();
  if (!fs::is_regular_file(path, error) || !(isLibarchiveName(name) || isUnarName(name))) return;
  PackRef ref;
  ref.path = path;
  ref.id = siteId(relative);
  ref.name = name;
  ref.stamp = fileStamp(path, ref.bytes);
  packs.push_back(std::move(ref));
}

// The characters of rows as searchable text: words, the pictures between them dropped.
std::string rowsText(std::span<const uint8_t> rows) {
  std::string text;
  bool space = false;
  // A cell is two bytes, the character first, so the step is 2 and the attribute is passed over.
  // The limit is compared with the length of the UTF-8 text, where a letter outside ASCII takes
  // more than one byte.
  for (std::size_t cell = 0; cell + 1 < rows.size() && text.size() < kMaxTextPerPiece; cell += 2) {
    const uint8_t code = rows[cell];
    // A new row separates words even when the last column of the row before held a letter.
    if (cell % author::kRowBytes == 0) space = !text.empty();
    // Keeps the printable ASCII characters and CP437's 0x80 to 0xA8, mostly accented letters. The
    // shading, line and block characters above them are what pictures are drawn with.
    const bool word = (code > 0x20 && code < 0x7F) || (code >= 0x80 && code <= 0xA8);
    if (!word) {
      space = !text.empty();
      continue;
    }
    // The space is only written once another kept character follows. A run of blocks between "A"
    // and "B" gives "A B", and the text neither starts nor ends with a space.
    if (space) text += ' ';
    space = false;
    author::appendUtf8(text, author::cp437ToUnicode(code));
  }
  return text;
}

// A DIZ or NFO as text: CP437 to UTF-8, up to an end-of-file byte, escape sequences left out.
std::string dizText(std::span<const uint8_t> bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint8_t code = bytes[i];
    if (code == 0x1A) break;
    // After ESC [ everything up to the first byte from 0x40 to 0x7E belongs to the sequence. In
    // "ESC[1;31mHi" `j` stops at the "m", and the loop's own step goes on to "H". After ESC and
    // another byte, that one byte is dropped; an unfinished sequence runs to the end of the text.
    if (code == 0x1B) {
      std::size_t j = i + 1;
      if (j < bytes.size() && bytes[j] == '[') {
        ++j;
        while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E)) ++j;
      }
      i = j;
      continue;
    }
    // Line ends of CR and LF become a plain LF.
    if (code == '\r') continue;
    if (code == '\n' || code == '\t') {
      text += static_cast<char>(code);
      continue;
    }
    if (code < 0x20) continue;
    author::appendUtf8(text, author::cp437ToUnicode(code));
  }
  return text;
}

// The result looks into `text` and copies nothing, so the string must outlive it.
std::span<const uint8_t> asBytes(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Writes the file whole or not at all, and only when its bytes differ from what is there.
bool writeIfChanged(const fs::path& path, std::span<const uint8_t> bytes) {
  std::error_code error;
  // The sizes are compared first, so the old file is read only when it could be equal. For a
  // missing file the call sets `error` and the new file is written.
  if (fs::file_size(path, error) == bytes.size() && !error) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> old(bytes.size());
    in.read(reinterpret_cast<char*>(old.data()), static_cast<std::streamsize>(old.size()));
    // False tells the caller that nothing was written, and the file on disk keeps its modification
    // time.
    if (in && std::equal(old.begin(), old.end(), bytes.begin())) return false;
  }
  fs::create_directories(path.parent_path(), error);
  author::writeFileAtomically(path, bytes);
  return true;
}
bool writeIfChanged(const fs::path& path, const std::string& text) {
  return writeIfChanged(path, asBytes(text));
}

// The page of "1996/A.ZIP" is packs/1996/A.ZIP/index.html: one step for packs, one for the slash
// and one for the pack's own folder give "../../../".
std::string upToRoot(const std::string& id) {
  std::string prefix = "../";  // out of packs/
  for (const char c : id)
    if (c == '/') prefix += "../";
  return prefix + "../";
}

// A folder named as a year wins: "1996/A.ZIP" gives 1996 whatever the dates say. Otherwise the
// year that most SAUCE dates begin with is taken, and "unknown" when no date starts with a year in
// 19xx or 20xx.
std::string yearOf(const std::string& id, const std::vector<std::string>& dates) {
  std::size_t start = 0;
  while (start <= id.size()) {
    // `find` gives npos on the last part, and `min` turns that into the end of the id; `start`
    // then passes the size and the loop ends.
    const std::size_t end = std::min(id.find('/', start), id.size());
    const std::string part = id.substr(start, end - start);
    if (part.size() == 4 && std::all_of(part.begin(), part.end(), ::isdigit) &&
        (part.starts_with("19") || part.starts_with("20")))
      return part;
    start = end + 1;
  }
  std::map<std::string, int> counts;
  for (const auto& date : dates)
    if (date.size() >= 4 && std::all_of(date.begin(), date.begin() + 4, ::isdigit) &&
        (date.starts_with("19") || date.starts_with("20")))
      ++counts[date.substr(0, 4)];
  std::string best = "unknown";
  int most = 0;
  // The map runs through the years in ascending order and only a larger count replaces the best,
  // so the earliest year wins a tie.
  for (const auto& [year, count] : counts)
    if (count > most) best = year, most = count;
  return best;
}

// Without a SAUCE group, the pack's name up to its first character that is no letter.
std::string groupFromName(const std::string& name) {
  // "ACID50.ZIP" gives "acid". A single letter, as in "X1.ZIP", is too little for a group and
  // gives an empty string.
  std::string group;
  for (const char c : name) {
    if (!std::isalpha(static_cast<unsigned char>(c))) break;
    group += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return group.size() >= 2 ? group : "";
}

// SAUCE text fields have a fixed width and are padded, so the blanks must go before titles are
// shown or groups compared. Text of blanks alone becomes empty.
std::string trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
  return text.substr(start);
}

// What one worker made of one pack: its record (also written as SITE/packs/ID/record.json)
// and the log's lines.
struct PackResult {
  json record;
  std::vector<json> log;
  // `pieces` counts those drawn and `refused` the others, so the pieces looked at are the sum of
  // both.
  std::size_t pieces = 0, refused = 0;
  bool failed = false;
};

// Shared by all jobs, which only read it. It holds a reference to the caller's options, so it must
// not outlive the call of `mirror`.
struct Context {
  const MirrorOptions& options;
  // Empty when no unar was found; `makePackOnce` then skips the packs that need it.
  fs::path unar;
  fs::path scratch;  // for unar's output
};

// The record must hold "pieces", and each piece a "name" and a "verdict", because they are read
// without a fallback. Text taken from the pack goes through `escapeHtml`; `id` goes in as it is,
// being made of the characters `siteName` leaves and '/'.
std::string pageHtml(const json& record, const std::string& id) {
  const std::string root = upToRoot(id);
  std::ostringstream out;
  const std::string title = escapeHtml(record.value("title", id));
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<link rel=\"icon\" href=\"data:,\">\n"
      << "<title>" << title << "</title>\n<link rel=\"stylesheet\" href=\"" << root
      << "site.css\">\n</head>\n<body>\n<p><a href=\"" << root << "index.html\">index</a></p>\n"
      << "<h1>" << title << "</h1>\n<p class=\"facts\">" << escapeHtml(record.value("year", ""))
      << " &middot; " << record["pieces"].size() << " pieces</p>\n";
  if (record.contains("books") && !record["books"].empty()) {
    // The frame shows the shared viewer, with the first volume named after the '#' as a path from
    // the site's root. The download links below are relative to the pack's own folder instead.
    const std::string first = record["books"][0].get<std::string>();
    out << "<iframe id=\"book\" title=\"the book\" src=\"" << root << "viewer.html#packs/" << id
        << "/" << first << "\" width=\"660\" height=\"420\"></iframe>\n<p>Download for DOS:";
    for (const auto& book : record["books"]) {
      const std::string name = book.get<std::string>();
      out << " <a href=\"" << escapeHtml(name) << "\" download>" << escapeHtml(name) << "</a>";
    }
    out << "</p>\n";
  } else {
    out << "<p>No book could be made of this pack.</p>\n";
  }
  if (record.contains("diz") && !record["diz"].get<std::string>().empty())
    out << "<pre class=\"diz\">" << escapeHtml(record["diz"].get<std::string>()) << "</pre>\n";
  out << "<p><a href=\"inventory.json\">inventory (JSON)</a></p>\n<ul class=\"pieces\">\n";
  for (const auto& piece : record["pieces"]) {
    out << "<li>";
    if (piece.contains("png")) {
      out << "<a href=\"" << escapeHtml(piece["png"].get<std::string>()) << "\"><img src=\""
          << escapeHtml(piece["thumbnail"].get<std::string>()) << "\" alt=\""
          << escapeHtml(piece["name"].get<std::string>()) << "\" width=\""
          << piece["thumbnailWidth"].get<unsigned>() << "\" height=\""
          << piece["thumbnailHeight"].get<unsigned>() << "\" loading=\"lazy\"></a>";
    }
    out << "<span class=\"name\">" << escapeHtml(piece["name"].get<std::string>()) << "</span>";
    if (piece.contains("sauce")) {
      const auto& sauce = piece["sauce"];
      out << "<span class=\"sauce\">" << escapeHtml(sauce.value("title", "")) << " &middot; "
          << escapeHtml(sauce.value("author", "")) << " &middot; "
          << escapeHtml(sauce.value("group", "")) << " &middot; "
          << escapeHtml(sauce.value("date", "")) << "</span>";
    }
    // "page" is the verdict of a piece that was drawn, so only the reason of a refusal is printed.
    if (piece["verdict"] != "page")
      out << "<span class=\"verdict\">" << escapeHtml(piece["verdict"].get<std::string>())
          << "</span>";
    out << "</li>\n";
  }
  out << "</ul>\n</body>\n</html>\n";
  return out.str();
}

// A missing file and one that is not valid JSON give the same answer, so a damaged record is
// handled as no record at all.
std::optional<json> readRecord(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  try {
    return json::parse(in);
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

// The files of a pack's folder that the mirror makes, as its record names them.
std::set<std::string> madeFiles(const json& record) {
  // `value` throws a json::exception when the record is not an object. Callers that pass a record
  // read from disk therefore check it first and catch the exception.
  std::set<std::string> made = {"inventory.json", "index.html", "record.json"};
  for (const auto& piece : record.value("pieces", json::array())) {
    if (piece.contains("png") && piece["png"].is_string())
      made.insert(piece["png"].get<std::string>());
    if (piece.contains("thumbnail") && piece["thumbnail"].is_string())
      made.insert(piece["thumbnail"].get<std::string>());
  }
  for (const auto& book : record.value("books", json::array()))
    if (book.is_string()) made.insert(book.get<std::string>());
  return made;
}

// Whether `name` is the temporary file of a write of one of `names` that was stopped before
// its rename (".NAME.XXXXXX", NAME cut short where it is long).
bool isTemporaryOf(const std::string& name, const std::set<std::string>& names) {
  constexpr std::size_t kSuffix = 7;  // ".XXXXXX"
  // At least nine characters are needed, which leaves a stem of one or more. An empty stem would
  // be the start of every name and so match anything.
  if (name.size() <= 1 + kSuffix || name[0] != '.' || name[name.size() - kSuffix] != '.')
    return false;
  // ".index.html.a1B2c3" has 18 characters: without the first dot and the last seven the stem is
  // "index.html".
  const std::string stem = name.substr(1, name.size() - 1 - kSuffix);
  return std::any_of(names.begin(), names.end(),
                     [&stem](const std::string& made) { return made.starts_with(stem); });
}

// One piece: read, judged, drawn twice; its record.
json makePiece(const author::PageSource& source, std::span<const uint8_t> bytes, std::size_t number,
               const fs::path& folder, const std::string& strip, PackResult& result) {
  json piece;
  // The piece's name in its pack: an archive's member, a folder's file below the folder.
  std::string shown = source.path;
  // `strip` is the folder the pieces were read from: with "/t/acid", the path "/t/acid/sub/a.ans"
  // becomes "sub/a.ans". Without it the name is what follows the last colon, as in "x.zip:a.ans".
  if (!strip.empty() && shown.starts_with(strip))
    shown = fs::path(shown).lexically_relative(strip).generic_string();
  else if (const auto colon = shown.rfind(':'); colon != std::string::npos)
    shown = shown.substr(colon + 1);
  piece["name"] = shown;
  // Name and size are set before anything can be refused, so a refused piece still has them in its
  // record.
  piece["size"] = bytes.size();
  std::vector<std::string> warnings;
  try {
    author::PackOptions force;
    force.force = true;
    const author::PreparedPage prepared = author::preparePage(bytes, source, force, warnings);
    piece["format"] = std::string(author::formatName(prepared.format));
    piece["rows"] = prepared.sourceRows;
    if (prepared.sauce) {
      piece["sauce"] = {{"title", trimmed(prepared.sauce->title)},
                        {"author", trimmed(prepared.sauce->author)},
                        {"group", trimmed(prepared.sauce->group)},
                        {"date", prepared.sauce->date}};
    }
    const auto& rows = prepared.page.rows;
    // A piece without rows takes the same way out as one that cannot be drawn: the handler below
    // turns it into a refusal.
    if (rows.empty()) throw author::RenderError("no rows");
    author::RenderOptions options;
    options.brightBackgrounds = prepared.brightBackgrounds;
    char prefix[16];
    // Piece 7 named "sub/A.ANS" gives "007-A.ANS.png" and "007-A.ANS.thumb.png". The number keeps
    // the files apart when two folders of a pack hold the same name.
    std::snprintf(prefix, sizeof prefix, "%03zu-", number);
    const std::string base = prefix + siteName(fs::path(shown).filename().string());
    for (const bool thumbnail : {false, true}) {
      author::PictureSize size;
      if (thumbnail) size.thumbnailWidth = kMirrorThumbnailWidth;
      const std::string name = base + (thumbnail ? ".thumb.png" : ".png");
      author::OutputFile out(folder / name);
      std::vector<uint8_t> block;
      author::writePicture(
          std::span<const uint8_t>(rows).first(
              std::min(rows.size(), author::kMaxRenderRows * author::kRowBytes)),
          options, size,
          [&](std::span<const uint8_t> part) {
            // The picture arrives in parts; they are gathered until there are 65536 bytes or more
            // and then written in one go. What is left over is written after the call.
            block.insert(block.end(), part.begin(), part.end());
            if (block.size() >= (1u << 16)) {
              out.write(block);
              block.clear();
            }
          },
          author::vgaFont(), author::kPngCompression, 1);
      out.write(block);
      out.commit();
      // The name enters the record only after the commit, so the record does not name a picture
      // whose writing failed.
      piece[thumbnail ? "thumbnail" : "png"] = name;
      if (thumbnail) {
        const auto dimensions =
            author::pictureDimensions(rows.size() / author::kRowBytes, options, size);
        // The pack's page passes both numbers to the img tag, so the browser can keep the room
        // free before a lazily loaded picture arrives.
        piece["thumbnailWidth"] = dimensions.width;
        piece["thumbnailHeight"] = dimensions.height;
      }
    }
    // Set after both pictures are done. `makeCollection`, `pageHtml` and `writeIndexes` compare
    // with exactly this word, so it must change in all of them or none.
    piece["verdict"] = "page";
    // Kept in record.json for the search index; the public inventory is written without it.
    piece["text"] = rowsText(rows);
    if (!warnings.empty()) piece["warnings"] = warnings;
    ++result.pieces;
  } catch (const author::PackError& error) {
    // Only PackError and RenderError are held against the piece alone. Any other exception passes
    // on to the callers and stops the work on the pack.
    std::string why;
    for (const auto& message : error.messages()) {
      if (!why.empty()) why += "; ";
      why += message;
    }
    piece["verdict"] = "refused: " + why;
    ++result.refused;
  } catch (const author::RenderError& error) {
    piece["verdict"] = std::string("refused: ") + error.what();
    ++result.refused;
  }
  return piece;
}

// Everything of one pack read into memory, made into the pack's folder; its inner archives
// made into packs of their own, inside it.
void makeCollection(const Context& context, author::Collection collection, const std::string& id,
                    const std::string& name, const std::string& stamp, int depth,
                    std::vector<PackResult>& results, const std::string& strip = "");

// Returns an empty string when the archive was unpacked, else the reason for the pack's verdict.
std::string runUnar(const Context& context, const fs::path& archive, const fs::path& into) {
  fs::create_directories(into);
  const pid_t child = fork();
  if (child < 0) return "cannot start unar";
  if (child == 0) {
    const std::string out = into.string(), in = archive.string(), program = context.unar.string();
    std::freopen("/dev/null", "w", stdout);
    std::freopen("/dev/null", "w", stderr);
    // The program is started directly and not through a shell, so blanks or quotes in the paths
    // need no quoting.
    execl(program.c_str(), program.c_str(), "-q", "-f", "-D", "-o", out.c_str(), in.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl failed. `_exit` ends the child without running the parent's exit
    // handlers or flushing its copied buffers; 127 is the shell's status for a command not found.
    _exit(127);
  }
  int status = 0;
  // A signal can interrupt the wait, so it is started again until the child's status is there.
  while (waitpid(child, &status, 0) < 0) {
  }
  // A child ended by a signal has no exit status and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return "unar could not unpack it (status " + std::to_string(WEXITSTATUS(status)) + ")";
  return "";
}

// The record has the stamp and version a later run compares, and an empty list of pieces. It has
// no "books", which is how `writeIndexes` knows to list the pack in packs.json but leave it out of
// the tables and the search.
PackResult skippedOrFailed(const PackRef& ref, const std::string& verdict, bool failed) {
  PackResult result;
  result.failed = failed;
  result.record = {{"id", ref.id},       {"title", ref.name},       {"verdict", verdict},
                   {"stamp", ref.stamp}, {"version", kSiteVersion}, {"pieces", json::array()}};
  result.log.push_back({{"pack", ref.id}, {"verdict", verdict}});
  return result;
}

std::vector<PackResult> makePackOnce(const Context& context, const PackRef& ref);

// A pack that could not be made keeps its record too, so that an unchanged tree is left
// alone; it is tried again when the pack changes.
std::vector<PackResult> makePack(const Context& context, const PackRef& ref) {
  std::vector<PackResult> results = makePackOnce(context, ref);
  // The first result is the pack itself, the others are archives inside it. "skipped" is `true` in
  // a pack that was not tried but a list of files in one that was made, hence the test for a
  // boolean.
  if (!results.empty() &&
      (results.front().failed || results.front().record.value("skipped", json()).is_boolean())) {
    const fs::path folder = context.options.site / "packs" / ref.id;
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    writeIfChanged(folder / "record.json", results.front().record.dump());
  }
  return results;
}

// A folder's collection with each piece read once, here; packing then takes the bytes from
// memory.
author::Collection readFolderWhole(const fs::path& folder) {
  // On return the pages and the about text have their contents in memory. `makePackOnce` relies on
  // this when it deletes unar's output right after reading it.
  author::Collection collection = author::readFolder(folder);
  for (auto& source : collection.book.pages)
    if (!source.content)
      source.content = author::readInputFile(source.path, author::kMaxArtFileBytes);
  if (collection.book.about && !collection.book.about->content)
    collection.book.about->content =
        author::readInputFile(collection.book.about->path, author::kMaxArtFileBytes);
  return collection;
}

std::vector<PackResult> makePackOnce(const Context& context, const PackRef& ref) {
  std::vector<PackResult> results;
  try {
    // Checked before anything is read or unpacked, so an oversized pack costs no memory.
    if (ref.bytes > kMaxMirrorPackBytes) {
      results.push_back(skippedOrFailed(
          ref,
          "refused: " + std::to_string(ref.bytes) + " bytes, more than the " +
              std::to_string(kMaxMirrorPackBytes >> 20) + " MiB a pack may be in a mirror",
          true));
      return results;
    }
    author::Collection collection;
    std::string strip;
    if (ref.folder) {
      strip = ref.path.string();
      collection = readFolderWhole(ref.path);
    } else if (isUnarName(ref.name)) {
      if (context.unar.empty()) {
        auto result =
            skippedOrFailed(ref, "skipped: unar is not installed (apt-get install unar)", false);
        // This mark, and not `failed`, is what `makePack` and the summary go by. The pack's stamp
        // says whether unar was at hand, so the pack is tried again once it is installed.
        result.record["skipped"] = true;
        results.push_back(std::move(result));
        return results;
      }
      // The id becomes one flat folder name, "1996/A.ARJ" giving "1996_A.ARJ", so jobs running
      // side by side unpack into folders of their own.
      const fs::path into = context.scratch / siteName(ref.id);
      std::error_code ignored;
      // A run that was stopped may have left files here, and they would be read as part of the
      // pack.
      fs::remove_all(into, ignored);
      if (const std::string why = runUnar(context, ref.path, into); !why.empty()) {
        results.push_back(skippedOrFailed(ref, "failed: " + why, true));
        fs::remove_all(into, ignored);
        return results;
      }
      collection = readFolderWhole(into);
      // The paths in the collection still begin with the scratch folder, though it is deleted
      // next; `makePiece` cuts this prefix off to get the names.
      strip = into.string();
      fs::remove_all(into, ignored);
      // The archive's name without its ending, so "ACID.ARJ" gives the title "ACID" and not a name
      // taken from the scratch folder.
      collection.book.title = fs::path(ref.name).stem().string();
    } else {
      const std::vector<uint8_t> bytes = author::readInputFile(ref.path, kMaxMirrorPackBytes);
      collection = author::readArchive(bytes, ref.path);
    }
    makeCollection(context, std::move(collection), ref.id, ref.name, ref.stamp, 0, results, strip);
  } catch (const author::FileError& error) {
    // These failures end this pack only: it gets a record with the reason, and the run goes on
    // with the others.
    results.push_back(skippedOrFailed(ref, std::string("failed: ") + error.what(), true));
  } catch (const author::PackError& error) {
    results.push_back(skippedOrFailed(ref, std::string("failed: ") + error.what(), true));
  } catch (const std::bad_alloc&) {
    results.push_back(skippedOrFailed(ref, "failed: out of memory", true));
  }
  return results;
}

void makeCollection(const Context& context, author::Collection collection, const std::string& id,
                    const std::string& name, const std::string& stamp, int depth,
                    std::vector<PackResult>& results, const std::string& strip) {
  const fs::path folder = context.options.site / "packs" / id;
  fs::create_directories(folder);
  PackResult result;
  json& record = result.record;
  record["id"] = id;
  record["name"] = name;
  record["stamp"] = stamp;
  record["version"] = kSiteVersion;
  record["pieces"] = json::array();

  std::vector<std::string> dates, groups, artists;
  std::size_t number = 0;
  std::vector<author::PageSource> readable;  // the pieces the book is made of
  for (auto& source : collection.book.pages) {
    // The bytes must be in memory by now; a piece without content is handled as an empty one.
    const std::span<const uint8_t> bytes =
        source.content ? std::span<const uint8_t>(*source.content) : std::span<const uint8_t>();
    // The number counts refused pieces too, so a picture's number is the piece's place in the
    // pack.
    json piece = makePiece(source, bytes, ++number, folder, strip, result);
    if (piece.contains("sauce")) {
      const auto& sauce = piece["sauce"];
      dates.push_back(sauce.value("date", ""));
      if (!sauce.value("group", "").empty()) groups.push_back(sauce["group"]);
      if (!sauce.value("author", "").empty()) artists.push_back(sauce["author"]);
    }
    result.log.push_back({{"pack", id}, {"piece", piece["name"]}, {"verdict", piece["verdict"]}});
    // The source is moved away only now, since `bytes` looks into it. Refused pieces stay in the
    // record but not in the book.
    if (piece["verdict"] == "page") readable.push_back(std::move(source));
    record["pieces"].push_back(std::move(piece));
  }
  collection.book.pages = std::move(readable);
  record["skipped"] = collection.skipped;
  // Every file of the pack as the reading found it (the same list `info PACK` starts from).
  record["kind"] = collection.kind;
  record["files"] = json::array();
  for (const auto& file : collection.files) {
    const char* role = file.role == author::PackFile::Role::Piece   ? "piece"
                       : file.role == author::PackFile::Role::About ? "about"
                                                                    : "skipped";
    json entry = {{"name", file.name}, {"bytes", file.bytes}, {"role", role}};
    if (!file.why.empty()) entry["why"] = file.why;
    record["files"].push_back(std::move(entry));
  }
  for (const auto& skipped : collection.skipped)
    result.log.push_back({{"pack", id}, {"file", skipped}, {"verdict", "skipped"}});
  if (collection.book.about && collection.book.about->content)
    record["diz"] = dizText(*collection.book.about->content);

  // The book, or its volumes, from the pieces already in memory.
  author::PackOptions pack;
  pack.force = true;
  // A DOS name has at most eight characters before the dot. "fire_1996_b.zip" keeps letters and
  // digits until eight are reached and gives "FIRE1996"; a name without any gives "BOOK".
  const std::string dosStem = [&] {
    std::string stem;
    for (const char c : fs::path(name).stem().string()) {
      const auto byte = static_cast<unsigned char>(c);
      if (std::isalnum(byte) && stem.size() < 8) stem += static_cast<char>(std::toupper(byte));
    }
    return stem.empty() ? std::string("BOOK") : stem;
  }();
  pack.output = dosStem + ".EXE";
  // Set before the book is tried, because the page and the indexes tell a pack without a book by
  // this empty list.
  record["books"] = json::array();
  if (!collection.book.pages.empty()) {
    const author::PackedBook packed = author::packBook(collection.book, "", pack);
    if (packed.ok() && !packed.bytes.empty()) {
      for (std::size_t v = 0; v < packed.volumes(); ++v) {
        // Volumes are counted from 0 here but from 1 in `volumeFileName`, which is used when the
        // packer gave no name.
        const std::string file = packed.volumeNames.size() > v
                                     ? packed.volumeNames[v]
                                     : author::volumeFileName(pack.output, v + 1);
        // The first volume lies in `bytes` and the rest in `laterVolumes`, so volume 1 is found at
        // index 0 there.
        const auto& bytes = v == 0 ? packed.bytes : packed.laterVolumes[v - 1];
        author::writeFileAtomically(folder / file, bytes);
        record["books"].push_back(fs::path(file).filename().string());
      }
      record["bookWarnings"] = packed.warnings;
    } else {
      // A refused book does not fail the pack: its pictures and page are still made, and the
      // errors go into record and log.
      record["bookErrors"] = packed.errors;
      result.log.push_back({{"pack", id}, {"book", "refused"}, {"errors", packed.errors}});
    }
  }
  // Title, year, groups and artists: SAUCE, else the folder and file names.
  std::string title = collection.book.title.empty() ? name : collection.book.title;
  record["title"] = title;
  record["year"] = yearOf(id, dates);
  // `unique` drops only equal neighbours, so the names must be sorted first.
  std::sort(groups.begin(), groups.end());
  groups.erase(std::unique(groups.begin(), groups.end()), groups.end());
  if (groups.empty() && !groupFromName(name).empty()) groups.push_back(groupFromName(name));
  std::sort(artists.begin(), artists.end());
  artists.erase(std::unique(artists.begin(), artists.end()), artists.end());
  record["groups"] = groups;
  record["artists"] = artists;
  record["verdict"] = record["books"].empty() ? "no book" : "made";
  result.log.push_back({{"pack", id},
                        {"verdict", record["verdict"]},
                        {"pieces", record["pieces"].size()},
                        {"books", record["books"]}});

  // The inventory, the page, and the record last: a pack with its record is whole.
  json inventory = record;
  // The inventory is the record for visitors: the stamp and version serve only to compare runs,
  // and the pieces' text only the search.
  inventory.erase("stamp");
  inventory.erase("version");
  for (auto& piece : inventory["pieces"]) piece.erase("text");
  writeIfChanged(folder / "inventory.json", inventory.dump(1));
  writeIfChanged(folder / "index.html", pageHtml(record, id));

  // Archives inside: packs of their own, under this one.
  for (auto& [member, bytes] : collection.archives) {
    // The member's path goes below this pack's id: "sub/B.ZIP" in "1996/A.ZIP" becomes
    // "1996/A.ZIP/sub/B.ZIP".
    const std::string innerId = id + "/" + siteId(fs::path(member));
    PackRef inner;
    inner.id = innerId;
    inner.name = fs::path(member).filename().string();
    // An inner archive has no size or time of its own on disk. It takes the outer pack's stamp,
    // since it can change only together with it.
    inner.stamp = stamp;
    if (depth + 1 > kMaxNesting) {
      results.push_back(skippedOrFailed(inner, "skipped: an archive nested too deep", false));
      continue;
    }
    try {
      auto innerCollection = author::readArchive(bytes, inner.name);
      makeCollection(context, std::move(innerCollection), innerId, inner.name, stamp, depth + 1,
                     results);
    } catch (const author::FileError& error) {
      // An inner archive that cannot be read costs only itself; the pack around it is still
      // finished.
      results.push_back(skippedOrFailed(inner, std::string("failed: ") + error.what(), true));
    }
  }
  // What the folder holds besides: files of an earlier version of the pack (its record, still
  // the earlier one, names them), and the temporary files of a run that was stopped while
  // writing. A file the mirror did not make stays.
  const std::set<std::string> made = madeFiles(record);
  std::set<std::string> earlier;
  // This must come before the new record is written below, which replaces the list of earlier
  // names.
  if (const std::optional<json> old = readRecord(folder / "record.json")) {
    try {
      if (old->is_object()) earlier = madeFiles(*old);
    } catch (const json::exception&) {
      earlier.clear();  // not a record the mirror wrote
    }
  }
  std::set<std::string> ours = made;
  ours.insert(earlier.begin(), earlier.end());
  std::error_code ignored;
  for (fs::directory_iterator walk(folder, ignored), end; !ignored && walk != end;
       walk.increment(ignored)) {
    std::error_code error;
    const std::string file = walk->path().filename().string();
    // A file goes only when the new record does not name it and it is known as the mirror's own.
    // If piece 7 is now piece 6, the "007-" pictures are removed here. Folders are passed over, so
    // inner packs stay.
    if (walk->is_regular_file(error) && !made.count(file) &&
        (earlier.count(file) || isTemporaryOf(file, ours)))
      fs::remove(walk->path(), error);
  }
  // A run stopped before this point leaves the earlier record or none. Its stamp or version then
  // does not match, and the next run makes the pack again.
  writeIfChanged(folder / "record.json", record.dump());
  // Inner packs have added their results already, so this one goes to the front, where `makePack`
  // and `mirror` expect the pack itself.
  results.insert(results.begin(), std::move(result));
}

// Written as site.css and shared by the index and the pack pages. The selectors match classes and
// ids that `pageHtml` and `writeIndexes` print, so they change together.
constexpr std::string_view kStyle =
    R"(body { font-family: sans-serif; background: #111; color: #ddd; margin: 1em 2em; }
a { color: #8cf; }
ul.pieces { list-style: none; padding: 0; display: flex; flex-wrap: wrap; gap: 12px; }
ul.pieces li { width: 170px; font-size: 12px; }
ul.pieces img { display: block; image-rendering: auto; }
ul.pieces span { display: block; overflow-wrap: anywhere; }
pre.diz { background: #000; padding: 0.5em; display: inline-block; }
iframe { border: 0; background: #000; }
#results li { margin: 0.2em 0; }
)";

// The one-letter fields are the keys `writeIndexes` gives each entry of search.json. Words typed
// before the entries have arrived are looked up when the fetch ends, and the list stops at 100
// hits. Results are set as textContent, so a title with markup in it shows as plain text.
constexpr std::string_view kSearchScript =
    R"(// The site's search: every piece's title, author, group, name and text in search.json,
// looked through in the browser; every word asked for must be found.
(function () {
  "use strict";
  var box = document.getElementById("search"), list = document.getElementById("results");
  var entries = null;
  function show() {
    var words = box.value.toLowerCase().split(/\s+/).filter(function (w) { return w; });
    list.textContent = "";
    if (!entries || !words.length) return;
    var shown = 0;
    for (var i = 0; i < entries.length && shown < 100; ++i) {
      var e = entries[i];
      var hay = (e.t + " " + e.a + " " + e.g + " " + e.n + " " + e.x + " " + e.k).toLowerCase();
      if (!words.every(function (w) { return hay.indexOf(w) >= 0; })) continue;
      var item = document.createElement("li"), link = document.createElement("a");
      link.href = "packs/" + e.p + "/index.html";
      link.textContent = e.k + ": " + (e.t || e.n) + (e.a ? " by " + e.a : "") +
                         (e.g ? " / " + e.g : "");
      item.appendChild(link);
      list.appendChild(item);
      ++shown;
    }
    if (!shown) list.textContent = "nothing found";
  }
  fetch("search.json").then(function (r) { return r.json(); }).then(function (all) {
    entries = all;
    show();
  });
  box.addEventListener("input", show);
})();
)";

// The folders of packs that are no longer there (gone from the tree, or from a pack that was
// made again): in each, the files its record names as made by the mirror are removed, its
// record last, and the folder too once nothing else is left in it. A file the mirror did not
// make stays, and so does its folder; a record.json that does not name its own folder is
// left alone. The deepest folders first, so that a pack inside a pack goes before its own.
void removeGonePacks(const fs::path& site, const std::set<std::string>& live) {
  const fs::path root = site / "packs";
  // The folders are collected first and removed afterwards, because changing a tree during a walk
  // through it gives no fixed result.
  std::vector<fs::path> folders;
  std::error_code error;
  for (fs::recursive_directory_iterator walk(root, error), end; !error && walk != end;
       walk.increment(error)) {
    std::error_code ignored;
    if (walk->path().filename() == "record.json" && walk->is_regular_file(ignored))
      folders.push_back(walk->path().parent_path());
  }
  // More path parts means deeper, so packs/1996/A.ZIP/B.ZIP comes before packs/1996/A.ZIP, which
  // can then be found empty.
  std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const fs::path& folder : folders) {
    const std::string id = folder.lexically_relative(root).generic_string();
    if (live.count(id)) continue;
    const std::optional<json> record = readRecord(folder / "record.json");
    std::set<std::string> made;
    try {
      // The id in the record must be the folder's own path below packs; a record copied from
      // elsewhere removes nothing.
      if (!record || !record->is_object() || record->value("id", "") != id) continue;
      made = madeFiles(*record);
    } catch (const json::exception&) {
      continue;  // not a record the mirror wrote
    }
    std::error_code ignored;
    // Names come from a file on disk, so one with a folder in it, such as "../x", is passed over.
    // The record waits for its own step.
    for (const std::string& name : made)
      if (name != "record.json" && fs::path(name).filename() == name)
        fs::remove(folder / name, ignored);
    // As long as the record is there, a removal that was stopped can be taken up by the next run,
    // which needs it for the names.
    fs::remove(folder / "record.json", ignored);
    // Goes up from the pack's folder and removes each one that is now empty, so 1996 goes with its
    // last pack. It stops at packs itself, at a folder that still holds something, or on an error.
    for (fs::path dir = folder; dir != root && fs::is_empty(dir, ignored) && !ignored;
         dir = dir.parent_path())
      fs::remove(dir, ignored);
  }
}

// The index, the search's entries and the packs' list, from every pack's record.
bool writeIndexes(const fs::path& site, const std::vector<json>& records) {
  // The tables point into `records`, which must not change while they are in use. The maps keep
  // the headings sorted.
  std::map<std::string, std::vector<const json*>> byYear, byGroup, byArtist;
  json search = json::array();
  json packs = json::array();
  for (const json& record : records) {
    const std::string id = record.value("id", "");
    // Every record is listed here, with its verdict, before the packs that were skipped or failed
    // are left out below.
    packs.push_back({{"id", id},
                     {"title", record.value("title", id)},
                     {"verdict", record.value("verdict", "")},
                     {"pieces", record.contains("pieces") ? record["pieces"].size() : 0}});
    if (record.value("skipped", json()).is_boolean() || !record.contains("books")) continue;
    byYear[record.value("year", "unknown")].push_back(&record);
    for (const auto& group : record.value("groups", json::array()))
      byGroup[group.get<std::string>()].push_back(&record);
    for (const auto& artist : record.value("artists", json::array()))
      byArtist[artist.get<std::string>()].push_back(&record);
    for (const auto& piece : record["pieces"]) {
      if (piece.value("verdict", "") != "page") continue;
      const json sauce = piece.value("sauce", json::object());
      // The search script reads these keys: p is the pack's folder, k its title, n the piece's
      // name, t, a and g come from SAUCE and x is the piece's text.
      search.push_back({{"p", id},
                        {"k", record.value("title", id)},
                        {"n", piece.value("name", "")},
                        {"t", sauce.value("title", "")},
                        {"a", sauce.value("author", "")},
                        {"g", sauce.value("group", "")},
                        {"x", piece.value("text", "")}});
    }
  }
  std::ostringstream out;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      << "<link rel=\"icon\" href=\"data:,\">\n"
      << "<title>Art packs</title>\n<link rel=\"stylesheet\" href=\"site.css\">\n</head>\n"
      << "<body>\n<h1>Art packs</h1>\n<p>" << records.size() << " packs</p>\n"
      << "<p><input id=\"search\" type=\"search\" placeholder=\"search titles, authors, groups, "
         "text\" size=\"50\"></p>\n<ul id=\"results\"></ul>\n";
  // `key` becomes the heading's id, so a link can lead straight to #year, #group or #artist.
  const auto section = [&out](const char* heading, const char* key,
                              const std::map<std::string, std::vector<const json*>>& table) {
    out << "<h2 id=\"" << key << "\">By " << heading << "</h2>\n";
    for (const auto& [value, list] : table) {
      out << "<h3>" << escapeHtml(value) << "</h3>\n<ul class=\"packs\">\n";
      for (const json* record : list) {
        const std::string id = record->value("id", "");
        out << "<li><a href=\"packs/" << escapeHtml(id) << "/index.html\">"
            << escapeHtml(record->value("title", id)) << "</a> (" << (*record)["pieces"].size()
            << ")</li>\n";
      }
      out << "</ul>\n";
    }
  };
  section("year", "year", byYear);
  section("group", "group", byGroup);
  section("artist", "artist", byArtist);
  out << "<script src=\"search.js\"></script>\n</body>\n</html>\n";
  bool changed = writeIfChanged(site / "index.html", out.str());
  // `|=` evaluates its right side in any case. With `||` a changed index.html would keep the files
  // after it from being written.
  changed |= writeIfChanged(site / "search.json", search.dump());
  changed |= writeIfChanged(site / "packs.json", packs.dump(1));
  changed |= writeIfChanged(site / "site.css", std::string(kStyle));
  changed |= writeIfChanged(site / "search.js", std::string(kSearchScript));
  return changed;
}

// A path given in the options is taken without a check. Otherwise the first executable "unar"
// along PATH is used, and an empty path means there is none.
fs::path findUnar(const MirrorOptions& options) {
  if (!options.unar.empty()) return options.unar;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (!dirs.empty()) {
    const std::size_t colon = std::min(dirs.find(':'), dirs.size());
    const fs::path candidate = fs::path(std::string(dirs.substr(0, colon))) / "unar";
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // Drops the folder just tried and its colon; on the last one `min` keeps the count within what
    // is left.
    dirs.remove_prefix(std::min(colon + 1, dirs.size()));
  }
  return {};
}

}  // namespace

MirrorSummary mirror(const MirrorOptions& options,
                     const std::function<void(const MirrorProgress&)>& progress) {
  // The steady clock does not jump when the system's time is set, so the seconds reported stay
  // right.
  const auto start = std::chrono::steady_clock::now();
  const auto elapsed = [&start] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  std::error_code error;
  fs::create_directories(options.site / "packs", error);
  if (error)
    throw MirrorError(options.site.string() + ": cannot make the folder: " + error.message());

  std::vector<PackRef> packs;
  for (const auto& input : options.inputs) {
    if (!fs::exists(input, error)) throw MirrorError(input.string() + ": no such file or folder");
    // Made absolute so that "." gets the real name of its folder; a trailing slash leaves an empty
    // file name, and the parent is then the folder meant.
    fs::path named = fs::absolute(input, error).lexically_normal();
    if (named.filename().empty()) named = named.parent_path();
    // A pack named itself is at the top of the site; a tree's packs are named from the tree.
    const bool pack = fs::is_regular_file(input, error) || holdsArt(input);
    // For the input /t the pack /t/1996/A.ZIP gets the id "1996/A.ZIP"; named directly it is just
    // "A.ZIP".
    findPacks(input, pack ? fs::path(named.filename()) : fs::path(), packs);
  }
  // Two packs of one name in the site (two trees given): the later ones numbered.
  std::set<std::string> ids;
  for (auto& ref : packs) {
    std::string id = ref.id;
    // `insert` tells whether the id was free. A second "A.ZIP" becomes "A.ZIP-2", and the count
    // goes on if that is taken as well.
    for (int n = 2; !ids.insert(id).second; ++n) id = ref.id + "-" + std::to_string(n);
    ref.id = id;
  }

  Context context{options, findUnar(options), options.site / ".mirror-scratch"};
  // Whether unar is at hand is part of what an arj, arc or zoo pack was made from.
  for (auto& ref : packs)
    if (isUnarName(ref.name)) ref.stamp += context.unar.empty() ? "|no unar" : "|unar";

  MirrorSummary summary;
  summary.packs = packs.size();
  // The whole tree as the last complete run found it: when nothing differs, nothing is read
  // or written. The state is removed before a run makes anything and written after it ends.
  std::string treeState = "screenbook mirror " + std::to_string(kSiteVersion) + "\n";
  for (const auto& ref : packs) treeState += ref.id + " " + ref.stamp + "\n";
  // A build that has the viewer's template must not take the site of one without it as up to date.
  treeState += machine::web::pageTemplate().empty() ? "no viewer\n" : "viewer\n";
  const fs::path statePath = options.site / "mirror-state.txt";
  {
    std::ifstream in(statePath, std::ios::binary);
    // The extra parentheses keep this from being read as the declaration of a function.
    const std::string last((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A state file that could not be opened is neither good nor at its end, so the run goes on to
    // compare the packs one by one.
    if (in.good() || in.eof()) {
      if (last == treeState) {
        summary.unchanged = packs.size();
        summary.seconds = elapsed();
        return summary;
      }
    }
  }
  fs::remove(statePath, error);
  // The temporary files a stopped run left at the site's top (of its own files only: a file
  // of the keeper's, a .htaccess say, stays).
  const std::set<std::string> topFiles = {"index.html",       "search.json",     "packs.json",
                                          "viewer.html",      "site.css",        "search.js",
                                          "mirror-log.jsonl", "mirror-state.txt"};
  for (fs::directory_iterator walk(options.site, error), end; !error && walk != end;
       walk.increment(error)) {
    std::error_code ignored;
    const std::string name = walk->path().filename().string();
    if (isTemporaryOf(name, topFiles) && walk->is_regular_file(ignored))
      fs::remove(walk->path(), ignored);
  }
  // Packs whose record says they were made from what is there now are left alone.
  std::vector<std::size_t> todo;
  // One place for each pack, in the order of `packs`; those still to be made stay null until their
  // job fills them.
  std::vector<json> records(packs.size());
  for (std::size_t i = 0; i < packs.size(); ++i) {
    auto record = readRecord(options.site / "packs" / packs[i].id / "record.json");
    if (record && record->value("stamp", "") == packs[i].stamp &&
        record->value("version", 0) == kSiteVersion) {
      records[i] = std::move(*record);
      ++summary.unchanged;
    } else {
      todo.push_back(i);
    }
  }
  // The largest packs start first, so a long one is less likely to be left running alone at the
  // end.
  std::stable_sort(todo.begin(), todo.end(), [&packs](std::size_t a, std::size_t b) {
    return packs[a].bytes > packs[b].bytes;
  });

  MirrorProgress state;
  state.packs = packs.size();
  state.packsDone = summary.unchanged;
  // Only packs to be made count in the bytes, while `packsDone` starts with the unchanged ones.
  for (const std::size_t i : todo) state.bytes += packs[i].bytes;
  std::mutex mutex;
  // The lines are kept by pack, so the log follows the order of the packs and not the order in
  // which jobs finish.
  std::vector<std::vector<json>> logs(packs.size());
  std::vector<std::vector<json>> innerRecords(packs.size());
  // Filled before the jobs start and read after they end. It tells whether a pack's inner records
  // are in `innerRecords` or have to be read from disk.
  std::vector<bool> madeNow(packs.size(), false);
  for (const std::size_t i : todo) madeNow[i] = true;
  if (progress) progress(state);
  auto lastReport = std::chrono::steady_clock::now();
  author::runJobs(todo.size(), options.jobs, [&](std::size_t job, unsigned) {
    const std::size_t i = todo[job];
    std::vector<PackResult> results = makePack(context, packs[i]);
    // The pack was made without the lock, so jobs hold each other up only while adding their
    // results to the shared state.
    const std::lock_guard lock(mutex);
    for (std::size_t r = 0; r < results.size(); ++r) {
      PackResult& result = results[r];
      summary.pieces += result.pieces;
      summary.refused += result.refused;
      state.pieces += result.pieces + result.refused;
      // Only the pack itself counts as made, skipped or failed; pieces were added above for the
      // archives inside it too.
      if (r == 0) {
        if (result.record.value("skipped", json()).is_boolean())
          ++summary.skipped;
        else if (result.failed)
          ++summary.failed;
        else
          ++summary.made;
        records[i] = result.record;
      } else {
        innerRecords[i].push_back(result.record);
      }
      for (auto& line : result.log) logs[i].push_back(std::move(line));
    }
    ++state.packsDone;
    state.bytesDone += packs[i].bytes;
    state.seconds = elapsed();
    // Called with the lock held, so reports come one at a time and a slow callback delays the
    // other jobs. Reports less than 200 ms apart are left out; the last state is reported after
    // the indexes.
    if (progress &&
        std::chrono::steady_clock::now() - lastReport > std::chrono::milliseconds(200)) {
      lastReport = std::chrono::steady_clock::now();
      progress(state);
    }
  });
  std::error_code ignored;
  fs::remove_all(context.scratch, ignored);

  // Every pack's record, those inside packs included, for the indexes.
  std::vector<json> all;
  for (std::size_t i = 0; i < packs.size(); ++i) {
    if (records[i].is_null()) continue;
    all.push_back(records[i]);
    if (madeNow[i]) {
      for (auto& inner : innerRecords[i]) all.push_back(std::move(inner));
    } else {
      // An unchanged pack's inner packs: their records in its folder's subfolders.
      const fs::path folder = options.site / "packs" / packs[i].id;
      for (fs::recursive_directory_iterator walk(folder, ignored), end; !ignored && walk != end;
           walk.increment(ignored)) {
        // The walk also meets the pack's own record, which is in `all` already.
        if (walk->path().filename() == "record.json" && walk->path().parent_path() != folder)
          if (auto inner = readRecord(walk->path())) all.push_back(std::move(*inner));
      }
    }
  }
  // Sorted by id, so the indexes come out the same whether a record was made now or read from
  // disk, and unchanged ones are not written again.
  std::sort(all.begin(), all.end(),
            [](const json& a, const json& b) { return a.value("id", "") < b.value("id", ""); });
  // What the mirror made for packs that are gone: the site follows the tree.
  std::set<std::string> live;
  for (const auto& ref : packs) live.insert(ref.id);
  // Packs inside packs are not in `packs`; without their ids here `removeGonePacks` would clear
  // their folders.
  for (const json& record : all) live.insert(record.value("id", ""));
  removeGonePacks(options.site, live);

  // The shared viewer: the page template with no book of its own.
  const std::string_view pageTemplate = machine::web::pageTemplate();
  if (!pageTemplate.empty()) {
    // The empty book makes this the viewer that the pack pages load in their frames, naming the
    // book after the '#'.
    const std::string viewer = selfContainedBookPage(pageTemplate, "screenbook", {}, "BOOK.EXE");
    writeIfChanged(options.site / "viewer.html", viewer);
  }
  summary.indexesWritten = writeIndexes(options.site, all);

  // The log of a run that made something: a line for every piece and pack.
  if (!todo.empty()) {
    std::string log;
    for (const auto& lines : logs)
      for (const auto& line : lines) log += line.dump() + "\n";
    writeIfChanged(options.site / "mirror-log.jsonl", log);
  }
  // Written only here, at the end, so a run that was stopped leaves no state to be taken for a
  // finished site.
  writeIfChanged(statePath, treeState);
  summary.seconds = elapsed();
  state.seconds = summary.seconds;
  if (progress) progress(state);
  return summary;
}

}  // namespace site
