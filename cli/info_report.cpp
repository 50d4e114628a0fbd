/*
 * Gathers what is known of a screen book, a lone piece of art or a folder or archive of art into
 * an InfoReport, and renders that report as text or JSON. The make functions do the reading and
 * counting; the text and JSON functions format the result and look up each page's facts in the
 * container. Which optional part of the report is set decides the rendering: art first, then an
 * inventory, and otherwise a plain book. Names, titles and page text stay raw in the report and go
 * through printable as they are rendered.
 */
#include "cli/info_report.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <span>

#include "author/viewer_image.h"
#include "cli/output.h"
#include "textmode/cp437.h"

namespace cli {

namespace {

using Json = nlohmann::ordered_json;

// Two upper-case digits a byte with one space between, so 0, 10 and 255 give "00 0A FF"; no bytes
// give "". bookText compares the result with "00 00 00 00 00" to find zero entries, so the digits'
// form and the separator must stay in step with that test.
std::string hexBytes(std::span<const uint8_t> bytes) {
  std::string out;
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

// Appends printf-style text to `out`.
[[gnu::format(printf, 2, 3)]] void appendf(std::string& out, const char* format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  // The first vsnprintf uses up `args`, so a second pass over the same arguments needs a copy
  // taken before it.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  // vsnprintf returns the length of the whole text without its terminator, even when it was cut
  // short. 511 characters therefore fit in the 512 bytes, while 512 take the second pass. A
  // negative length is a formatting error and appends nothing.
  if (length >= 0 && static_cast<std::size_t>(length) < sizeof small) {
    out.append(small, static_cast<std::size_t>(length));
  } else if (length > 0) {
    // One byte more than the text, for the terminator vsnprintf writes; it is left out of what is
    // appended.
    std::string large(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(large.data(), large.size(), format, again);
    out.append(large.data(), static_cast<std::size_t>(length));
  }
  va_end(again);
}

// The first row of the page with a letter or digit on it, without the frame around it and
// with runs of blanks collapsed: what a reader sees the page start with.
std::string firstText(std::span<const uint8_t> bytes) {
  // Moves by whole rows, so `bytes` must start at a row; an incomplete row at the end is not
  // looked at.
  for (std::size_t at = 0; at + author::kRowBytes <= bytes.size(); at += author::kRowBytes) {
    const auto row = bytes.subspan(at, author::kRowBytes);
    bool words = false;
    // A cell is two bytes, character then attribute, so the even bytes alone are tested. A row of
    // nothing but frame or shading is passed over.
    for (std::size_t i = 0; i < author::kRowBytes && !words; i += 2)
      words = std::isalnum(row[i]) != 0;
    if (!words) continue;
    std::string out;
    for (std::size_t i = 0; i < author::kRowBytes; i += 2) {
      const uint8_t c = row[i];
      const char32_t u = textmode::cp437ToUnicode(c);
      // The range covers the box drawing characters and the block elements. A row showing "║  MAIN
      // MENU  ║" gives "MAIN MENU": the left frame adds nothing while `out` is empty, the double
      // space becomes one, and the space left by the right edge is dropped after the loop.
      const bool blank = c == 0 || u == U' ' || (u >= 0x2500 && u <= 0x259F);  // frames, shades
      if (blank) {
        if (!out.empty() && out.back() != ' ') out += ' ';
      } else {
        textmode::appendUtf8(out, u);
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
  // An empty result tells makeInfoReport to go on looking in the page's next piece.
  return {};
}

// Cells whose attribute has bit 7 set; `bytes` starts at a row.
std::size_t blinkCells(std::span<const uint8_t> bytes) {
  // Eight bytes (four cells) at a time: bit 7 of each attribute (the odd bytes) moved to the
  // bottom of a 16-bit lane and the lanes summed, emptied before any can overflow.
  constexpr uint64_t kLaneBottoms = 0x0001000100010001ULL;
  // A word adds at most 1 to each lane, so after 65535 words a lane holds at most 0xFFFF. One more
  // could carry into the lane beside it and spoil both counts.
  constexpr std::size_t kWordsBeforeEmptying = 0xFFFF;
  std::size_t n = 0, i = 0;
  const auto empty = [&n](uint64_t lanes) {
    for (int lane = 0; lane < 4; ++lane)
      n += static_cast<std::size_t>((lanes >> (16 * lane)) & 0xFFFF);
  };
  // Each round of the outer loop sums one batch of words in fresh lanes; input longer than a batch
  // takes further rounds.
  while (i + 8 <= bytes.size()) {
    uint64_t lanes = 0;
    for (std::size_t words = 0; words < kWordsBeforeEmptying && i + 8 <= bytes.size();
         ++words, i += 8) {
      uint64_t word = 0;
      // Copied rather than read through a cast pointer, since `bytes` need not be aligned for a
      // 64-bit read.
      std::memcpy(&word, bytes.data() + i, 8);
      // The shift below expects the first byte in memory to be the lowest of the word.
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
      // The attributes' top bits sit at bits 15, 31, 47 and 63, and the shift brings them to 0,
      // 16, 32 and 48. A cell with character 41 and attribute 9F reads as 0x9F41 and leaves 1 in
      // its lane; attribute 1F leaves 0. The mask drops every other bit.
      lanes += (word >> 15) & kLaneBottoms;
    }
    empty(lanes);
  }
  // Up to seven bytes are left. `i` is a multiple of 8 here, so one further on is the attribute of
  // the first cell left.
  for (i += 1; i < bytes.size(); i += 2)
    if (bytes[i] & 0x80) ++n;
  return n;
}

// Entries count from 1. With 3 pages, entries 1 to 3 are pages, 4 is the sentinel and those from 5
// on are unused. bookText compares these words and bookJson writes them out, so renaming one
// changes both.
const char* entryRole(const author::Container& book, int entry) {
  const int pages = book.pages();
  return entry <= pages ? "page" : entry == pages + 1 ? "sentinel" : "unused";
}

// Three bytes come before the entries (two reserved and the page count), so entry 1 is bytes 3 to
// 7 of the table and entry 2 bytes 8 to 12. `entry` must be at least 1, as 0 would wrap the
// offset. The result is a view into `book`, which must outlive it.
std::span<const uint8_t> entryBytes(const author::Container& book, int entry) {
  return std::span(book.table).subspan(3 + 5 * static_cast<std::size_t>(entry - 1), 5);
}

// Coded fields are given both as their raw number and as a name, so a reader can still tell apart
// values that have no name.
Json sauceJson(const author::Sauce& s) {
  Json j{{"version", printable(s.version)},
         {"title", printable(s.title)},
         {"author", printable(s.author)},
         {"group", printable(s.group)},
         {"date", printable(s.date)},
         {"dateText", printable(s.dateText())},
         {"fileSize", s.fileSize},
         {"dataType", s.dataType},
         {"dataTypeName", s.dataTypeName()},
         {"fileType", s.fileType},
         {"fileTypeName", s.fileTypeName()},
         {"width", s.width()},
         {"lines", s.lines()},
         {"tInfo", Json::array({s.tInfo1, s.tInfo2, s.tInfo3, s.tInfo4})},
         {"flags", s.flags},
         {"iceColours", s.brightBackgrounds()}};
  // These two keys are missing, not null, when the record has no text flags, whereas "flags" and
  // "iceColours" are always written.
  if (s.hasTextFlags()) {
    j["letterSpacing"] = s.letterSpacing();
    j["aspectRatio"] = s.aspectRatio();
  }
  // Made an object at the start so that a record without type information gives {} and not null;
  // the comments below start as an array for the same reason.
  Json info = Json::object();
  for (const auto& [name, value] : s.typeInfo()) info[name] = value;
  j["typeInfo"] = info;
  j["fontName"] = printable(s.fontName);
  Json comments = Json::array();
  for (const auto& line : s.comments) comments.push_back(printable(line));
  j["comments"] = comments;
  // Kept beside the comments themselves because the number declared can differ from the number
  // found.
  j["commentLinesDeclared"] = s.commentLinesDeclared;
  return j;
}

// A SAUCE record for people: its fields, then every comment line, each line starting with
// `indent`.
void appendSauce(std::string& out, const author::Sauce& x, const char* indent) {
  // The strings printable returns last until the end of the whole statement, so their c_str
  // pointers hold for the call. Taking such a pointer into a variable first would leave it
  // dangling.
  appendf(out, "%sSAUCE: title \"%s\", author \"%s\", group \"%s\", date %s, %d x %d%s\n", indent,
          printable(x.title).c_str(), printable(x.author).c_str(), printable(x.group).c_str(),
          printable(x.dateText()).c_str(), x.width(), x.lines(),
          x.brightBackgrounds() ? ", iCE colours" : "");
  std::string type = x.dataTypeName();
  if (const std::string fileType = x.fileTypeName(); !fileType.empty()) type += ", " + fileType;
  appendf(out, "%s  version %s, %s, file size %u bytes", indent, printable(x.version).c_str(),
          type.c_str(), x.fileSize);
  for (const auto& [name, value] : x.typeInfo()) appendf(out, ", %s %d", name.c_str(), value);
  out += "\n";
  if (x.hasTextFlags())
    appendf(out, "%s  flags %02X: iCE colours %s, letter spacing %s, aspect ratio %s\n", indent,
            x.flags, x.brightBackgrounds() ? "on" : "off", x.letterSpacing().c_str(),
            x.aspectRatio().c_str());
  if (!x.fontName.empty()) appendf(out, "%s  font \"%s\"\n", indent, printable(x.fontName).c_str());
  // Said only when the two counts disagree, so that a consistent record gets no extra line.
  if (x.commentLinesDeclared != x.comments.size())
    appendf(out, "%s  %zu comment lines declared, %zu found\n", indent, x.commentLinesDeclared,
            x.comments.size());
  for (const std::string& line : x.comments)
    appendf(out, "%s  comment: %s\n", indent, printable(line).c_str());
}

// Declared early because the art renderers use them ahead of their definitions.
std::string factsText(const author::PageFacts& f);
Json factsJson(const author::PageFacts& f);

// `report.art` must be set, as it is dereferenced without a test; infoText calls this only after
// checking it.
std::string artText(const InfoReport& report) {
  const ArtReport& art = *report.art;
  std::string out;
  appendf(out, "%s: %zu bytes, %s\n", printable(report.file).c_str(), art.bytes,
          art.format == author::Format::Automatic
              ? "no format known"
              : ("format " + std::string(author::formatName(art.format))).c_str());
  if (art.sauce)
    appendSauce(out, *art.sauce, "");
  else
    out += "no SAUCE record\n";
  if (art.accepted) {
    appendf(out, "pack would make a book of %zu page%s:", art.pageRows.size(),
            art.pageRows.size() == 1 ? "" : "s");
    // The comma goes before every page but the first and the space is part of the format, so pages
    // of 25 rows and 1 row read "2 pages: 25 rows, 1 row".
    for (std::size_t i = 0; i < art.pageRows.size(); ++i)
      appendf(out, "%s %ld row%s", i ? "," : "", art.pageRows[i], art.pageRows[i] == 1 ? "" : "s");
    out += art.brightBackgrounds ? " (for bright backgrounds)\n" : "\n";
    const std::string facts = factsText(art.facts);
    if (!facts.empty()) appendf(out, "  own screen: %s\n", facts.c_str());
  } else {
    out += "pack would refuse it:\n";
  }
  // Notes are listed whether or not pack accepts the art.
  for (const std::string& note : art.notes) appendf(out, "  note: %s\n", printable(note).c_str());
  for (const std::string& refusal : art.refusals)
    appendf(out, "  refused: %s\n", printable(refusal).c_str());
  return out;
}

// The counterpart of artText, with the same precondition on `report.art`. A missing format or
// record becomes null, so the keys are the same for every piece of art.
Json artJson(const InfoReport& report) {
  const ArtReport& art = *report.art;
  Json j;
  j["file"] = printable(report.file);
  j["kind"] = "art";
  j["bytes"] = art.bytes;
  j["format"] = art.format == author::Format::Automatic
                    ? Json(nullptr)
                    : Json(std::string(author::formatName(art.format)));
  j["sauce"] = art.sauce ? sauceJson(*art.sauce) : Json(nullptr);
  Json pack{{"accepted", art.accepted},
            {"pageRows", art.pageRows},
            {"brightBackgrounds", art.brightBackgrounds}};
  Json notes = Json::array(), refusals = Json::array();
  for (const auto& note : art.notes) notes.push_back(printable(note));
  for (const auto& refusal : art.refusals) refusals.push_back(printable(refusal));
  pack["notes"] = notes;
  pack["refusals"] = refusals;
  // Null when the art is refused, so that facts left at their defaults are not taken for those of
  // a page.
  pack["facts"] = art.accepted ? factsJson(art.facts) : Json(nullptr);
  j["pack"] = pack;
  return j;
}

// A page's facts in words, "" when it has none.
std::string factsText(const author::PageFacts& f) {
  // The parts are gathered first and joined at the end, so no single fact has to know whether
  // another came before it.
  std::vector<std::string> parts;
  if (f.brightBackgrounds) parts.push_back("bright backgrounds");
  if (f.font)
    parts.push_back("font 8x" + std::to_string(f.font->height) + " of " +
                    std::to_string(f.font->characters) + " characters");
  if (f.palette) {
    std::string colours = "palette";
    // Three bytes a colour. The two bytes after `i` are read without a test, so the palette's size
    // must be a multiple of 3.
    for (std::size_t i = 0; i < f.palette->size(); i += 3) {
      // Exactly room for a space, six digits and the terminator.
      char rgb[8];
      std::snprintf(rgb, sizeof rgb, " %02X%02X%02X", (*f.palette)[i], (*f.palette)[i + 1],
                    (*f.palette)[i + 2]);
      colours += rgb;
    }
    parts.push_back(colours);
  }
  if (f.letterSpacing8) parts.push_back("8-pixel letter spacing");
  if (f.letterSpacing9) parts.push_back("9-pixel letter spacing");
  if (f.legacyAspect) parts.push_back("legacy aspect ratio");
  // Page numbers start at 1, and 0 stands for no such part; factsJson writes that 0 as it is.
  if (f.previousPart) parts.push_back("continues page " + std::to_string(f.previousPart));
  if (f.nextPart) parts.push_back("continued on page " + std::to_string(f.nextPart));
  std::string out;
  for (const std::string& part : parts) out += (out.empty() ? "" : ", ") + part;
  return out;
}

// Every key is always written: an absent font or palette is null and an unset flag false. Colours
// are strings such as "FF8000", without the leading space factsText puts before each.
Json factsJson(const author::PageFacts& f) {
  Json j{{"brightBackgrounds", f.brightBackgrounds}};
  j["font"] =
      f.font ? Json{{"height", f.font->height}, {"characters", f.font->characters}} : Json(nullptr);
  if (f.palette) {
    Json colours = Json::array();
    for (std::size_t i = 0; i < f.palette->size(); i += 3) {
      char rgb[8];
      std::snprintf(rgb, sizeof rgb, "%02X%02X%02X", (*f.palette)[i], (*f.palette)[i + 1],
                    (*f.palette)[i + 2]);
      colours.push_back(rgb);
    }
    j["palette"] = colours;
  } else {
    j["palette"] = nullptr;
  }
  j["letterSpacing8"] = f.letterSpacing8;
  j["letterSpacing9"] = f.letterSpacing9;
  j["legacyAspect"] = f.legacyAspect;
  j["nextPart"] = f.nextPart;
  j["previousPart"] = f.previousPart;
  return j;
}

}  // namespace

// `rows` is asked for bytes by their offset in the row area, not in the file. Each piece is used
// up before the next is asked for, so a reader may return a view of one buffer it fills again each
// time. An exception thrown by the reader passes through to the caller.
InfoReport makeInfoReport(std::string file, const author::Container& book, const RowReader& rows,
                          std::vector<SourceReport> sources) {
  InfoReport report;
  report.file = std::move(file);
  report.book = book;
  report.brightBackgrounds = author::hasBrightBackgrounds(book.program);
  report.sources = std::move(sources);
  // Without a table there are no page extents to read, so the report keeps its sources but has no
  // pages.
  if (!book.hasTable) return report;
  // Each page read in pieces of whole rows, small enough to stay in the cache.
  constexpr std::size_t kPieceBytes = 512 * author::kRowBytes;
  for (int p = 1; p <= book.pages(); ++p) {
    const auto& e = book.entries[static_cast<std::size_t>(p - 1)];
    PageReport page{
        p, e.firstRow, book.pageRows(p), {e.linkRow, e.linkFirstColumn, e.linkLastColumn}, 0, {}};
    const auto extent = book.pageExtent(p);
    bool textFound = false;
    // A page of 1200 rows is read as 512, 512 and 176 rows. blinkCells and firstText both take a
    // piece to start at a row, so a reader that returns less than it was asked for must still stop
    // at the end of a row unless nothing follows.
    for (std::size_t done = 0; done < extent.length;) {
      const auto piece = rows(extent.offset + done, std::min(kPieceBytes, extent.length - done));
      // An empty piece means the reader has nothing more. Without this stop `done` would no longer
      // grow and the loop would not end.
      if (piece.empty()) break;
      page.blinkCells += blinkCells(piece);
      // The search for text ends with the first piece that has some, but the blink count above
      // needs every piece.
      if (!textFound) {
        page.firstText = firstText(piece);
        textFound = !page.firstText.empty();
      }
      done += piece.size();
    }
    report.pages.push_back(std::move(page));
  }
  return report;
}

// For a book already in memory. The reader hands out views of `book.rowArea`, itself a view, so
// the bytes behind it must stay alive during the call.
InfoReport makeInfoReport(std::string file, const author::Container& book,
                          std::vector<SourceReport> sources) {
  const RowReader inMemory = [&book](std::size_t offset, std::size_t length) {
    // A page table can point past the rows that are there. An offset beyond them gives an empty
    // piece, which ends that page, and a length that runs over is cut to what is left.
    if (offset >= book.rowArea.size()) return std::span<const uint8_t>();
    return book.rowArea.subspan(offset, std::min(length, book.rowArea.size() - offset));
  };
  return makeInfoReport(std::move(file), book, inMemory, std::move(sources));
}

// `packed` must be the outcome of packing these same bytes alone, since the report sets its pages,
// warnings and errors beside what is read here from the art itself.
InfoReport makeArtReport(std::string file, std::span<const uint8_t> bytes,
                         const author::PackedBook& packed) {
  InfoReport report;
  report.file = std::move(file);
  ArtReport art;
  art.bytes = bytes.size();
  // Judged from the name and the bytes as a first answer. It stands only if packing gave no page;
  // otherwise the format the first page was read as replaces it below.
  art.format = author::detectFormat(report.file, bytes);
  // The record is shown even when the art cannot be read.
  art.sauce = author::splitSauce(bytes).sauce;
  art.accepted = packed.ok();
  art.notes = packed.warnings;
  art.refusals = packed.errors;
  art.brightBackgrounds = packed.brightBackgrounds;
  if (!packed.pages.empty()) art.format = packed.pages.front().format;
  // The first page speaks for the art here, even when its rows fill several pages.
  if (!packed.pages.empty()) art.facts = packed.pages.front().page.facts;
  if (packed.ok()) {
    // The packed book is read back to learn how its rows were divided, since one piece of art can
    // become more than one page.
    const author::Container book = author::readContainer(packed.bytes);
    for (int p = 1; p <= book.pages(); ++p) art.pageRows.push_back(book.pageRows(p));
  }
  report.art = std::move(art);
  return report;
}

namespace {

// Defined in a later unnamed namespace block, which is the same namespace within this source file;
// infoText needs it before then.
std::string bookText(const InfoReport& report);

// One line a file of a pack: its name, what it is, and what becomes of it.
std::string inventoryText(const InfoReport& report) {
  const author::Inventory& inventory = *report.inventory;
  std::string out;
  appendf(out, "%s: %s, %llu bytes, %zu files: %zu pieces, %zu skipped\n",
          printable(report.file).c_str(), printable(inventory.kind).c_str(),
          static_cast<unsigned long long>(inventory.bytes), inventory.items.size(),
          inventory.pieces(), inventory.skipped());
  for (const author::InventoryItem& item : inventory.items) {
    std::string line = "  " + printable(item.file.name) + ": ";
    if (item.format) line += std::string(author::formatName(*item.format)) + ", ";
    line += std::to_string(item.file.bytes) + " bytes";
    // A row count is given only for a file with a known format; others show just their size in
    // bytes.
    if (item.format) line += ", " + std::to_string(item.rows) + (item.rows == 1 ? " row" : " rows");
    if (item.sauce) {
      const author::Sauce& sauce = *item.sauce;
      std::string said;
      // Adds a field only when it has a value, with a comma if something came before. Title "A"
      // and author "B" with no group give `title "A", author "B"`. Values go in raw because the
      // finished text passes through printable once, below.
      auto field = [&](const char* name, const std::string& value) {
        if (!value.empty())
          said += std::string(said.empty() ? "" : ", ") + name + " \"" + value + "\"";
      };
      field("title", sauce.title);
      field("author", sauce.author);
      field("group", sauce.group);
      if (!sauce.date.empty()) said += (said.empty() ? "date " : ", date ") + sauce.dateText();
      if (!said.empty()) line += "; SAUCE " + printable(said);
    }
    line += "; " + printable(item.verdict());
    out += line + "\n";
  }
  // A single volume needs no list. With more, the reader is told that the book described next is
  // only the first.
  if (inventory.volumeNames.size() > 1) {
    appendf(out, "volumes: %zu (", inventory.volumeNames.size());
    for (std::size_t k = 0; k < inventory.volumeNames.size(); ++k)
      out += (k ? ", " : "") + printable(inventory.volumeNames[k]);
    out += "); the book below is volume 1\n";
  }
  if (!report.bookMade) {
    out += "no book: pack refuses it\n";
    for (const auto& error : report.packErrors) out += "  " + printable(error) + "\n";
  }
  return out;
}

}  // namespace

// The tests run in the same order as in infoJson, so both forms describe the same part of a
// report. When pack refused the files, bookText is left out, as it would describe an empty
// container as if it were a book.
std::string infoText(const InfoReport& report) {
  if (report.art) return artText(report);
  if (!report.inventory) return bookText(report);
  std::string out = inventoryText(report);
  if (report.bookMade) out += bookText(report);
  return out;
}

namespace {

// The size shown adds the appended bytes to the container's own. A book of 10000 bytes with 128
// appended is shown as 10128 bytes, and the record is later said to start at offset 10000.
std::string bookText(const InfoReport& report) {
  const author::Container& c = report.book;
  std::string out;
  // A pack's report names its own size above; this is the book's.
  appendf(out, "%s: %zu bytes\n",
          report.inventory ? "the book pack makes of it" : printable(report.file).c_str(),
          c.fileBytes + report.appendedBytes);
  if (c.programImageBytes)
    appendf(out, "program region: MZ executable, load image %zu bytes\n", c.programImageBytes);
  else
    out += "program region: no MZ executable\n";
  if (report.brightBackgrounds)
    out += "backgrounds: bright (the viewer turns blinking off; bit 7 is a bright background)\n";
  if (c.hasTable) {
    appendf(out, "page table at offset %zu:\n", author::kPageTableOffset);
    appendf(out, "  bytes 0-1  %s  reserved\n", hexBytes(std::span(c.table).first(2)).c_str());
    appendf(out, "  byte 2     %02X     pageCount %d\n", c.pageCount, c.pageCount);
    // First entry of the run of zero entries now open, or 0 when none is; entries count from 1, so
    // 0 is free for this. With 3 pages and nothing after the sentinel, the run opens at entry 5.
    int zeroFrom = 0;
    for (int i = 1; i <= author::kPageEntrySlots; ++i) {
      const auto& e = c.entries[static_cast<std::size_t>(i - 1)];
      const std::string bytes = hexBytes(entryBytes(c, i));
      const std::string role = entryRole(c, i);
      // Only unused entries are folded away. A page or sentinel entry is printed even when all its
      // bytes are zero, as for a page that starts at row 0 and has no link.
      if (role == "unused" && bytes == "00 00 00 00 00") {
        if (!zeroFrom) zeroFrom = i;
        continue;
      }
      // The run has to be printed before the entry that ends it, to keep the table in order; its
      // last member is the entry before this one.
      if (zeroFrom) {
        appendf(out, "  entries %d-%d all zero\n", zeroFrom, i - 1);
        zeroFrom = 0;
      }
      std::string meaning = "firstRow " + std::to_string(e.firstRow);
      if (role == "sentinel") meaning = "end sentinel, " + meaning;
      if (role == "unused") meaning = "not read, " + meaning;
      if (role == "page") {
        // Judged from the raw bytes: one field other than zero is enough for the values to be
        // shown as a link.
        if (e.linkRow == 0 && e.linkFirstColumn == 0 && e.linkLastColumn == 0)
          meaning += ", no link";
        else
          meaning += ", link on row " + std::to_string(e.linkRow) + " of page 1, columns " +
                     std::to_string(e.linkFirstColumn) + " to " + std::to_string(e.linkLastColumn);
      }
      appendf(out, "  entry %-3d  %s  %s\n", i, bytes.c_str(), meaning.c_str());
    }
    // A run that reaches the last slot meets no entry to close it inside the loop.
    if (zeroFrom) appendf(out, "  entries %d-45 all zero\n", zeroFrom);
    appendf(out, "row area: %zu bytes, %zu whole rows\n", c.rowAreaBytes, c.wholeRows());
    for (const PageReport& p : report.pages) {
      appendf(out, "page %d: %ld %s from row %d", p.page, p.rows, p.rows == 1 ? "row" : "rows",
              p.firstRow);
      if (p.link.present())
        appendf(out, ", link on page 1 row %d, columns %d-%d", p.link.row, p.link.firstColumn,
                p.link.lastColumn);
      // The same count either way: bit 7 of an attribute means blinking or a bright background,
      // depending on how the book's program sets the display.
      if (p.blinkCells > 0)
        appendf(
            out,
            report.brightBackgrounds ? ", %zu cells on bright backgrounds" : ", %zu blinking cells",
            p.blinkCells);
      if (!p.firstText.empty()) appendf(out, ": \"%s\"", printable(p.firstText).c_str());
      out += "\n";
      const std::string facts = factsText(author::pageFacts(c, p.page));
      if (!facts.empty()) appendf(out, "  own screen: %s\n", facts.c_str());
    }
  }
  // Sources carry no page number, so their order must be the order of the pages.
  int n = 0;
  for (const SourceReport& s : report.sources) {
    appendf(out, "source of page %d: %s, %s, %d columns, %zu rows\n", ++n,
            printable(s.path).c_str(), std::string(author::formatName(s.format)).c_str(), s.width,
            s.rows);
    if (s.sauce) appendSauce(out, *s.sauce, "  ");
  }
  if (report.appendedSauce) {
    appendSauce(out, *report.appendedSauce, "");
    appendf(out,
            "  appended after the book (%zu bytes from offset %zu), which the viewer never reads\n",
            report.appendedBytes, c.fileBytes);
  }
  for (const auto& note : c.notes) appendf(out, "note: %s\n", printable(note.text).c_str());
  if (c.wellFormed()) {
    out += "well formed\n";
  } else {
    // Each departure is listed under the rule it breaks, so the verdict is the last thing in the
    // report.
    out += "NOT well formed:\n";
    for (const author::Departure& d : c.departures)
      appendf(out, "  %s: %s\n", d.rule.c_str(), printable(d.text).c_str());
  }
  return out;
}

nlohmann::ordered_json bookJson(const InfoReport& report);

// Needs `report.inventory` set. Empty lists are written as [] and absent values as null, so that a
// script finds the same keys for each file, apart from "why".
Json inventoryJson(const InfoReport& report) {
  const author::Inventory& inventory = *report.inventory;
  Json j;
  j["file"] = printable(report.file);
  // "kind" tells only a folder from an archive, while "format" keeps the inventory's own word for
  // it.
  j["kind"] = inventory.kind == "folder" ? "folder" : "archive";
  j["format"] = printable(inventory.kind);
  j["bytes"] = inventory.bytes;
  j["pieces"] = inventory.pieces();
  j["skipped"] = inventory.skipped();
  Json files = Json::array();
  for (const author::InventoryItem& item : inventory.items) {
    Json f;
    f["name"] = printable(item.file.name);
    f["role"] = item.file.role == author::PackFile::Role::Piece   ? "piece"
                : item.file.role == author::PackFile::Role::About ? "about"
                                                                  : "skipped";
    f["bytes"] = item.file.bytes;
    f["format"] = item.format ? Json(std::string(author::formatName(*item.format))) : Json(nullptr);
    f["width"] = item.width;
    f["rows"] = item.rows;
    f["sauce"] = item.sauce ? sauceJson(*item.sauce) : Json(nullptr);
    f["verdict"] = printable(item.verdict());
    // A page count of 0 means the file was given no pages, so there is no volume or first page to
    // state.
    if (item.placed.pageCount)
      f["placed"] = Json{{"volume", item.placed.volume},
                         {"firstPage", item.placed.firstPage},
                         {"pages", item.placed.pageCount}};
    else
      f["placed"] = nullptr;
    Json needsForce = Json::array(), errors = Json::array();
    for (const auto& text : item.needsForce) needsForce.push_back(printable(text));
    for (const auto& text : item.errors) errors.push_back(printable(text));
    f["needsForce"] = needsForce;
    f["errors"] = errors;
    // The one key that is not always there: a reason exists only for files that were skipped.
    if (item.file.role == author::PackFile::Role::Skipped) f["why"] = printable(item.file.why);
    files.push_back(f);
  }
  j["files"] = files;
  Json volumes = Json::array();
  for (const auto& name : inventory.volumeNames) volumes.push_back(printable(name));
  j["volumes"] = volumes;
  // The same object a book gives when reported alone, nested here, or null when pack refused to
  // make one.
  j["book"] = report.bookMade ? bookJson(report) : Json(nullptr);
  Json errors = Json::array();
  for (const auto& error : report.packErrors) errors.push_back(printable(error));
  j["packErrors"] = errors;
  return j;
}

}  // namespace

nlohmann::ordered_json infoJson(const InfoReport& report) {
  if (report.art) return artJson(report);
  if (report.inventory) return inventoryJson(report);
  return bookJson(report);
}

InfoReport makePackReport(std::string file, author::Inventory inventory,
                          std::optional<InfoReport> book, std::vector<std::string> errors) {
  // The book's report is the base, so its pages and container carry over. Without a book, the
  // defaults remain and must not be rendered as one, which is what `bookMade` guards.
  InfoReport report = book ? std::move(*book) : InfoReport{};
  report.file = std::move(file);
  report.inventory = std::move(inventory);
  // Still true after the move above: moving out of the value leaves the optional engaged.
  report.bookMade = book.has_value();
  report.packErrors = std::move(errors);
  return report;
}

namespace {

// "table", "rowAreaBytes", "wholeRows" and "pages" are missing when the book has no table, and
// "sources" when it has none, so a reader must test for those keys.
nlohmann::ordered_json bookJson(const InfoReport& report) {
  const author::Container& c = report.book;
  Json j;
  j["file"] = printable(report.file);
  // Only a book file's report is made with sources, so having some is what tells the two kinds
  // apart.
  j["kind"] = report.sources.empty() ? "book" : "book file";
  j["bytes"] = c.fileBytes + report.appendedBytes;
  j["wellFormed"] = c.wellFormed();
  j["programImageBytes"] = c.programImageBytes;
  j["brightBackgrounds"] = report.brightBackgrounds;
  if (c.hasTable) {
    Json table;
    table["reserved"] = hexBytes(std::span(c.table).first(2));
    table["pageCount"] = c.pageCount;
    Json entries = Json::array();
    // Unlike the text form, which folds runs of zero entries, this lists every slot.
    for (int i = 1; i <= author::kPageEntrySlots; ++i) {
      const auto& e = c.entries[static_cast<std::size_t>(i - 1)];
      entries.push_back(Json{{"entry", i},
                             {"bytes", hexBytes(entryBytes(c, i))},
                             {"role", entryRole(c, i)},
                             {"firstRow", e.firstRow},
                             {"linkFirstColumn", e.linkFirstColumn},
                             {"linkLastColumn", e.linkLastColumn},
                             {"linkRow", e.linkRow}});
    }
    table["entries"] = entries;
    j["table"] = table;
    j["rowAreaBytes"] = c.rowAreaBytes;
    j["wholeRows"] = c.wholeRows();
    Json pages = Json::array();
    for (const PageReport& p : report.pages) {
      Json page{{"page", p.page}, {"firstRow", p.firstRow}, {"rows", p.rows}};
      if (p.link.present())
        page["link"] = Json{{"row", p.link.row},
                            {"firstColumn", p.link.firstColumn},
                            {"lastColumn", p.link.lastColumn}};
      else
        page["link"] = nullptr;
      page["blinkCells"] = p.blinkCells;
      // Left out altogether for a book with no facts, rather than written as a set of defaults on
      // every page.
      if (!c.facts.empty()) page["facts"] = factsJson(author::pageFacts(c, p.page));
      page["firstText"] = printable(p.firstText);
      pages.push_back(page);
    }
    j["pages"] = pages;
  }
  Json departures = Json::array();
  for (const auto& d : c.departures)
    departures.push_back(Json{{"rule", d.rule}, {"text", printable(d.text)}});
  j["departures"] = departures;
  Json notes = Json::array();
  for (const auto& note : c.notes) notes.push_back(printable(note.text));
  j["notes"] = notes;
  j["sauce"] = report.appendedSauce ? sauceJson(*report.appendedSauce) : Json(nullptr);
  // 0 when nothing is appended. "bytes" above already includes this number.
  j["sauceBytes"] = report.appendedBytes;
  if (!report.sources.empty()) {
    Json list = Json::array();
    for (const auto& s : report.sources) {
      Json source{{"path", printable(s.path)},
                  {"format", std::string(author::formatName(s.format))},
                  {"width", s.width},
                  {"rows", s.rows}};
      source["sauce"] = s.sauce ? sauceJson(*s.sauce) : Json(nullptr);
      list.push_back(source);
    }
    j["sources"] = list;
  }
  return j;
}

}  // namespace

}  // namespace cli
