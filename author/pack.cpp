#include "author/pack.h"

#include <algorithm>
#include <charconv>

#include "author/file_io.h"

namespace author {

namespace {

std::string describe(const std::string& name, const Problem& problem) {
  return name + ": " + (problem.place.empty() ? "" : problem.place + ": ") + problem.text;
}

std::optional<int> number(std::string_view text, int limit) {
  int value = 0;
  if (text.empty()) return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0 || value > limit)
    return std::nullopt;
  return value;
}

std::optional<uint8_t> hexByte(std::string_view text) {
  if (text.size() != 2) return std::nullopt;
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + 2, value, 16);
  if (error != std::errc() || end != text.data() + 2) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// Words of a line; double quotes group words with spaces.
std::vector<std::string> tokens(std::string_view line, const std::string& where) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    std::string word;
    if (line[at] == '"') {
      const auto close = line.find('"', at + 1);
      if (close == std::string_view::npos) throw PackError(where + ": a '\"' is not closed");
      word = line.substr(at + 1, close - at - 1);
      at = close + 1;
    } else {
      while (at < line.size() && line[at] != ' ' && line[at] != '\t') word += line[at++];
    }
    out.push_back(std::move(word));
  }
  return out;
}

std::string quoted(const std::string& path) {
  return path.find_first_of(" \t#") == std::string::npos && !path.empty() ? path
                                                                          : "\"" + path + "\"";
}

}  // namespace

std::optional<Link> parseLink(std::string_view text) {
  const auto colon = text.find(':');
  const auto dash = text.find('-', colon == std::string_view::npos ? 0 : colon);
  if (colon == std::string_view::npos || dash == std::string_view::npos) return std::nullopt;
  const auto row = number(text.substr(0, colon), 255);
  const auto first = number(text.substr(colon + 1, dash - colon - 1), 255);
  const auto last = number(text.substr(dash + 1), 255);
  if (!row || !first || !last) return std::nullopt;
  return Link{static_cast<uint8_t>(*row), static_cast<uint8_t>(*first),
              static_cast<uint8_t>(*last)};
}

PreparedPage preparePage(std::span<const uint8_t> bytes, const PageSource& source,
                         const PackOptions& options, std::vector<std::string>& warnings) {
  const std::string& name = source.path;
  const Format format =
      source.format == Format::Automatic ? detectFormat(source.path, bytes) : source.format;
  Art art;
  try {
    art = importSource(format, bytes, source.import);
  } catch (const ImportError& error) {
    std::string text;  // a line a mistake, each naming the source
    for (const std::string& message : error.messages())
      text += (text.empty() ? "" : "\n") + name + ": " + message;
    throw PackError(text);
  }
  PreparedPage prepared;
  prepared.format = art.format;
  prepared.sourceWidth = art.width;
  prepared.sourceRows = art.rows();
  prepared.sauce = art.sauce;
  prepared.iceColours = art.iceColours;

  std::vector<std::string> errors;
  for (const Problem& problem : art.problems) {
    const std::string text = describe(name, problem);
    if (problem.kind == "wide") {
      if (options.crop) continue;
      if (options.force)
        warnings.push_back(text + "; cut at column 80");
      else
        errors.push_back(text + " (--crop cuts it at column 80)");
    } else if (problem.kind == "font" || problem.kind == "palette") {
      if (options.force)
        warnings.push_back(text + "; shown in the standard " + problem.kind + " instead");
      else
        errors.push_back(text + " (--force shows it in the standard " + problem.kind + ")");
    } else if (problem.kind == "unmappable") {
      if (options.force)
        warnings.push_back(text);
      else
        errors.push_back(text + " (--force packs it anyway)");
    } else if (problem.kind == "rows") {
      warnings.push_back(text);
    } else {
      errors.push_back(text);
    }
  }
  prepared.page.rows = fitToColumns(art);
  prepared.page.link = source.link;
  if (art.iceColours && anyBlinkBit(prepared.page.rows)) {
    const std::string text =
        name + ": iCE colours (bit 7 as bright background), but the viewer shows bit 7 as blink";
    if (options.force) {
      warnings.push_back(text + "; bit 7 cleared, those backgrounds are shown dark");
      for (std::size_t i = 1; i < prepared.page.rows.size(); i += 2) prepared.page.rows[i] &= 0x7F;
    } else {
      errors.push_back(text + " (--force clears bit 7)");
    }
  }
  const std::size_t rows = prepared.page.rowCount();
  if (rows == 0) errors.push_back(name + ": the page is empty (no rows)");
  if (rows > static_cast<std::size_t>(kRowSlots)) {
    const std::string text = name + ": " + std::to_string(rows) + " rows, more than the " +
                             std::to_string(kRowSlots) + " the viewer holds";
    if (options.force) {
      warnings.push_back(text + "; rows after " + std::to_string(kRowSlots) + " left out");
      prepared.page.rows.resize(kRowSlots * kRowBytes);
    } else {
      errors.push_back(text + " (--force keeps the first " + std::to_string(kRowSlots) + ")");
    }
  }
  if (!errors.empty()) {
    std::string all;
    for (const auto& e : errors) all += (all.empty() ? "" : "\n") + e;
    throw PackError(all);
  }
  return prepared;
}

bool isBookFile(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, kBookFileHeader.size()) != kBookFileHeader) return false;
  const auto rest = text.substr(kBookFileHeader.size());
  return rest.empty() || rest[0] == '\n' || rest[0] == '\r' || rest[0] == ' ';
}

BookFile parseBookFile(std::string_view text, std::string_view name) {
  BookFile book;
  bool programSeen = false, reservedSeen = false;
  std::size_t lineNumber = 0, start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string where = std::string(name) + ":" + std::to_string(lineNumber);
    if (lineNumber == 1) {
      if (line.substr(0, kBookFileHeader.size()) != kBookFileHeader)
        throw PackError(where + ": a book file begins with the line \"screenbook book\"");
      continue;
    }
    const auto firstWord = line.find_first_not_of(" \t");
    if (firstWord == std::string_view::npos || line[firstWord] == '#') continue;
    const auto words = tokens(line, where);
    const std::string& keyword = words[0];
    if (keyword == "page") {
      if (words.size() < 2) throw PackError(where + ": 'page' needs the page's file");
      PageSource source;
      source.path = words[1];
      source.origin = where;
      for (std::size_t i = 2; i < words.size(); i += 2) {
        if (i + 1 >= words.size())
          throw PackError(where + ": '" + words[i] + "' needs a value after it");
        const std::string& key = words[i];
        const std::string& value = words[i + 1];
        if (key == "link") {
          const auto link = parseLink(value);
          if (!link) throw PackError(where + ": link '" + value + "' is not ROW:FIRST-LAST");
          source.link = *link;
        } else if (key == "format") {
          const auto format = formatFromName(value);
          if (!format)
            throw PackError(where + ": format '" + value + "' is not bin, ans, xb, txt or page");
          source.format = *format;
        } else if (key == "width") {
          const auto width = number(value, kImportWidthLimit);
          if (!width || *width == 0)
            throw PackError(where + ": width '" + value + "' is not a number of columns (1-" +
                            std::to_string(kImportWidthLimit) + ")");
          source.import.width = *width;
        } else if (key == "attribute") {
          const auto attribute = hexByte(value);
          if (!attribute)
            throw PackError(where + ": attribute '" + value + "' is not two hexadecimal digits");
          source.import.attribute = *attribute;
        } else if (key == "sauce") {
          if (value != "on" && value != "off")
            throw PackError(where + ": sauce '" + value + "' is not on or off");
          source.import.readSauce = value == "on";
        } else {
          throw PackError(where + ": '" + key + "' is not link, format, width, attribute or sauce");
        }
      }
      book.pages.push_back(std::move(source));
    } else if (keyword == "program") {
      if (words.size() != 2) throw PackError(where + ": 'program' takes one file");
      if (programSeen) throw PackError(where + ": a second 'program' line");
      programSeen = true;
      book.program = words[1];
    } else if (keyword == "reserved") {
      const auto a = words.size() == 3 ? hexByte(words[1]) : std::nullopt;
      const auto b = words.size() == 3 ? hexByte(words[2]) : std::nullopt;
      if (!a || !b) throw PackError(where + ": 'reserved' takes two hexadecimal bytes, as 00 4E");
      if (reservedSeen) throw PackError(where + ": a second 'reserved' line");
      reservedSeen = true;
      book.reserved = {*a, *b};
    } else {
      throw PackError(where + ": '" + keyword + "' is not page, program or reserved");
    }
  }
  if (book.pages.empty()) throw PackError(std::string(name) + ": no 'page' lines");
  return book;
}

std::string writeBookFile(const BookFile& book) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex = [](uint8_t b) { return std::string{kHex[b >> 4], kHex[b & 15]}; };
  std::string out = std::string(kBookFileHeader) + "\n";
  if (book.program) out += "program " + quoted(*book.program) + "\n";
  if (book.reserved != kReservedBytes)
    out += "reserved " + hex(book.reserved[0]) + " " + hex(book.reserved[1]) + "\n";
  for (const PageSource& page : book.pages) {
    out += "page " + quoted(page.path);
    if (page.link.present())
      out += " link " + std::to_string(page.link.row) + ":" +
             std::to_string(page.link.firstColumn) + "-" + std::to_string(page.link.lastColumn);
    if (page.format != Format::Automatic) out += " format " + std::string(formatName(page.format));
    if (page.import.width != 0) out += " width " + std::to_string(page.import.width);
    if (page.import.attribute != 0x07) out += " attribute " + hex(page.import.attribute);
    if (!page.import.readSauce) out += " sauce off";
    out += "\n";
  }
  return out;
}

PackedBook packBook(const BookFile& book, const std::filesystem::path& base,
                    const PackOptions& options, std::span<const uint8_t> viewer) {
  PackedBook packed;
  auto pathOf = [&](const std::string& path) {
    return base.empty() || std::filesystem::path(path).is_absolute() ? std::filesystem::path(path)
                                                                     : base / path;
  };
  std::size_t pageCount = book.pages.size();
  if (pageCount > static_cast<std::size_t>(kMaxPages)) {
    const std::string text =
        std::to_string(pageCount) + " pages: a book holds at most " + std::to_string(kMaxPages);
    if (options.force) {
      packed.warnings.push_back(text + "; pages after page 44 left out");
      pageCount = kMaxPages;
    } else {
      packed.errors.push_back(text + " (--force leaves out the pages after page 44)");
    }
  }
  std::vector<Page> pages;
  for (std::size_t i = 0; i < pageCount; ++i) {
    PageSource source = book.pages[i];
    source.path = pathOf(source.path).string();
    try {
      auto prepared = preparePage(readFile(source.path), source, options, packed.warnings);
      pages.push_back(prepared.page);
      packed.pages.push_back(std::move(prepared));
    } catch (const PackError& error) {
      for (std::string_view text = error.what(); !text.empty();) {
        const auto end = std::min(text.find('\n'), text.size());
        packed.errors.emplace_back(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
      }
    } catch (const FileError& error) {
      packed.errors.push_back(error.what());
    }
  }
  // Links: on a row of page 1 (1-255), columns a range within 1-80. Without page 1's rows
  // only the columns can be judged.
  const bool menuRead = !book.pages.empty() && pages.size() == pageCount && pageCount > 0;
  const std::size_t menuRows = menuRead ? pages[0].rowCount() : 0;
  for (std::size_t i = 0; i < pageCount; ++i) {
    const Link& link = book.pages[i].link;
    if (!link.present()) continue;
    const std::string who =
        book.pages[i].origin.empty() ? "page " + std::to_string(i + 1) : book.pages[i].origin;
    if (link.firstColumn < 1 || link.lastColumn > kColumns || link.firstColumn > link.lastColumn)
      packed.errors.push_back(who + ": link columns " + std::to_string(link.firstColumn) + "-" +
                              std::to_string(link.lastColumn) + " are not a range within 1-80");
    if (link.row < 1 || (menuRead && link.row > menuRows))
      packed.errors.push_back(who + ": link row " + std::to_string(link.row) +
                              " is not a row of page 1, which has " + std::to_string(menuRows) +
                              " rows");
  }
  std::vector<uint8_t> program(viewer.begin(), viewer.end());
  if (book.program) {
    try {
      program = readFile(pathOf(*book.program));
      if (program.size() > kPageTableOffset)
        packed.errors.push_back(*book.program + ": " + std::to_string(program.size()) +
                                " bytes, more than the 12000 of the program region");
    } catch (const FileError& error) {
      packed.errors.push_back(error.what());
    }
  }
  if (!packed.ok()) return packed;
  try {
    packed.bytes = buildContainer(program, pages, book.reserved);
  } catch (const BookError& error) {
    packed.errors.push_back(error.what());
  }
  return packed;
}

}  // namespace author
