// Books: writing the container (viewer program, page table, rows) and reading any file as one.
//
// A book file is laid out as the viewer reads it:
//   offsets 0 to 11999      the viewer's program image, then zero bytes;
//   offsets 12000 to 12227  the page table: reserved bytes 00 4E, pageCount, then 45 packed
//                           5-byte entries (firstRow u16 little-endian, linkFirstColumn,
//                           linkLastColumn, linkRow); entry pageCount + 1 is the end sentinel
//                           whose firstRow is the number of rows; later entries are zero;
//   offsets 12228 to ...    the rows, 160 bytes each (80 cells of character, attribute);
//   then, when some page has facts, the page facts block (textmode/book_layout.h).
//
// Everything here is a pure function over bytes: no files, no globals, nothing read past a
// buffer whatever the bytes hold.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "textmode/book_layout.h"

namespace author {

// The layout's facts (textmode/book_layout.h), in the types the tools count in.
inline constexpr std::size_t kPageTableOffset = ::kPageTableOffset;  // the program region's size
inline constexpr std::size_t kPageTableBytes = ::kPageTableBytes;
inline constexpr std::size_t kRowDataOffset = ::kRowDataOffset;
inline constexpr std::size_t kRowBytes = ::kRowBytes;
inline constexpr std::size_t kColumns = ::kRowBytes / 2;
inline constexpr std::size_t kWindowRows = ::kWindowRows;
inline constexpr int kPageEntrySlots = ::kPageEntrySlots;
inline constexpr int kMaxPages = ::kMaxPageCount;  // the sentinel needs a slot of its own
inline constexpr int kRowSlots = ::kRowSlots;      // the most rows the viewer holds a page
inline constexpr int kMaxLinkRow = 255;            // linkRow has 8 bits
inline constexpr std::array<uint8_t, 2> kReservedBytes{0x00, 0x4E};

// A page's link area on page 1: columns firstColumn..lastColumn (1-based, inclusive) of row
// `row` (1-based row of page 1). All zero: no link.
struct Link {
  uint8_t row = 0, firstColumn = 0, lastColumn = 0;
  bool present() const { return row != 0 || firstColumn != 0 || lastColumn != 0; }
  bool operator==(const Link&) const = default;
};

// A page's own font: `characters` (256 or 512) glyphs of `height` scan lines (1-32), glyph
// after glyph, each `height` bytes top row first, bit 7 the leftmost pixel.
struct PageFont {
  uint8_t height = 16;
  uint16_t characters = 256;
  std::vector<uint8_t> glyphs;
  bool operator==(const PageFont&) const = default;
};

// A page's own 16 colours in attribute order 0-15, R G B each 0-255.
using PagePalette = std::array<uint8_t, ::kFactPaletteBytes>;

// What a page says about its screen beyond its rows (the page facts block,
// textmode/book_layout.h). All defaults: nothing to say, as in a book without the block.
struct PageFacts {
  bool brightBackgrounds = false;  // attribute bit 7 is a bright background on this page
  std::optional<PageFont> font;
  std::optional<PagePalette> palette;
  bool letterSpacing8 = false;  // SAUCE asks for 8-pixel letter spacing
  bool letterSpacing9 = false;  // SAUCE asks for 9-pixel letter spacing
  bool legacyAspect = false;    // SAUCE asks for the legacy aspect ratio
  uint8_t nextPart = 0;         // the page that continues this piece below (0: none)
  uint8_t previousPart = 0;     // the page this piece continues from (0: none)
  bool any() const { return !(*this == PageFacts{}); }
  bool operator==(const PageFacts&) const = default;
};

// One page: its rows, kRowBytes each, its link area on page 1, and its facts.
struct Page {
  Page() = default;
  Page(std::vector<uint8_t> rows_, Link link_ = {}, PageFacts facts_ = {})
      : rows(std::move(rows_)), link(link_), facts(std::move(facts_)) {}
  std::vector<uint8_t> rows;
  Link link;
  PageFacts facts;
  std::size_t rowCount() const { return rows.size() / kRowBytes; }
};

// Raised by buildContainer for pages the table cannot express.
class BookError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Container bytes: `program` (at most 12000 bytes), zeros up to 12000, the table (reserved
// bytes `reserved`), then the rows of every page in order. When some page has facts, the page
// facts block follows the rows (its fonts and palettes each written once) and the program's
// mark gets flag kProgramFlagPageFacts; a book whose pages have none is exactly as before.
// Throws BookError when the pages cannot be written at all: no page or more than kMaxPages, a
// page with no rows or rows not a multiple of kRowBytes, more than 65535 rows in all, a
// program over 12000 bytes, facts with a program that carries no mark to say so, a font of a
// height outside 1-32, other than 256 or 512 characters or not height * characters bytes, a
// part outside the book's pages. It does not judge what the viewer can show (see
// viewerLimits).
// `trailer`, when given, follows the facts block (which is then written even when no page has
// facts): the piece names block (author/piece_names.h).
std::vector<uint8_t> buildContainer(std::span<const uint8_t> program, std::span<const Page> pages,
                                    std::array<uint8_t, 2> reserved = kReservedBytes,
                                    std::span<const uint8_t> trailer = {});

// What the viewer cannot show of these pages, one message a problem (empty when none): more
// than kMaxPages pages, an empty page, a page over kRowSlots rows, a page that is not whole rows,
// a link outside page 1's rows or rows 1..255, columns outside 1..80 or reversed.
std::vector<std::string> viewerLimits(std::span<const Page> pages);

struct PageEntry {
  uint16_t firstRow = 0;
  uint8_t linkFirstColumn = 0, linkLastColumn = 0, linkRow = 0;
  bool operator==(const PageEntry&) const = default;
};

// One way a file departs from a well-formed book. `rule` is a short stable identifier (for
// scripts), `text` a sentence for people. Every rule but "unreachable-page" is about the
// file's structure; an unreachable page is shown right, it is only never opened.
struct Departure {
  std::string rule;
  std::string text;
  // About the file's structure: every rule but "unreachable-page".
  bool structural() const { return rule != "unreachable-page"; }
};

// A harmless oddity of a file read as a book. `unread`: it is about bytes the viewer never
// reads (rows before page 1 or past the sentinel, unused entries), which unpack does not keep.
struct Note {
  std::string text;
  bool unread = false;
};

// A file read as a container. Fields that the file is too short to hold are zero.
struct Container {
  std::size_t fileBytes = 0;
  bool hasTable = false;                             // the file holds all 228 table bytes
  std::array<uint8_t, kPageTableBytes> table{};      // raw table bytes (zero where missing)
  uint8_t pageCount = 0;                             // table byte 2
  std::array<PageEntry, kPageEntrySlots> entries{};  // entry i is entries[i - 1]
  std::span<const uint8_t> program;                  // offsets 0 to 11999 (or less)
  std::size_t rowAreaBytes = 0;                      // offset 12228 to the end of the file
  // The row area's bytes, for a file read whole (readContainer); empty for a container read
  // from the file's head alone (readContainerHead).
  std::span<const uint8_t> rowArea;
  std::size_t programImageBytes = 0;  // load image an MZ header declares (0: no MZ header)
  // Each page's facts (entry p is facts[p - 1]) when the book carries a facts block that
  // could be read; empty otherwise. A fact that does not fit the file is left out, and
  // departs as "page-facts".
  std::vector<PageFacts> facts;
  // Where the facts block begins (rowOffset of the sentinel's firstRow) when the mark says
  // the book carries one; 0 otherwise.
  std::size_t factsOffset = 0;
  std::vector<Departure> departures;  // empty: well formed
  std::vector<Note> notes;            // harmless oddities (unread bytes that are not zero, ...)

  bool wellFormed() const { return departures.empty(); }
  std::size_t wholeRows() const { return rowAreaBytes / kRowBytes; }
  // Entry p (1-based, 1 to 45: the pages' and then the sentinel's).
  const PageEntry& entry(int p) const { return entries[static_cast<std::size_t>(p - 1)]; }
  // Rows of page p (1-based) as the table gives them: firstRow of entry p + 1 minus firstRow
  // of entry p; negative or zero for a broken table; 0 for p outside 1..44.
  long pageRows(int page) const;
  // Where page p's rows lie in the row area, clipped to the bytes the file holds: the offset
  // from 12228 and the length (0 when the page lies outside the row area or p is outside
  // 1..44).
  struct Extent {
    std::size_t offset = 0, length = 0;
  };
  Extent pageExtent(int page) const;
  // The bytes of page p's rows that the file holds (pageExtent of rowArea).
  std::span<const uint8_t> pageBytes(int page) const;
  // Pages one can speak of: pageCount, at most kMaxPages.
  int pages() const { return pageCount > kMaxPages ? kMaxPages : pageCount; }
};

// Reads any bytes as a container and lists every departure from a well-formed book. The
// returned spans point into `file`, which must outlive the result.
Container readContainer(std::span<const uint8_t> file);
// The same judgement from the first bytes of a file alone (its program region and page
// table: at most kRowDataOffset bytes, all the file has when it is shorter) and the file's
// size, for readers that then read the rows a page at a time. `rowArea` is left empty; the
// span `program` points into `head`.
Container readContainerHead(std::span<const uint8_t> head, std::size_t fileBytes);
// Reads the facts block of a container read by readContainerHead from `tail`, the file's
// bytes from c.factsOffset to its end: fills c.facts and adds a "page-facts" departure for
// each thing that is wrong with it (a bad header, an offset or length past the file, a
// height or count out of range, a part outside the pages). Nothing to do when c.factsOffset
// is 0. readContainer does this itself.
void readPageFacts(Container& c, std::span<const uint8_t> tail);
// The facts of page p (1-based): the block's, or none.
PageFacts pageFacts(const Container& c, int page);
// A vector that dies at the end of the call would leave the spans dangling.
Container readContainer(const std::vector<uint8_t>&& file) = delete;

// Pages 2 to pageCount that no click on page 1 opens: no link, a link on no row of page 1 that
// can be shown (1 to page 1's rows, at most 255) or on no column 1 to 80, or a link every cell
// of which is taken by an earlier entry's area (the viewer opens the first entry whose area
// holds the cell). readContainer reports them as the departure "unreachable-page".
std::vector<int> unreachablePages(const Container& book);
// The same rule over the links of pages 1, 2, ... (links[p - 1] is page p's) and page 1's rows,
// for a writer that judges its pages before it builds them.
std::vector<int> unreachablePages(std::span<const Link> links, std::size_t menuRows);

}  // namespace author
