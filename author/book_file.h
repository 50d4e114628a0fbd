// The book-file language: the pages of a book named one a line ("screenbook book", then
// page, menu, backgrounds, program, reserved and sauce statements), read and written, and the
// messages that stop a pack.
#pragma once

#include <array>
#include <cstdint>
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
  // The piece's name as the book keeps it (its path within a pack, '/' between folders;
  // empty: the book keeps no name for it).
  std::string name;
  // The file ends in a SAUCE record that the book keeps with the page, not read for how to
  // import the rows ("sauce keep").
  bool keepSauce = false;
  // The page's facts as the book file gives them (next and previous part, bright backgrounds,
  // letter spacing, aspect), instead of what pack finds.
  std::optional<PageFacts> facts;
  // The page's own font (raw glyphs: `fontCharacters` of them, each a height of bytes) and
  // palette (48 bytes, R G B of colours 0-15) from these files, relative as the page's path.
  std::string fontFile, paletteFile;
  uint16_t fontCharacters = 256;
  // The subfolder of a pack the piece lies in ("art", "art/old"; empty at the pack's top),
  // under which a generated menu lists it.
  std::string group;
  // The source's bytes when they come from somewhere else than the file `path` (an archive's
  // member; `path` then names it for messages, as "PACK.ZIP:NAME.ANS").
  std::optional<std::vector<uint8_t>> content;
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

// A book file: "screenbook book" on its first line, then one statement a line.
//   page PATH [link ROW:FIRST-LAST] [format bin|ans|xb|txt|page] [width N] [attribute HH]
//        [sauce on|off|keep] [encoding cp437|utf-8] [name NAME] [next N] [previous N]
//        [screen bright] [spacing 8] [aspect legacy] [font FILE] [glyphs 256|512]
//        [palette FILE]
//   program PATH        the 12000-byte program region (or a program) instead of the viewer
//   reserved HH HH      the page table's two reserved bytes (00 4E when not given)
//   sauce PATH          a SAUCE record (its EOF byte, comment block and record, byte for
//                       byte) after the book's last byte, as file lists append one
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
  // The file of a SAUCE record appended after the book (its first volume), as unpack keeps
  // the record a file list appended to a book.
  std::optional<std::string> sauce;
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

// Parses "ROW:FIRST-LAST" into a link; nullopt when the text is not of that shape or a number
// is above 255.
std::optional<Link> parseLink(std::string_view text);

}  // namespace author
