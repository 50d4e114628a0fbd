#include "author/book.h"

#include <algorithm>
#include <string>

namespace author {

namespace {

std::string number(long long value) { return std::to_string(value); }

// The MZ header's declared load image, header included: pages of 512 bytes, the last one
// partly filled. 0 when the bytes do not start with an MZ header.
std::size_t mzImageBytes(std::span<const uint8_t> bytes) {
  if (bytes.size() < 6 || bytes[0] != 'M' || bytes[1] != 'Z') return 0;
  const std::size_t lastPage = bytes[2] | (bytes[3] << 8);
  const std::size_t pages = bytes[4] | (bytes[5] << 8);
  if (pages == 0) return 0;
  return lastPage == 0 ? pages * 512 : (pages - 1) * 512 + lastPage;
}

}  // namespace

std::vector<uint8_t> buildContainer(std::span<const uint8_t> program, std::span<const Page> pages,
                                    std::array<uint8_t, 2> reserved) {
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
    if (page.rows.empty() || page.rows.size() % kRowBytes != 0)
      throw BookError("page " + number(i + 1) + " is " + number(page.rows.size()) +
                      " bytes, not a whole number of rows");
    totalRows += page.rowCount();
  }
  if (totalRows > 0xFFFF)
    throw BookError(number(totalRows) + " rows in all: row numbers have 16 bits (65535 at most)");

  std::vector<uint8_t> out(kRowDataOffset + totalRows * kRowBytes, 0);
  std::copy(program.begin(), program.end(), out.begin());
  uint8_t* table = out.data() + kPageTableOffset;
  table[0] = reserved[0];
  table[1] = reserved[1];
  table[2] = static_cast<uint8_t>(pages.size());
  std::size_t row = 0;
  auto putEntry = [&](std::size_t slot, std::size_t firstRow, const Link& link) {
    uint8_t* entry = table + 3 + 5 * slot;
    entry[0] = static_cast<uint8_t>(firstRow & 0xFF);
    entry[1] = static_cast<uint8_t>(firstRow >> 8);
    entry[2] = link.firstColumn;
    entry[3] = link.lastColumn;
    entry[4] = link.row;
  };
  uint8_t* rows = out.data() + kRowDataOffset;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    putEntry(i, row, pages[i].link);
    std::copy(pages[i].rows.begin(), pages[i].rows.end(), rows + row * kRowBytes);
    row += pages[i].rowCount();
  }
  putEntry(pages.size(), row, Link{});
  return out;
}

std::vector<std::string> viewerLimits(std::span<const Page> pages) {
  std::vector<std::string> problems;
  if (pages.empty()) problems.push_back("a book needs at least one page");
  if (pages.size() > static_cast<std::size_t>(kMaxPages))
    problems.push_back(number(pages.size()) + " pages: the viewer shows at most " +
                       number(kMaxPages));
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

long Container::pageRows(int page) const {
  if (page < 1 || page > kMaxPages) return 0;
  return static_cast<long>(entries[page].firstRow) - static_cast<long>(entries[page - 1].firstRow);
}

Container::Extent Container::pageExtent(int page) const {
  if (page < 1 || page > kMaxPages) return {};
  const std::size_t first = entries[page - 1].firstRow * kRowBytes;
  const std::size_t end = std::min<std::size_t>(entries[page].firstRow * kRowBytes, rowAreaBytes);
  if (first >= end) return {};
  return {first, end - first};
}

std::span<const uint8_t> Container::pageBytes(int page) const {
  const Extent extent = pageExtent(page);
  if (extent.length == 0 || extent.offset + extent.length > rowArea.size()) return {};
  return rowArea.subspan(extent.offset, extent.length);
}

std::vector<int> unreachablePages(std::span<const Link> links, std::size_t menuRows) {
  std::vector<int> out;
  const std::size_t rows = std::min<std::size_t>(menuRows, kMaxLinkRow);
  // taken[row][column]: some earlier entry's area holds the cell.
  std::vector<std::array<bool, kColumns + 1>> taken(static_cast<std::size_t>(kMaxLinkRow) + 1);
  for (auto& row : taken) row.fill(false);
  const std::size_t pages = std::min<std::size_t>(links.size(), kMaxPages);
  for (std::size_t p = 1; p <= pages; ++p) {
    const Link& link = links[p - 1];
    bool opens = false;
    if (link.row >= 1 && link.row <= rows) {
      const int first = std::max<int>(link.firstColumn, 1);
      const int last = std::min<int>(link.lastColumn, kColumns);
      for (int column = first; column <= last; ++column) {
        if (!taken[link.row][static_cast<std::size_t>(column)]) opens = true;
        taken[link.row][static_cast<std::size_t>(column)] = true;
      }
    }
    if (p > 1 && !opens) out.push_back(static_cast<int>(p));
  }
  return out;
}

std::vector<int> unreachablePages(const Container& c) {
  if (!c.hasTable) return {};
  std::vector<Link> links;
  for (int p = 1; p <= c.pages(); ++p) {
    const PageEntry& e = c.entries[static_cast<std::size_t>(p - 1)];
    links.push_back({e.linkRow, e.linkFirstColumn, e.linkLastColumn});
  }
  return unreachablePages(links, static_cast<std::size_t>(std::max<long>(c.pageRows(1), 0)));
}

Container readContainer(std::span<const uint8_t> file) {
  Container c = readContainerHead(file.first(std::min(file.size(), kRowDataOffset)), file.size());
  if (c.hasTable) c.rowArea = file.subspan(kRowDataOffset);
  return c;
}

Container readContainerHead(std::span<const uint8_t> file, std::size_t fileBytes) {
  Container c;
  c.fileBytes = fileBytes;
  c.program = file.first(std::min(file.size(), kPageTableOffset));
  c.programImageBytes = mzImageBytes(c.program);
  auto depart = [&](std::string rule, std::string text) {
    c.departures.push_back({std::move(rule), std::move(text)});
  };

  if (file.size() > kPageTableOffset) {
    const std::size_t have = std::min(file.size() - kPageTableOffset, kPageTableBytes);
    std::copy_n(file.begin() + kPageTableOffset, have, c.table.begin());
  }
  if (fileBytes < kRowDataOffset || file.size() < kRowDataOffset) {
    depart("file-too-short", "the file is " + number(fileBytes) + " bytes: a book needs at least " +
                                 number(kRowDataOffset) + " (program region and page table)");
    return c;
  }
  c.hasTable = true;
  c.rowAreaBytes = fileBytes - kRowDataOffset;
  c.pageCount = c.table[2];
  for (int i = 0; i < kPageEntrySlots; ++i) {
    const uint8_t* e = c.table.data() + 3 + 5 * i;
    c.entries[i] = PageEntry{static_cast<uint16_t>(e[0] | (e[1] << 8)), e[2], e[3], e[4]};
  }

  if (c.programImageBytes > kPageTableOffset)
    depart("program-too-large", "the MZ header declares a load image of " +
                                    number(c.programImageBytes) +
                                    " bytes, which runs into the page table at 12000");
  if (c.rowAreaBytes % kRowBytes != 0)
    depart("partial-row", "the row area is " + number(c.rowAreaBytes) +
                              " bytes, not a multiple of 160 (" +
                              number(c.rowAreaBytes % kRowBytes) + " bytes of a partial last row)");
  if (c.pageCount < 1 || c.pageCount > kMaxPages) {
    depart("page-count", "pageCount is " + number(c.pageCount) + ", not 1 to 44");
  }
  if (c.pageCount < 1) return c;  // no pages to judge

  const int pages = c.pages();
  for (int p = 1; p <= pages; ++p) {
    const long rows = c.pageRows(p);
    const std::string name = "page " + number(p);
    if (rows <= 0)
      depart("rows-not-increasing", name + ": firstRow " + number(c.entries[p - 1].firstRow) +
                                        (p == pages ? " of its entry, sentinel firstRow "
                                                    : " of its entry, next entry's firstRow ") +
                                        number(c.entries[p].firstRow) +
                                        (rows == 0 ? ": the page is empty" : ": pages overlap"));
    else if (rows > kRowSlots)
      depart("page-too-long", name + " has " + number(rows) + " rows, more than the " +
                                  number(kRowSlots) + " the viewer holds");
  }
  const std::size_t sentinel = c.entries[pages].firstRow;
  if (sentinel != c.wholeRows() || c.rowAreaBytes % kRowBytes != 0)
    depart("sentinel-rows", "the end sentinel (entry " + number(pages + 1) + ") has firstRow " +
                                number(sentinel) + ", the row area holds " + number(c.wholeRows()) +
                                " whole rows (" + number(c.rowAreaBytes) + " bytes)");
  const long menuRows = c.pageRows(1);
  for (int p = 1; p <= pages; ++p) {
    const PageEntry& e = c.entries[p - 1];
    if (e.linkFirstColumn == 0 && e.linkLastColumn == 0 && e.linkRow == 0) continue;
    const std::string name = "entry " + number(p) + "'s link";
    if (e.linkFirstColumn < 1 || e.linkLastColumn > kColumns ||
        e.linkFirstColumn > e.linkLastColumn)
      depart("link-columns", name + " columns " + number(e.linkFirstColumn) + "-" +
                                 number(e.linkLastColumn) + " are not a range within 1-80");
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
  if (sentinel < c.wholeRows() && c.entries[pages].firstRow > c.entries[pages - 1].firstRow)
    c.notes.push_back({"rows " + number(sentinel) + "-" + number(c.wholeRows() - 1) +
                           " lie past the end sentinel and are never shown",
                       true});
  const PageEntry& s = c.entries[pages];
  if (s.linkFirstColumn || s.linkLastColumn || s.linkRow)
    c.notes.push_back({"the end sentinel's link bytes are not zero (never read)", true});
  for (int i = pages + 1; i < kPageEntrySlots; ++i)
    if (!(c.entries[i] == PageEntry{})) {
      c.notes.push_back(
          {"entries " + number(pages + 2) + "-45 are not all zero (never read)", true});
      break;
    }
  if (c.programImageBytes == 0)
    c.notes.push_back({"the program region holds no MZ executable: the book cannot run in DOS"});
  else if (c.programImageBytes <= kPageTableOffset &&
           std::any_of(c.program.begin() + c.programImageBytes, c.program.end(),
                       [](uint8_t b) { return b != 0; }))
    c.notes.push_back({"bytes between the program image and offset 12000 are not all zero"});
  return c;
}

}  // namespace author
