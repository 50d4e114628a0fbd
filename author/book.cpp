/*
 * Builds a book file from a viewer program and pages of text rows, and reads one back into a
 * Container, noting where it departs from the layout. The file holds the program region, the page
 * table, the rows of the pages in order, then a facts block and a trailer where there are any. A
 * table entry gives its page's first row, and a sentinel entry after the last page gives the row
 * where the pages end, so a page's length is the difference between two neighbouring entries.
 * Writing throws BookError at the first thing the layout cannot hold; reading records departures
 * and goes on as far as the bytes allow. readContainerHead has to run before readPageFacts,
 * because it finds the page count and the facts block's offset.
 */
#include "author/book.h"

#include <algorithm>
#include <concepts>
#include <string>

namespace author {

namespace {

// A uint8_t is promoted to int here, so a byte of 65 prints as "65" and not as the letter A.
std::string number(std::integral auto value) { return std::to_string(value); }

// Little-endian words of a file.
std::size_t u16(std::span<const uint8_t> bytes, std::size_t at) {
  // Bounds are the caller's to check: at + 1 must lie inside the bytes. 34h 12h reads as 1234h.
  return std::size_t{bytes[at]} | (std::size_t{bytes[at + 1]} << 8);
}

// The MZ header's declared load image, header included: pages of 512 bytes, the last one
// partly filled. 0 when the bytes do not start with an MZ header.
std::size_t mzImageBytes(std::span<const uint8_t> bytes) {
  // The words read below end at byte 5, hence the minimum of six bytes.
  if (bytes.size() < 6 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
  const std::size_t lastPage = u16(bytes, 2);
  const std::size_t pages = u16(bytes, 4);
  // Without this, pages - 1 would wrap round to a huge number.
  if (pages == 0) return 0;
  // A last page of 0 bytes means that it is full: 3 pages give 1536 bytes with lastPage 0, and 2 *
  // 512 + 100 = 1124 with lastPage 100.
  return lastPage == 0 ? pages * 512 : (pages - 1) * 512 + lastPage;
}

// Writes in place, so the vector must already reach at + 1. Bits above the low 16 are dropped
// without a word, so a value that may be larger has to be checked first.
void putU16(std::vector<uint8_t>& out, std::size_t at, std::size_t value) {
  out[at] = static_cast<uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// Low word first: 12345678h is stored as 78h 56h 34h 12h.
void putU32(std::vector<uint8_t>& out, std::size_t at, std::size_t value) {
  putU16(out, at, value & 0xFFFF);
  putU16(out, at + 2, (value >> 16) & 0xFFFF);
}

// Each byte is widened before its shift; as a plain int, a top byte of 80h or more would be
// shifted into the sign bit.
uint32_t u32(std::span<const uint8_t> bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes[at]) | (static_cast<uint32_t>(bytes[at + 1]) << 8) |
         (static_cast<uint32_t>(bytes[at + 2]) << 16) |
         (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

// What the facts block cannot hold of the pages' facts, as the BookError buildContainer
// raises.
void checkFacts(std::span<const uint8_t> program, std::span<const Page> pages) {
  // The book announces its facts by a bit in the program region, which appendFacts sets later, so
  // a program without the mark has to be refused before anything is written.
  if (!programHasMark(program.data(), static_cast<uint32_t>(program.size())))
    throw BookError(
        "the pages have facts of their own (screen mode, font, palette or parts), but the "
        "program region carries no viewer mark (\"SB\" at offset 1Ch) to say so");
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageFacts& f = pages[i].facts;
    const std::string name = "page " + number(i + 1);
    if (f.font) {
      const PageFont& font = *f.font;
      if (font.height < 1 || font.height > kFactMaxFontHeight)
        throw BookError(name + "'s font is " + number(font.height) +
                        " scan lines high, not 1 to 32");
      if (font.characters != 256 && font.characters != 512)
        throw BookError(name + "'s font has " + number(font.characters) +
                        " characters, not 256 or 512");
      // Height and count have passed their own checks by now, so this is the exact size the reader
      // will derive: 256 glyphs of 16 scan lines take 4096 bytes.
      const std::size_t bytes = std::size_t{font.height} * font.characters;
      if (font.glyphs.size() != bytes)
        throw BookError(name + "'s font is " + number(font.glyphs.size()) + " bytes, not " +
                        number(bytes) + " (" + number(font.characters) + " glyphs of " +
                        number(font.height) + " scan lines)");
    }
    // Part 0 stands for no part and passes both tests. In a book of 3 pages, page 2 may name 1 or
    // 3; 4 is out of range and 2 is the page itself.
    for (const uint8_t part : {f.nextPart, f.previousPart})
      if (part > pages.size() || part == i + 1)
        throw BookError(name + "'s part " + number(part) + " is not another page of the book (1-" +
                        number(pages.size()) + ")");
  }
}

// Appends the facts block of `pages` to `out`, which ends with the rows.
void appendFacts(std::vector<uint8_t>& out, std::span<const Page> pages) {
  // Kept as an offset and not as a pointer, since the inserts below can move the vector's storage.
  // As out begins at the start of the file, offsets into it are also file offsets.
  const std::size_t block = out.size();
  // The header and all entries are laid down as zeros first, so fonts and palettes land behind
  // them. Fields not written below stay 0, which matters: the reader reports a font or palette
  // field that is set without its flag.
  out.resize(block + kFactsHeaderBytes + kFactsEntryBytes * pages.size(), 0);
  std::copy(std::begin(kFactsMagic), std::end(kFactsMagic),
            out.begin() + static_cast<std::ptrdiff_t>(block));
  putU16(out, block + 4, pages.size());
  // The reader steps from entry to entry by this stored size, not by its own constant.
  putU16(out, block + 6, kFactsEntryBytes);
  // Each distinct font and palette once, where it was first written.
  std::vector<std::pair<const std::vector<uint8_t>*, std::size_t>> fonts;
  // The keys point into the caller's pages, which do not change during the call, so comparing
  // needs no copies.
  std::vector<std::pair<const PagePalette*, std::size_t>> palettes;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const PageFacts& f = pages[i].facts;
    const std::size_t entry = block + kFactsHeaderBytes + kFactsEntryBytes * i;
    uint8_t flags = 0;
    if (f.brightBackgrounds) flags |= kFactBrightBackgrounds;
    if (f.letterSpacing8) flags |= kFactLetterSpacing8;
    if (f.letterSpacing9) flags |= kFactLetterSpacing9;
    if (f.legacyAspect) flags |= kFactLegacyAspect;
    if (f.font) {
      flags |= kFactFont;
      out[entry + kFactFontHeightAt] = f.font->height;
      out[entry + kFactFontCountAt] = f.font->characters == 512 ? kFactFontCount512 : 0;
      // 0 can mean "not stored yet" because the block lies behind the program and table, so no
      // font starts at offset 0.
      std::size_t at = 0;
      // Only the glyph bytes are compared. 256 glyphs of 16 lines and 512 of 8 are both 4096 bytes
      // and may share one copy, as height and count stay in each page's own entry.
      for (const auto& [glyphs, offset] : fonts)
        if (*glyphs == f.font->glyphs) at = offset;
      if (at == 0) {
        // The size before the insert is where the glyphs will begin.
        at = out.size();
        out.insert(out.end(), f.font->glyphs.begin(), f.font->glyphs.end());
        fonts.emplace_back(&f.font->glyphs, at);
      }
      putU32(out, entry + kFactFontOffsetAt, at);
    }
    if (f.palette) {
      flags |= kFactPalette;
      // Works as for fonts: 0 is "not stored yet", and pages with equal colours point at one copy.
      std::size_t at = 0;
      for (const auto& [colours, offset] : palettes)
        if (*colours == *f.palette) at = offset;
      if (at == 0) {
        at = out.size();
        out.insert(out.end(), f.palette->begin(), f.palette->end());
        palettes.emplace_back(&*f.palette, at);
      }
      putU32(out, entry + kFactPaletteOffsetAt, at);
    }
    // Written once the font and palette branches have added their bits.
    out[entry + kFactFlagsAt] = flags;
    out[entry + kFactNextPartAt] = f.nextPart;
    out[entry + kFactPreviousPartAt] = f.previousPart;
  }
  // The reader looks for a facts block only when this bit is set; without it the block would be
  // counted as rows.
  out[kProgramFlagsOffset] |= kProgramFlagPageFacts;
}

}  // namespace

// Limits are checked before the output is allocated, so a throw leaves nothing half built. Link
// bytes are written as given; viewerLimits is what judges them.
std::vector<uint8_t> buildContainer(std::span<const uint8_t> program, std::span<const Page> pages,
                                    std::array<uint8_t, 2> reserved,
                                    std::span<const uint8_t> trailer) {
  if (program.size() > kPageTableOffset)
    throw BookError("the viewer program is " + number(program.size()) + " bytes, more than the " +
                    number(kPageTableOffset) + " bytes before the page table");
  if (pages.empty()) throw BookError("a book needs at least one page");
  if (pages.size() > static_cast<std::size_t>(kMaxPages))
    throw BookError(number(pages.size()) + " pages: the page table has room for " +
                    number(kMaxPages));
  std::size_t totalRows = 0;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    // Empty pages are refused too, which makes the first rows strictly increase, as the reader
    // expects.
    if (page.rows.empty() || page.rows.size() % kRowBytes != 0)
      throw BookError("page " + number(i + 1) + " is " + number(page.rows.size()) +
                      " bytes, not a whole number of rows");
    totalRows += page.rowCount();
  }
  // The limit is on the sum and not on a single page, because the sentinel stores the total.
  if (totalRows > 0xFFFF)
    throw BookError(number(totalRows) + " rows in all: row numbers have 16 bits (65535 at most)");
  // A trailer forces a facts block even when no page has facts. Without one the reader takes all
  // bytes to the end of the file as rows, so a trailer of 320 bytes would look like two rows past
  // the sentinel.
  const bool facts =
      !trailer.empty() ||
      std::any_of(pages.begin(), pages.end(), [](const Page& page) { return page.facts.any(); });
  if (facts) checkFacts(program, pages);

  // The zero fill pads a program shorter than its region and leaves the unused table slots zero,
  // which readContainerHead looks for.
  std::vector<uint8_t> out(kRowDataOffset + totalRows * kRowBytes, 0);
  std::copy(program.begin(), program.end(), out.begin());
  uint8_t* table = out.data() + kPageTableOffset;
  table[0] = reserved[0];
  table[1] = reserved[1];
  table[2] = static_cast<uint8_t>(pages.size());
  std::size_t row = 0;
  // Slots count from 0 behind the three leading bytes, so slot 2 starts at table byte 13. The row
  // goes low byte first: 300 becomes 2Ch 01h.
  auto putEntry = [&](std::size_t slot, std::size_t firstRow, const Link& link) {
    uint8_t* entry = table + 3 + 5 * slot;
    entry[0] = static_cast<uint8_t>(firstRow & 0xFF);
    entry[1] = static_cast<uint8_t>(firstRow >> 8);
    entry[2] = link.firstColumn;
    entry[3] = link.lastColumn;
    entry[4] = link.row;
  };
  uint8_t* rows = out.data() + kRowDataOffset;
  // row runs on across pages: pages of 25 and 50 rows get first rows 0 and 25, and leave 75 for
  // the sentinel.
  for (std::size_t i = 0; i < pages.size(); ++i) {
    putEntry(i, row, pages[i].link);
    std::copy(pages[i].rows.begin(), pages[i].rows.end(), rows + row * kRowBytes);
    row += pages[i].rowCount();
  }
  // The sentinel has no link. Its row gives the last page its length and tells the reader where a
  // facts block starts.
  putEntry(pages.size(), row, Link{});
  // This must follow the rows directly, since the reader computes the block's offset from the
  // sentinel. It may also move the storage, so table and rows are not to be used from here on.
  if (facts) appendFacts(out, pages);
  out.insert(out.end(), trailer.begin(), trailer.end());
  return out;
}

// Collects all problems instead of stopping at the first, and judges what buildContainer lets
// through: pages too long for the viewer and links that do not fit page 1.
std::vector<std::string> viewerLimits(std::span<const Page> pages) {
  std::vector<std::string> problems;
  if (pages.empty()) problems.push_back("a book needs at least one page");
  if (pages.size() > static_cast<std::size_t>(kMaxPages))
    problems.push_back(number(pages.size()) + " pages: the viewer shows at most " +
                       number(kMaxPages));
  // Links lie on page 1, so its length bounds the link rows of all pages.
  const std::size_t menuRows = pages.empty() ? 0 : pages[0].rowCount();
  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& page = pages[i];
    const std::string name = "page " + number(i + 1);
    if (page.rows.size() % kRowBytes != 0)
      problems.push_back(name + " is " + number(page.rows.size()) +
                         " bytes, not a whole number of 160-byte rows");
    if (page.rowCount() == 0) problems.push_back(name + " is empty");
    if (page.rowCount() > static_cast<std::size_t>(kRowSlots))
      problems.push_back(name + " has " + number(page.rowCount()) +
                         " rows: the viewer holds at most " + number(kRowSlots));
    const Link& link = page.link;
    // A page without a link is no problem here; unreachablePages is the check that finds it.
    if (!link.present()) continue;
    if (link.firstColumn < 1 || link.lastColumn > kColumns || link.firstColumn > link.lastColumn)
      problems.push_back(name + "'s link columns " + number(link.firstColumn) + "-" +
                         number(link.lastColumn) + " are not a range within 1-80");
    if (link.row < 1 || link.row > menuRows)
      problems.push_back(name + "'s link row " + number(link.row) + " is not a row of page 1 (1-" +
                         number(std::min<std::size_t>(menuRows, kMaxLinkRow)) + ")");
  }
  return problems;
}

// The difference is signed on purpose: 0 is an empty page and a negative number means that the
// entries run backwards, which readContainerHead reports in different words. Stopping at kMaxPages
// keeps page + 1 within the table's slots.
long Container::pageRows(int page) const {
  if (page < 1 || page > kMaxPages) return 0;
  return long{entry(page + 1).firstRow} - long{entry(page).firstRow};
}

// Offsets count from the start of the row area, not of the file. First rows 25 and 75 give offset
// 4000 and length 8000.
Container::Extent Container::pageExtent(int page) const {
  if (page < 1 || page > kMaxPages) return {};
  const std::size_t first = entry(page).firstRow * kRowBytes;
  // A page running past the row area is clipped to what is there; one that starts beyond it, or
  // whose entries run backwards, comes out empty below.
  const std::size_t end = std::min<std::size_t>(entry(page + 1).firstRow * kRowBytes, rowAreaBytes);
  if (first >= end) return {};
  return {first, end - first};
}

// After readContainerHead alone no row bytes are attached, so this returns an empty span even
// where pageExtent gives a length.
std::span<const uint8_t> Container::pageBytes(int page) const {
  const Extent extent = pageExtent(page);
  if (extent.length == 0 || extent.offset + extent.length > rowArea.size()) return {};
  return rowArea.subspan(extent.offset, extent.length);
}

// A cell belongs to the first entry that covers it, so a page opens only through a cell no earlier
// entry has. If page 2 links columns 1-40 of a row, page 3 on columns 10-30 of that row is
// unreachable, while on 30-50 it still opens through 41-50.
std::vector<int> unreachablePages(std::span<const Link> links, std::size_t menuRows) {
  std::vector<int> out;
  // Capping at kMaxLinkRow keeps link.row a valid index into taken, which has one row more because
  // rows count from 1.
  const std::size_t rows = std::min<std::size_t>(menuRows, kMaxLinkRow);
  // taken[row][column]: some earlier entry's area holds the cell.
  std::vector<std::array<bool, kColumns + 1>> taken(static_cast<std::size_t>(kMaxLinkRow) + 1);
  for (auto& row : taken) row.fill(false);
  const std::size_t pages = std::min<std::size_t>(links.size(), kMaxPages);
  for (std::size_t p = 1; p <= pages; ++p) {
    const Link& link = links[p - 1];
    bool opens = false;
    if (link.row >= 1 && link.row <= rows) {
      // Columns are clamped to 1-80 to stay inside the array. A reversed range runs the loop zero
      // times, so it opens nothing.
      const std::size_t first = std::max<std::size_t>(link.firstColumn, 1);
      const std::size_t last = std::min<std::size_t>(link.lastColumn, kColumns);
      for (std::size_t column = first; column <= last; ++column) {
        // The walk goes on after a free cell is found, since later entries need the whole area
        // marked.
        if (!taken[link.row][column]) opens = true;
        taken[link.row][column] = true;
      }
    }
    // Page 1 is not listed even without a link, but its link still takes cells from later pages.
    if (p > 1 && !opens) out.push_back(static_cast<int>(p));
  }
  return out;
}

std::vector<int> unreachablePages(const Container& c) {
  if (!c.hasTable) return {};
  std::vector<Link> links;
  for (int p = 1; p <= c.pages(); ++p) {
    const PageEntry& e = c.entry(p);
    // The row comes first here, whereas the table stores first column, last column, row.
    links.push_back({e.linkRow, e.linkFirstColumn, e.linkLastColumn});
  }
  // A negative length for page 1 becomes 0; cast directly it would turn into a huge row count.
  return unreachablePages(links, static_cast<std::size_t>(std::max<long>(c.pageRows(1), 0)));
}

Container readContainer(std::span<const uint8_t> file) {
  // The head is judged from the bytes up to the row data and the full file size, so the rows need
  // not be looked at.
  Container c = readContainerHead(file.first(std::min(file.size(), kRowDataOffset)), file.size());
  if (c.hasTable) c.rowArea = file.subspan(kRowDataOffset, c.rowAreaBytes);
  // 0 safely means "no block", as a block cannot begin before the row data.
  if (c.factsOffset) readPageFacts(c, file.subspan(c.factsOffset));
  return c;
}

void readPageFacts(Container& c, std::span<const uint8_t> tail) {
  if (c.factsOffset == 0) return;
  auto depart = [&](std::string text) { c.departures.push_back({"page-facts", std::move(text)}); };
  const std::string where = "the page facts block at offset " + number(c.factsOffset);
  if (tail.size() < kFactsHeaderBytes) {
    depart(where + " (the mark says the book has one) is cut short: the file ends " +
           number(tail.size()) + " bytes into its 8-byte header");
    return;
  }
  if (!std::equal(std::begin(kFactsMagic), std::end(kFactsMagic), tail.begin())) {
    depart(where + " does not begin with \"SBF1\" (the mark says the book has one)");
    return;
  }
  const std::size_t count = u16(tail, 4);
  const std::size_t entryBytes = u16(tail, 6);
  const std::size_t pages = static_cast<std::size_t>(c.pages());
  // A wrong count is only noted; the loop below reads as many entries as both sides have.
  if (count != pages)
    depart(where + " holds " + number(count) + " entries, the page table " + number(pages) +
           " pages");
  // Larger entries are accepted: the loop steps by the stored size and reads just the fields it
  // knows at the front of each.
  if (entryBytes < kFactsEntryBytes) {
    depart(where + " gives entries of " + number(entryBytes) + " bytes, fewer than the 16 of " +
           "their fields");
    return;
  }
  if (kFactsHeaderBytes + entryBytes * count > tail.size()) {
    depart(where + ": its " + number(count) + " entries of " + number(entryBytes) +
           " bytes run past the end of the file");
    return;
  }
  // Sized by the page table, so pages without an entry keep default facts.
  c.facts.assign(pages, PageFacts{});
  // The fonts' and palettes' offsets count from the start of the file, so the bound does too: this
  // is the offset just past the last byte.
  const std::size_t end = c.factsOffset + tail.size();
  for (std::size_t i = 0; i < std::min(count, pages); ++i) {
    const auto e = tail.subspan(kFactsHeaderBytes + entryBytes * i, kFactsEntryBytes);
    PageFacts& f = c.facts[i];
    const std::string name = "page " + number(i + 1);
    const uint8_t flags = e[kFactFlagsAt];
    // Unknown bits are reported, but the known ones are still used.
    if (flags & ~kFactKnownFlags)
      depart(name + "'s facts set flag bits " + number(flags & ~kFactKnownFlags) +
             " that mean nothing");
    f.brightBackgrounds = flags & kFactBrightBackgrounds;
    f.letterSpacing8 = flags & kFactLetterSpacing8;
    f.letterSpacing9 = flags & kFactLetterSpacing9;
    f.legacyAspect = flags & kFactLegacyAspect;
    const uint8_t height = e[kFactFontHeightAt];
    const uint8_t countCode = e[kFactFontCountAt];
    const uint32_t fontAt = u32(e, kFactFontOffsetAt);
    if (flags & kFactFont) {
      // Codes above 1 count as 256 here just to give a size; the checks below refuse them before
      // any glyph is read.
      const std::size_t characters = countCode == kFactFontCount512 ? 512 : 256;
      const std::size_t bytes = characters * height;
      if (height < 1 || height > kFactMaxFontHeight)
        depart(name + "'s font is " + number(height) + " scan lines high, not 1 to 32");
      else if (countCode > kFactFontCount512)
        depart(name + "'s font count code is " + number(countCode) + ", not 0 (256) or 1 (512)");
      else if (fontAt < c.factsOffset || fontAt + bytes > end)
        depart(name + "'s font (" + number(bytes) + " bytes at offset " + number(fontAt) +
               ") lies outside the facts block (offsets " + number(c.factsOffset) + " to " +
               number(end - 1) + ")");
      else {
        // The range check has passed, so the subtraction cannot wrap. It turns the file offset
        // into one within tail.
        const auto glyphs = tail.subspan(fontAt - c.factsOffset, bytes);
        f.font =
            PageFont{height, static_cast<uint16_t>(characters), {glyphs.begin(), glyphs.end()}};
      }
    } else if (height || countCode || fontAt) {
      // appendFacts leaves these fields 0 for a page without a font, so a value here contradicts
      // the flags.
      depart(name + "'s facts give a font height, count or offset without the font flag");
    }
    const uint32_t paletteAt = u32(e, kFactPaletteOffsetAt);
    if (flags & kFactPalette) {
      // The last offset that fits is end - 48. A palette outside the block is reported and the
      // page is left without one.
      if (paletteAt < c.factsOffset || paletteAt + std::size_t{kFactPaletteBytes} > end)
        depart(name + "'s palette (48 bytes at offset " + number(paletteAt) +
               ") lies outside the facts block (offsets " + number(c.factsOffset) + " to " +
               number(end - 1) + ")");
      else {
        PagePalette palette{};
        const auto colours = tail.subspan(paletteAt - c.factsOffset, palette.size());
        std::copy(colours.begin(), colours.end(), palette.begin());
        f.palette = palette;
      }
    } else if (paletteAt) {
      depart(name + "'s facts give a palette offset without the palette flag");
    }
    // Both links follow one rule: 0 means none, and a bad number is reported and not stored, so
    // users of the facts do not meet it.
    for (const auto& [at, word] :
         {std::pair{kFactNextPartAt, "next"}, std::pair{kFactPreviousPartAt, "previous"}}) {
      const uint8_t part = e[at];
      if (part > pages || part == i + 1)
        depart(name + "'s " + word + " part is page " + number(part) +
               ", not another page of the book (1-" + number(pages) + ")");
      else
        (at == kFactNextPartAt ? f.nextPart : f.previousPart) = part;
    }
  }
}

// An unknown page and a book without facts both give default facts, so callers need no test of
// their own.
PageFacts pageFacts(const Container& c, int page) {
  if (page < 1 || static_cast<std::size_t>(page) > c.facts.size()) return {};
  return c.facts[static_cast<std::size_t>(page - 1)];
}

// file may be just the start of the book, while fileBytes is the size of the whole; the row area
// and facts offset are worked out from the latter. Departures do not stop the judging, except for
// a file too short or a page count of 0.
Container readContainerHead(std::span<const uint8_t> file, std::size_t fileBytes) {
  Container c;
  c.fileBytes = fileBytes;
  c.program = file.first(std::min(file.size(), kPageTableOffset));
  c.programImageBytes = mzImageBytes(c.program);
  auto depart = [&](std::string rule, std::string text) {
    c.departures.push_back({std::move(rule), std::move(text)});
  };

  // Whatever part of the table exists is kept, even when the file turns out to be too short below.
  if (file.size() > kPageTableOffset) {
    const auto table = file.subspan(kPageTableOffset)
                           .first(std::min(file.size() - kPageTableOffset, kPageTableBytes));
    std::copy(table.begin(), table.end(), c.table.begin());
  }
  // On this return hasTable stays unset, which keeps readContainer from slicing rows and
  // unreachablePages from judging links.
  if (fileBytes < kRowDataOffset || file.size() < kRowDataOffset) {
    depart("file-too-short", "the file is " + number(fileBytes) + " bytes: a book needs at least " +
                                 number(kRowDataOffset) + " (program region and page table)");
    return c;
  }
  c.hasTable = true;
  // Provisional: it reaches to the end of the file until a facts block is found below.
  c.rowAreaBytes = fileBytes - kRowDataOffset;
  c.pageCount = c.table[2];
  // All slots are decoded, not just those in use, because the sentinel and the unused ones are
  // examined later.
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    const uint8_t* e = c.table.data() + 3 + 5 * i;
    c.entries[i] = PageEntry{static_cast<uint16_t>(e[0] | (e[1] << 8)), e[2], e[3], e[4]};
  }
  // A book with a facts block: the row area ends where the block begins, at the sentinel's
  // row.
  if (programHasPageFacts(c.program.data(), static_cast<uint32_t>(c.program.size())) &&
      c.pageCount >= 1 && c.pageCount <= kMaxPages) {
    // Counting from 0, entries[pageCount] is the sentinel, and the count was tested first to keep
    // the index in range. With 75 rows the block starts 75 * 160 = 12000 bytes after the row data
    // offset.
    const std::size_t block = kRowDataOffset + kRowBytes * c.entries[c.pageCount].firstRow;
    if (block <= fileBytes) {
      c.factsOffset = block;
      // Ending the row area here keeps the facts and any trailer out of the row checks that
      // follow.
      c.rowAreaBytes = block - kRowDataOffset;
    } else {
      depart("page-facts",
             "the mark says the book carries page facts after its rows, but the "
             "end sentinel's row " +
                 number(c.entries[c.pageCount].firstRow) + " (offset " + number(block) +
                 ") lies past the end of the file (" + number(fileBytes) + " bytes)");
    }
  }

  if (c.programImageBytes > kPageTableOffset)
    depart("program-too-large", "the MZ header declares a load image of " +
                                    number(c.programImageBytes) +
                                    " bytes, which runs into the page table at 12000");
  if (c.rowAreaBytes % kRowBytes != 0)
    depart("partial-row", "the row area is " + number(c.rowAreaBytes) +
                              " bytes, not a multiple of 160 (" +
                              number(c.rowAreaBytes % kRowBytes) + " bytes of a partial last row)");
  // A count above 44 is reported and judging goes on with c.pages(); only 0 ends it, as there is
  // no page 1 to measure links against.
  if (c.pageCount < 1 || c.pageCount > kMaxPages) {
    depart("page-count", "pageCount is " + number(c.pageCount) + ", not 1 to 44");
  }
  if (c.pageCount < 1) return c;  // no pages to judge

  const int pages = c.pages();
  for (int p = 1; p <= pages; ++p) {
    const long rows = c.pageRows(p);
    const std::string name = "page " + number(p);
    if (rows <= 0)
      depart("rows-not-increasing", name + ": firstRow " + number(c.entry(p).firstRow) +
                                        (p == pages ? " of its entry, sentinel firstRow "
                                                    : " of its entry, next entry's firstRow ") +
                                        number(c.entry(p + 1).firstRow) +
                                        (rows == 0 ? ": the page is empty" : ": pages overlap"));
    else if (rows > kRowSlots)
      depart("page-too-long", name + " has " + number(rows) + " rows, more than the " +
                                  number(kRowSlots) + " the viewer holds");
  }
  const std::size_t sentinel = c.entry(pages + 1).firstRow;
  // Leftover bytes count as a mismatch even when the whole rows agree, so a partial last row
  // brings this departure as well as "partial-row".
  if (sentinel != c.wholeRows() || c.rowAreaBytes % kRowBytes != 0)
    depart("sentinel-rows", "the end sentinel (entry " + number(pages + 1) + ") has firstRow " +
                                number(sentinel) + ", the row area holds " + number(c.wholeRows()) +
                                " whole rows (" + number(c.rowAreaBytes) + " bytes)");
  const long menuRows = c.pageRows(1);
  for (int p = 1; p <= pages; ++p) {
    const PageEntry& e = c.entry(p);
    // Three zero bytes mean that there is no link, which is not a bad link; the page then turns up
    // as unreachable below.
    if (e.linkFirstColumn == 0 && e.linkLastColumn == 0 && e.linkRow == 0) continue;
    const std::string name = "entry " + number(p) + "'s link";
    if (e.linkFirstColumn < 1 || e.linkLastColumn > kColumns ||
        e.linkFirstColumn > e.linkLastColumn)
      depart("link-columns", name + " columns " + number(e.linkFirstColumn) + "-" +
                                 number(e.linkLastColumn) + " are not a range within 1-80");
    // If page 1 has no rows or a negative count, no link row can pass.
    if (e.linkRow < 1 || e.linkRow > menuRows)
      depart("link-row", name + " row " + number(e.linkRow) + " is not a row of page 1 (" +
                             (menuRows > 0 ? "1-" + number(menuRows) : "which has no rows") + ")");
  }

  for (int p : unreachablePages(c))
    depart("unreachable-page",
           "page " + number(p) + " has no link on page 1 that opens it: no reader can reach it");

  // Harmless things worth knowing.
  if (c.entries[0].firstRow != 0)
    c.notes.push_back(
        {"rows 0-" + number(c.entries[0].firstRow - 1) + " lie before page 1 and are never shown",
         true});
  // The second test leaves out a sentinel that does not come after the last page's first row; that
  // is reported above, and its value says nothing about spare rows.
  if (sentinel < c.wholeRows() && c.entry(pages + 1).firstRow > c.entry(pages).firstRow)
    c.notes.push_back({"rows " + number(sentinel) + "-" + number(c.wholeRows() - 1) +
                           " lie past the end sentinel and are never shown",
                       true});
  const PageEntry& s = c.entry(pages + 1);
  if (s.linkFirstColumn || s.linkLastColumn || s.linkRow)
    c.notes.push_back({"the end sentinel's link bytes are not zero (never read)", true});
  // Slot i is entry i + 1. With 3 pages the sentinel is entry 4, so the search starts at entry 5;
  // with 44 pages nothing is left to search. One note covers them all.
  for (int i = pages + 1; i < kPageEntrySlots; ++i)
    if (!(c.entry(i + 1) == PageEntry{})) {
      c.notes.push_back(
          {"entries " + number(pages + 2) + "-45 are not all zero (never read)", true});
      break;
    }
  // The program region is whole by this point, so an image size of up to kPageTableOffset is a
  // valid start for the search for stray bytes behind it.
  if (c.programImageBytes == 0)
    c.notes.push_back({"the program region holds no MZ executable: the book cannot run in DOS"});
  else if (c.programImageBytes <= kPageTableOffset &&
           std::ranges::any_of(c.program.subspan(c.programImageBytes),
                               [](uint8_t b) { return b != 0; }))
    c.notes.push_back({"bytes between the program image and offset 12000 are not all zero"});
  return c;
}

}  // namespace author
