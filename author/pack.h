// From page sources to book pages: importing, judging what a book can keep, and making the
// book of a book file (author/book_file.h is its language).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "author/art.h"
#include "author/book.h"
#include "author/book_file.h"

namespace author {

struct PackOptions {
  bool force = false;  // keep going past what cannot be kept, saying what was changed
  bool crop = false;   // cut wider sources at column 80 without complaint
  bool brightBackgrounds =
      false;  // bit 7 of every page is a bright background (a bright-background book)
  // The file the book is written as, whose name names the volumes of a pack too big for one
  // book (see volumeFileName); empty: the book's title and ".EXE".
  std::string output;
};

// A page read from its source: the rows the book gets, what the source said about itself.
struct PreparedPage {
  Page page;
  Format format = Format::Binary;
  int sourceWidth = 80;
  std::size_t sourceRows = 0;
  std::optional<Sauce> sauce;
  // The SAUCE record's bytes as they ended the source (EOF byte, comment block, record), kept
  // with the page by a book that keeps its pieces' names.
  std::vector<uint8_t> sauceRecord;
  bool brightBackgrounds = false;
  bool ownLook = false;  // page.facts hold a font, palette, letter spacing or aspect of its own
};

// The facts of a page drawn from `art`: its own font and palette, and the 8-pixel letter
// spacing and legacy aspect ratio its SAUCE record asks for.
PageFacts drawingFacts(const Art& art);

// Reads one page from the bytes of its source. Problems that the options do not let through
// throw PackError ("NAME: PLACE: what; how to get past it"); those they let through are added
// to `warnings` with what was done about them (cut, blink bits cleared, ...).
PreparedPage preparePage(std::span<const uint8_t> bytes, const PageSource& source,
                         const PackOptions& options, std::vector<std::string>& warnings);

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
//
// With a generated menu, pages that do not fit one book (the menu and 43 pages) go on into
// further books, its volumes: each with its own generated menu saying "volume k of n" and
// naming the others, the pieces in order, a tall piece's parts in one volume (unless they are
// more than a volume holds: they then fill volumes of their own).
struct PackedBook {
  std::vector<uint8_t> bytes;  // the book, or its volume 1
  // The book file's `sauce`: the record written after `bytes` (EOF byte, comment block and
  // record, byte for byte; empty: none). The book is `bytes` without it, as the viewer reads
  // it; the file pack writes is both.
  std::vector<uint8_t> appendedSauce;
  std::vector<std::vector<uint8_t>> laterVolumes;  // volumes 2, 3, ... (none for one book)
  std::vector<std::string> volumeNames;            // each volume's file name, volume 1's first
  // The pieces (numbered from 1, in the order read) of each volume: first and last.
  std::vector<std::pair<std::size_t, std::size_t>> volumePieces;
  // A piece taller than a volume holds fills volumes of its own: for each such volume, the
  // piece's name, its rows, and the first and last of them the volume holds (from 1); nothing
  // for a volume of whole pieces.
  struct CutRows {
    std::string name;
    std::size_t rows = 0, first = 0, last = 0;
  };
  std::vector<std::optional<CutRows>> volumeCuts;
  std::vector<PreparedPage> pages;  // as read, one for each page source that could be read
  // Where each piece of `pages` went: its index in the book file's pages, the volume (from 1),
  // its first page there (from 1) and how many pages it takes (0 when --force left it out).
  struct Placement {
    std::size_t source = 0, volume = 0, firstPage = 0, pageCount = 0;
  };
  std::vector<Placement> placements;
  std::vector<std::string> warnings, errors;
  bool brightBackgrounds = false;
  bool generatedMenu = false;
  bool ok() const { return errors.empty(); }
  std::size_t volumes() const { return 1 + laterVolumes.size(); }
  // "50 pieces in 2 volumes: OUT.EXE (pieces 1-43), OUT-2.EXE (44-50)"; with a piece cut
  // across volumes "3 pieces in 4 volumes: OUT.EXE (piece 1), OUT-2.EXE (2: BIG.BIN rows
  // 1-21500 of 30000), OUT-3.EXE (2: BIG.BIN rows 21501-30000 of 30000), OUT-4.EXE (3)"; a
  // single piece "1 piece, BIG.BIN (30000 rows), in 2 volumes: OUT.EXE (rows 1-21500),
  // OUT-2.EXE (rows 21501-30000)".
  std::string volumesText() const;
};

// Reads the page sources (and the program file) named in `book`, relative paths from `base`.
// The program region is the book's `program`, else this build's viewer for blinking or for
// bright backgrounds.
PackedBook packBook(const BookFile& book, const std::filesystem::path& base,
                    const PackOptions& options);

// A piece taller than the viewer's kRowSlots rows is read as parts of at most that many rows,
// chained in the page facts so that the viewer reads them through as one. A part ends at the
// last blank row (blank characters on one background) within its last kPartCutRows rows, so
// the cut falls between pictures, else after kRowSlots rows.
inline constexpr std::size_t kPartCutRows = 50;
// The row counts of `piece`'s parts, in order: one part for a piece within kRowSlots rows.
std::vector<std::size_t> partLengths(const Page& piece);

// The name DOS shows for a file named `name` (its last path component): empty when `name`
// is a DOS name already (1 to 8 characters, then a dot and 1 to 3 more or nothing; letters,
// digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~; either case, as DOS shows it in capitals).
// Otherwise the short name DOSBox (and, for the same name alone in its folder, Windows)
// gives it: capitals, spaces left out, the first 6 characters before the first dot, "~1",
// then the first 3 after the last dot, any other character as "_" ("my art pack.exe" gives
// "MYARTP~1.EXE"; beside names alike the number may be higher).
std::string dosShortName(std::string_view name);

// The file name of volume `number` (from 1) of the book written as `output`: OUT.EXE, then
// OUT-2.EXE, OUT-3.EXE, ... in the same folder. A DOS name stays one: the stem is shortened
// where the number would make it longer than 8 characters (ARTPACK1.EXE, ARTPAC-2.EXE).
std::string volumeFileName(std::string_view output, std::size_t number);

}  // namespace author
