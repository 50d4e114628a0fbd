// The menu page pack writes when a book has several pages and its author drew no links: the
// book's name, then one line a page with the page's title, byline and size, each line's label
// the page's link. Drawn in the demo book's colours (light cyan frame on blue, yellow on red
// labels) and never with bit 7 set, so it suits blinking and bright-background books alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "author/book.h"

namespace author {

// One line of the menu. Texts are UTF-8 (a name that is not UTF-8 is taken as code page 437).
struct MenuEntry {
  std::string title;   // SAUCE title, else the file name
  std::string part;    // "(part 2 of 3)" for a part of a tall piece: shown in full after the
                       // title, which gives way where both do not fit
  std::string byline;  // "author / group" from SAUCE, may be empty
  std::size_t rows = 0;
  // The folder the page lies in, shown as a heading above the first of a run of entries with
  // the same folder (empty: no heading).
  std::string group;
};

struct GeneratedMenu {
  Page page;                // the menu's rows (its own link is none)
  std::vector<Link> links;  // links[i] opens entries[i]
  std::vector<std::string> warnings;
};

// The most entries a generated menu lists: every page but the menu itself.
inline constexpr int kMenuEntryLimit = kMaxPages - 1;

// Which volume of a pack the menu's book is, when the pack needs several books: its number
// (from 1), how many there are and every volume's file name (volume 1's first). One volume,
// the default, says nothing of volumes.
struct MenuVolume {
  std::size_t number = 1, count = 1;
  std::vector<std::string> names;
};

// Page 1 for `entries` (at most kMenuEntryLimit). `about` is rows of 80 cells (a FILE_ID.DIZ or
// .NFO as imported) shown above the list; rows that would push a link below row 255 are left
// out, with a warning naming `aboutName`. A volume of several says "volume k of n" under the
// book's name and names the other volumes.
GeneratedMenu generateMenu(std::string_view bookTitle, std::span<const uint8_t> about,
                           std::string_view aboutName, std::span<const MenuEntry> entries,
                           const MenuVolume& volume = {});

}  // namespace author
