/*
 * Works out the reading position from the bytes the program has read of its book. read() copies
 * each chunk to its own offset in a partial image and remembers the row it began at. line() looks
 * that row up in the page table to find the open page, slides a window over the page's rows until
 * the screen matches, and takes the title from the link's text on page 1. have() guards these
 * lookups, since gaps in the image hold zeros that were never read.
 */
#include "machine/frontend/book_status.h"

#include <algorithm>
#include <cstring>

#include "textmode/book_layout.h"
#include "textmode/cp437.h"

namespace machine::frontend {

namespace {

constexpr const char* kKeys = "\u2191\u2193 PgUp PgDn Home End Esc \u00b7 ? keys";
constexpr const char* kDot = " \u00b7 ";
// Rows of a window that may differ from the page's and it still be that window: the
// pointer's row, a highlighted link's.
constexpr int kRowsAllowedToDiffer = 3;

// Characters (code points) in UTF-8 `text`.
int width(const std::string& text) {
  int count = 0;
  // Bytes of the form 10xxxxxx continue a character, so only the others are counted.
  for (const char byte : text) count += (static_cast<uint8_t>(byte) & 0xC0) != 0x80 ? 1 : 0;
  return count;
}

// `text` cut to at most `limit` characters.
std::string cut(const std::string& text, int limit) {
  std::string out;
  int count = 0;
  for (const char byte : text) {
    const bool starts = (static_cast<uint8_t>(byte) & 0xC0) != 0x80;
    // Stops at the first byte of the character past the limit, so a multi-byte character is never
    // split.
    if (starts && ++count > limit) break;
    out += byte;
  }
  return out;
}

}  // namespace

void BookStatus::read(uint32_t position, const uint8_t* bytes, std::size_t count) {
  const std::size_t end = static_cast<std::size_t>(position) + count;
  if (end > file_.size()) {
    file_.resize(end);
    known_.resize(end);
  }
  std::memcpy(file_.data() + position, bytes, count);
  std::memset(known_.data() + position, 1, count);
  // Only the read's first byte decides the row; a read that starts before the row area, such as
  // one of the page table, leaves the open page as it was.
  if (position >= kRowDataOffset) lastRow_ = (position - kRowDataOffset) / kRowBytes;
}

bool BookStatus::have(uint32_t position, std::size_t count) const {
  const std::size_t end = static_cast<std::size_t>(position) + count;
  if (end > known_.size()) return false;
  return count == 0 || std::memchr(known_.data() + position, 0, count) == nullptr;
}

std::string BookStatus::line(const uint8_t* screen, int limit) const {
  const std::string keys = kKeys;
  if (lastRow_ < 0 || !have(kPageTableOffset, kPageTableBytes)) return cut(keys, limit);
  const uint8_t* table = at(kPageTableOffset);
  const int count = table[2];
  if (count < 1 || count > kMaxPageCount) return cut(keys, limit);
  const auto first = [&](int page) {  // page 1 to count + 1 (the sentinel)
    const uint8_t* entry = table + 3 + kPageEntryBytes * (page - 1);
    return static_cast<int64_t>(entry[0] | entry[1] << 8);
  };
  int page = 0;
  for (int p = 1; p <= count && page == 0; ++p) {
    // A page owns the rows from its first up to, but not including, the next page's first, so an
    // empty page never matches.
    if (first(p) <= lastRow_ && lastRow_ < first(p + 1)) page = p;
  }
  if (page == 0) return cut(keys, limit);
  const int64_t rows = first(page + 1) - first(page);
  // The page's window the screen shows: the top row whose rows match all but a few.
  const int64_t shown = std::min<int64_t>(rows, kWindowRows);
  int64_t top = -1;
  // Asked once for the whole page rather than for every row tried: a held key asks for the
  // status at every pass.
  const bool pageRead = have(static_cast<uint32_t>(kRowDataOffset + first(page) * kRowBytes),
                             static_cast<std::size_t>(rows) * kRowBytes);
  // With 66 rows and a 25-row window, t runs from 0 to 41.
  for (int64_t t = 0; t + shown <= rows && top < 0; ++t) {
    int differ = 0;
    for (int64_t r = 0; r < shown && differ <= kRowsAllowedToDiffer; ++r) {
      const auto position =
          static_cast<uint32_t>(kRowDataOffset + (first(page) + t + r) * kRowBytes);
      // A row not yet read counts as differing, and the test before memcmp keeps at() within the
      // image.
      if (!(pageRead || have(position, kRowBytes)) ||
          std::memcmp(screen + r * kRowBytes, at(position), kRowBytes) != 0) {
        ++differ;
      }
    }
    // The second test matters for pages of three rows or fewer: with two rows, both wrong, differ
    // is 2 and within the allowance, yet nothing matched.
    if (differ <= kRowsAllowedToDiffer && differ < shown) top = t;
  }
  std::string where = "page " + std::to_string(page) + " of " + std::to_string(count);
  std::string title;
  if (page == 1) {
    if (count > 1) title = "menu";
  } else {
    const uint8_t* entry = table + 3 + kPageEntryBytes * (page - 1);
    const int firstColumn = entry[2];
    const int lastColumn = entry[3];
    const int linkRow = entry[4];
    const auto position =
        static_cast<uint32_t>(kRowDataOffset + (first(1) + linkRow - 1) * kRowBytes);
    // Row and columns count from 1 in the table, hence the subtractions; position means nothing
    // until linkRow has passed this check.
    if (linkRow >= 1 && firstColumn >= 1 && firstColumn <= lastColumn && lastColumn <= 80 &&
        have(position, kRowBytes)) {
      for (int column = firstColumn - 1; column < lastColumn; ++column) {
        // Each cell takes two bytes, the character first.
        const uint8_t code = at(position)[column * 2];
        textmode::appendUtf8(title,
                             code == 0 || code == 0xFF ? U' ' : textmode::cp437ToUnicode(code));
      }
      // For an all-blank title the search gives npos, which erases everything; the next line then
      // adds 1 to npos, wraps to 0 and erases nothing more.
      title.erase(0, title.find_first_not_of(' '));
      title.erase(title.find_last_not_of(' ') + 1);
    }
  }
  std::string rowsShown;
  if (top >= 0) {
    rowsShown = "rows " + std::to_string(top + 1) + "-" + std::to_string(top + shown) + " of " +
                std::to_string(rows);
  }
  // The title gives way first, then the keys.
  std::string tail = (rowsShown.empty() ? "" : kDot + rowsShown) + kDot + keys;
  // For "page 2 of 5", "rows 1-25 of 66" and a limit of 80: 80 - 11 - 55 - 3 leaves 11 characters
  // of title. Below 4 the title is left out.
  const int room = limit - width(where) - width(tail) - width(kDot);
  if (!title.empty() && room >= 4) where += kDot + cut(title, room);
  return cut(where + tail, limit);
}

std::vector<std::string> BookStatus::helpLines() {
  return {
      "Keys",
      "",
      "\u2191 \u2193          a row up or down (held: on and on)",
      "PgUp PgDn    up or down, faster",
      "Home End     the page's first or last rows",
      "Tab Enter    on the menu: choose a link, open it",
      "R            read the page again",
      "Esc          back to the menu; on the menu, leave",
      "Mouse        rest on the top or bottom row to scroll,",
      "             click a link, right button: back",
      "? or F1      these keys; any key closes them",
  };
}

}  // namespace machine::frontend
