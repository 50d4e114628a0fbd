// From page sources to book pages: importing, judging what a book can keep, and book files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "author/art.h"
#include "author/book.h"

namespace author {

// One page as the user names it: its source file, how to read it, its link area on page 1.
struct PageSource {
  std::string path;
  Format format = Format::Automatic;
  ImportOptions import;
  Link link;
  std::string origin;  // where it was named, for messages: "BOOK.txt:3" or "argument 2"
  // The source's bytes when they come from somewhere else than the file `path` (an archive's
  // member; `path` then names it for messages, as "PACK.ZIP:NAME.ANS").
  std::optional<std::vector<uint8_t>> content;
};

struct PackOptions {
  bool force = false;  // keep going past what cannot be kept, saying what was changed
  bool crop = false;   // cut wider sources at column 80 without complaint
  bool ice = false;    // bit 7 of every page is a bright background (a bright-background book)
};

// Raised with every message that stops a pack: messages() lists them, what() has them one a
// line.
class PackError : public std::runtime_error {
 public:
  explicit PackError(const std::string& message)
      : std::runtime_error(message), messages_{message} {}
  explicit PackError(std::vector<std::string> messages);
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  std::vector<std::string> messages_;
};

// A page read from its source: the rows the book gets, what the source said about itself.
struct PreparedPage {
  Page page;
  Format format = Format::Binary;
  int sourceWidth = 80;
  std::size_t sourceRows = 0;
  std::optional<Sauce> sauce;
  bool iceColours = false;
};

// Reads one page from the bytes of its source. Problems that the options do not let through
// throw PackError ("NAME: PLACE: what; how to get past it"); those they let through are added
// to `warnings` with what was done about them (cut, blink bits cleared, ...).
PreparedPage preparePage(std::span<const uint8_t> bytes, const PageSource& source,
                         const PackOptions& options, std::vector<std::string>& warnings);

// A book file: "screenbook book" on its first line, then one statement a line.
//   page PATH [link ROW:FIRST-LAST] [format bin|ans|xb|txt|page] [width N] [attribute HH]
//        [sauce on|off]
//   program PATH        the 12000-byte program region (or a program) instead of the viewer
//   reserved HH HH      the page table's two reserved bytes (00 4E when not given)
//   # a comment         blank lines and comments are skipped
// Paths are relative to the book file's folder; a path with spaces goes in double quotes.
//   menu PATH           page 1 from this file, the pages' links drawn on it by its author
//   menu off            no generated menu: page 1 is the first page, as listed
//   backgrounds bright  bit 7 of every page is a bright background, not blink
// A book with more than one page and no link at all gets a generated menu as page 1 (see
// author/menu.h), unless `menu` says otherwise.
struct BookFile {
  std::vector<PageSource> pages;
  std::optional<std::string> program;
  std::array<uint8_t, 2> reserved = kReservedBytes;
  std::optional<PageSource> menu;  // the author's own menu page
  bool menuOff = false;
  bool brightBackgrounds = false;
  // For a generated menu: the book's name, and a FILE_ID.DIZ or .NFO shown above the list.
  std::string title;
  std::optional<PageSource> about;
};

inline constexpr std::string_view kBookFileHeader = "screenbook book";

// True when the bytes start with the book file's header line.
bool isBookFile(std::span<const uint8_t> bytes);

// Parses a book file; `name` is used in messages. Paths are returned as written. Throws
// PackError naming every wrong line ("NAME:LINE: ...").
BookFile parseBookFile(std::string_view text, std::string_view name);
// The same, with the wrong lines added to `errors` and left out of the book, so that the pages
// of the lines that are right can still be judged in the same run.
BookFile parseBookFile(std::string_view text, std::string_view name,
                       std::vector<std::string>& errors);

// The text of a book file for `book` (paths written as they are in it).
std::string writeBookFile(const BookFile& book);

// A whole book from its book file: every page read and judged, the links checked, the
// container built. Problems do not stop at the first: `errors` lists them all (and `bytes` is
// then empty), `warnings` what --force or --crop let through and what a reader would miss
// (pages no link opens).
//
// Pieces taller than the viewer's 500 rows become consecutive pages of at most 500 rows when the
// menu is generated (each part gets its line); with the author's own links they are refused
// (--force keeps the first 500). Pages whose bit 7 means a bright background (iCE colours) make
// a bright-background book, which carries the viewer built for them; a book that mixes them with
// pages that blink is refused (--force clears bit 7 of the blinking pages).
struct PackedBook {
  std::vector<uint8_t> bytes;
  std::vector<PreparedPage> pages;  // as read, one for each page source that could be read
  std::vector<std::string> warnings, errors;
  bool brightBackgrounds = false;
  bool generatedMenu = false;
  bool ok() const { return errors.empty(); }
};

// Reads the page sources (and the program file) named in `book`, relative paths from `base`.
// The program region is the book's `program`, else this build's viewer for blinking or for
// bright backgrounds.
PackedBook packBook(const BookFile& book, const std::filesystem::path& base,
                    const PackOptions& options);

// Parses "ROW:FIRST-LAST" into a link; nullopt when the text is not of that shape or a number
// is above 255.
std::optional<Link> parseLink(std::string_view text);

}  // namespace author
