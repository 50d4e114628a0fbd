#include "author/pack.h"

#include <algorithm>
#include <charconv>

#include "author/file_io.h"
#include "author/menu.h"
#include "author/viewer_image.h"

namespace author {

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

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

struct Word {
  std::string text;
  bool quoted = false;
  bool operator==(std::string_view other) const { return text == other; }
};

// Words of a line. Double quotes group words with spaces; inside them \" \\ \n \r and \t stand
// for a quote, a backslash, a newline, a carriage return and a tab (any other backslash is
// itself, as book files written before these escapes have it).
std::vector<Word> tokens(std::string_view line, const std::string& where) {
  std::vector<Word> out;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ' || line[at] == '\t') {
      ++at;
      continue;
    }
    Word word;
    if (line[at] == '"') {
      word.quoted = true;
      bool closed = false;
      for (++at; at < line.size(); ++at) {
        const char c = line[at];
        if (c == '"') {
          closed = true;
          ++at;
          break;
        }
        if (c == '\\' && at + 1 < line.size()) {
          const char next = line[at + 1];
          const char meant = next == 'n'                   ? '\n'
                             : next == 'r'                 ? '\r'
                             : next == 't'                 ? '\t'
                             : next == '"' || next == '\\' ? next
                                                           : '\0';
          if (meant != '\0') {
            word.text += meant;
            ++at;
            continue;
          }
        }
        word.text += c;
      }
      if (!closed) throw PackError(where + ": a '\"' is not closed");
    } else {
      while (at < line.size() && line[at] != ' ' && line[at] != '\t') word.text += line[at++];
    }
    out.push_back(std::move(word));
  }
  return out;
}

// A path as a book file's word: bare when it reads back the same, else quoted and escaped.
std::string quoted(const std::string& path) {
  if (!path.empty() && path.find_first_of(" \t#\"\\\n\r") == std::string::npos && path != "off")
    return path;
  std::string out = "\"";
  for (char c : path) {
    if (c == '"' || c == '\\')
      out += std::string{'\\', c};
    else if (c == '\n')
      out += "\\n";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\t')
      out += "\\t";
    else
      out += c;
  }
  return out + "\"";
}

}  // namespace

PackError::PackError(std::vector<std::string> messages)
    : std::runtime_error(joined(messages)), messages_(std::move(messages)) {}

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
    std::vector<std::string> messages;  // every mistake, each naming the source
    for (const std::string& message : error.messages()) messages.push_back(name + ": " + message);
    throw PackError(std::move(messages));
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
    switch (problem.kind) {
      case ProblemKind::Wide:
        if (options.crop) break;
        if (options.force)
          warnings.push_back(text + "; cut at column 80");
        else
          errors.push_back(text + " (--crop cuts it at column 80)");
        break;
      case ProblemKind::Font:
      case ProblemKind::Palette: {
        const std::string what = problem.kind == ProblemKind::Font ? "font" : "palette";
        if (options.force)
          warnings.push_back(text + "; shown in the standard " + what + " instead");
        else
          errors.push_back(text + " (--force shows it in the standard " + what + ")");
        break;
      }
      case ProblemKind::Unmappable:
        if (options.force)
          warnings.push_back(text);
        else
          errors.push_back(text + " (--force packs it anyway)");
        break;
      case ProblemKind::Rows:
      case ProblemKind::Colours:
        warnings.push_back(text);
        break;
    }
  }
  prepared.page.rows = fitToColumns(art);
  prepared.page.link = source.link;
  if (prepared.page.rowCount() == 0) errors.push_back(name + ": the page is empty (no rows)");
  if (!errors.empty()) throw PackError(std::move(errors));
  return prepared;
}

bool isBookFile(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, kBookFileHeader.size()) != kBookFileHeader) return false;
  const auto rest = text.substr(kBookFileHeader.size());
  return rest.empty() || rest[0] == '\n' || rest[0] == '\r' || rest[0] == ' ';
}

BookFile parseBookFile(std::string_view text, std::string_view name) {
  std::vector<std::string> errors;
  BookFile book = parseBookFile(text, name, errors);
  if (!errors.empty()) throw PackError(std::move(errors));
  return book;
}

BookFile parseBookFile(std::string_view text, std::string_view name,
                       std::vector<std::string>& errors) {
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
      if (line.substr(0, kBookFileHeader.size()) != kBookFileHeader) {
        errors.push_back(where + ": a book file begins with the line \"screenbook book\"");
        return book;
      }
      continue;
    }
    const auto firstWord = line.find_first_not_of(" \t");
    if (firstWord == std::string_view::npos || line[firstWord] == '#') continue;
    // A wrong line is said and left out; the lines after it are still read.
    try {
      const auto words = tokens(line, where);
      const std::string& keyword = words[0].text;
      const bool menuOff =
          keyword == "menu" && words.size() == 2 && words[1] == "off" && !words[1].quoted;
      if (keyword == "page" || (keyword == "menu" && !menuOff)) {
        if (words.size() < 2) throw PackError(where + ": '" + keyword + "' needs the page's file");
        PageSource source;
        source.path = words[1].text;
        source.origin = where;
        for (std::size_t i = 2; i < words.size(); i += 2) {
          if (i + 1 >= words.size())
            throw PackError(where + ": '" + words[i].text + "' needs a value after it");
          const std::string& key = words[i].text;
          const std::string& value = words[i + 1].text;
          if (key == "link") {
            const auto link = parseLink(value);
            if (!link) throw PackError(where + ": link '" + value + "' is not ROW:FIRST-LAST");
            source.link = *link;
          } else if (key == "format") {
            const auto format = formatFromName(value);
            if (!format)
              throw PackError(where + ": format '" + value + "' is not " + knownFormatNames());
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
          } else if (key == "encoding") {
            const auto encoding = encodingFromName(value);
            if (!encoding)
              throw PackError(where + ": encoding '" + value + "' is not cp437 or utf-8");
            source.import.encoding = *encoding;
          } else {
            throw PackError(where + ": '" + key +
                            "' is not link, format, width, attribute, sauce or encoding");
          }
        }
        if (keyword == "page") {
          book.pages.push_back(std::move(source));
        } else {
          if (book.menu || book.menuOff) throw PackError(where + ": a second 'menu' line");
          book.menu = std::move(source);
        }
      } else if (keyword == "menu") {
        if (book.menu || book.menuOff) throw PackError(where + ": a second 'menu' line");
        book.menuOff = true;
      } else if (keyword == "backgrounds") {
        if (words.size() != 2 || (words[1] != "bright" && words[1] != "blink"))
          throw PackError(where + ": 'backgrounds' takes bright or blink");
        book.brightBackgrounds = words[1].text == "bright";
      } else if (keyword == "program") {
        if (words.size() != 2) throw PackError(where + ": 'program' takes one file");
        if (programSeen) throw PackError(where + ": a second 'program' line");
        programSeen = true;
        book.program = words[1].text;
      } else if (keyword == "reserved") {
        const auto a = words.size() == 3 ? hexByte(words[1].text) : std::nullopt;
        const auto b = words.size() == 3 ? hexByte(words[2].text) : std::nullopt;
        if (!a || !b) throw PackError(where + ": 'reserved' takes two hexadecimal bytes, as 00 4E");
        if (reservedSeen) throw PackError(where + ": a second 'reserved' line");
        reservedSeen = true;
        book.reserved = {*a, *b};
      } else {
        throw PackError(where + ": '" + keyword +
                        "' is not page, menu, backgrounds, program or reserved");
      }
    } catch (const PackError& error) {
      errors.insert(errors.end(), error.messages().begin(), error.messages().end());
    }
  }
  if (book.pages.empty() && errors.empty())
    errors.push_back(std::string(name) + ": no 'page' lines");
  return book;
}

std::string writeBookFile(const BookFile& book) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto hex = [](uint8_t b) { return std::string{kHex[b >> 4], kHex[b & 15]}; };
  auto pageLine = [&](const char* keyword, const PageSource& page) {
    std::string out = std::string(keyword) + " " + quoted(page.path);
    if (page.link.present())
      out += " link " + std::to_string(page.link.row) + ":" +
             std::to_string(page.link.firstColumn) + "-" + std::to_string(page.link.lastColumn);
    if (page.format != Format::Automatic) out += " format " + std::string(formatName(page.format));
    if (page.import.width != 0) out += " width " + std::to_string(page.import.width);
    if (page.import.attribute != 0x07) out += " attribute " + hex(page.import.attribute);
    if (!page.import.readSauce) out += " sauce off";
    if (page.import.encoding != Encoding::Automatic)
      out += page.import.encoding == Encoding::Utf8 ? " encoding utf-8" : " encoding cp437";
    return out + "\n";
  };
  std::string out = std::string(kBookFileHeader) + "\n";
  if (book.program) out += "program " + quoted(*book.program) + "\n";
  if (book.reserved != kReservedBytes)
    out += "reserved " + hex(book.reserved[0]) + " " + hex(book.reserved[1]) + "\n";
  if (book.brightBackgrounds) out += "backgrounds bright\n";
  if (book.menuOff) out += "menu off\n";
  if (book.menu) out += pageLine("menu", *book.menu);
  for (const PageSource& page : book.pages) out += pageLine("page", page);
  return out;
}

namespace {

std::string fileNameOf(const std::string& path) {
  const auto colon = path.rfind(':');
  const auto slash = path.rfind('/');
  const auto cut = colon == std::string::npos                    ? slash
                   : slash == std::string::npos || colon > slash ? colon
                                                                 : slash;
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string partsText(std::size_t part, std::size_t parts) {
  return "part " + std::to_string(part) + " of " + std::to_string(parts);
}

// One page of the book and where it came from, for messages and the generated menu.
struct BookPage {
  Page page;
  std::size_t piece = 0;  // index into the prepared pieces; npos for the menu
  std::size_t part = 1, parts = 1;
};

constexpr std::size_t kNoPiece = static_cast<std::size_t>(-1);

void clearBlinkBits(std::vector<uint8_t>& rows) {
  for (std::size_t i = 1; i < rows.size(); i += 2) rows[i] &= 0x7F;
}

}  // namespace

PackedBook packBook(const BookFile& book, const std::filesystem::path& base,
                    const PackOptions& options) {
  PackedBook packed;
  auto pathOf = [&](const std::string& path) {
    return base.empty() || std::filesystem::path(path).is_absolute() ? std::filesystem::path(path)
                                                                     : base / path;
  };
  // Reads and judges one source; nullopt (with its errors listed) when it cannot be a page.
  auto prepare = [&](const PageSource& named) -> std::optional<PreparedPage> {
    PageSource source = named;
    try {
      std::vector<uint8_t> bytes;
      if (source.content) {
        bytes = std::move(*source.content);
        source.content.reset();
      } else {
        source.path = pathOf(source.path).string();
        bytes = readFile(source.path);
      }
      return preparePage(bytes, source, options, packed.warnings);
    } catch (const PackError& error) {
      packed.errors.insert(packed.errors.end(), error.messages().begin(), error.messages().end());
    } catch (const FileError& error) {
      packed.errors.push_back(error.what());
    }
    return std::nullopt;
  };

  const bool anyLink = std::any_of(book.pages.begin(), book.pages.end(),
                                   [](const PageSource& p) { return p.link.present(); });
  const bool mayGenerate = !book.menu && !book.menuOff && !anyLink;
  const std::size_t pieces = book.pages.size();
  // Every piece takes a page at least; with a generated menu or the author's own, page 1 is
  // taken too. More than that cannot fit whatever the pieces hold.
  const std::size_t menuPages = book.menu || (mayGenerate && pieces > 1) ? 1 : 0;
  const std::size_t room = static_cast<std::size_t>(kMaxPages) - menuPages;
  if (pieces > room && !options.force) {
    packed.errors.push_back(std::to_string(pieces) + " pieces need " + std::to_string(pieces) +
                            " pages" + (menuPages ? " and the menu one more" : "") +
                            ": a book holds at most " + std::to_string(kMaxPages) + " pages" +
                            (menuPages ? " (the menu and " + std::to_string(room) + " more)" : "") +
                            " (--force leaves out the pages after page " +
                            std::to_string(kMaxPages) + ")");
    return packed;
  }

  // Read the pieces, in order, as long as they can still find room.
  std::vector<PreparedPage> prepared;
  std::vector<std::size_t> preparedSource;  // index into book.pages of each prepared piece
  std::size_t readCount = 0;
  for (; readCount < pieces; ++readCount) {
    if (options.force && prepared.size() >= room) break;
    auto page = prepare(book.pages[readCount]);
    if (!page) continue;
    packed.pages.push_back(*page);
    prepared.push_back(std::move(*page));
    preparedSource.push_back(readCount);
  }
  std::optional<PreparedPage> ownMenu;
  if (book.menu) {
    ownMenu = prepare(*book.menu);
  }

  auto partsOf = [](const PreparedPage& page) {
    const std::size_t rows = page.page.rowCount();
    return rows <= static_cast<std::size_t>(kRowSlots) ? std::size_t{1}
                                                       : (rows + kRowSlots - 1) / kRowSlots;
  };
  std::size_t allParts = 0;
  for (const auto& page : prepared) allParts += partsOf(page);
  const bool generate = mayGenerate && (pieces > 1 || allParts > 1);
  packed.generatedMenu = generate;

  // The pages in order: with a generated menu every piece gives its parts; otherwise a piece
  // over 500 rows is refused (or cut, with --force).
  std::vector<BookPage> pages;
  if (ownMenu) pages.push_back({ownMenu->page, kNoPiece});
  for (std::size_t i = 0; i < prepared.size(); ++i) {
    const PreparedPage& piece = prepared[i];
    const std::string& name = book.pages[preparedSource[i]].path;
    const std::size_t rows = piece.page.rowCount();
    if (generate) {
      const std::size_t parts = partsOf(piece);
      for (std::size_t part = 1; part <= parts; ++part) {
        const std::size_t first = (part - 1) * kRowSlots;
        const std::size_t count = std::min<std::size_t>(kRowSlots, rows - first);
        Page page;
        page.rows.assign(
            piece.page.rows.begin() + static_cast<std::ptrdiff_t>(first * kRowBytes),
            piece.page.rows.begin() + static_cast<std::ptrdiff_t>((first + count) * kRowBytes));
        pages.push_back({std::move(page), i, part, parts});
      }
      continue;
    }
    pages.push_back({piece.page, i});
    if (rows > static_cast<std::size_t>(kRowSlots)) {
      const std::string text = name + ": " + std::to_string(rows) + " rows, more than the " +
                               std::to_string(kRowSlots) + " the viewer holds";
      if (options.force) {
        packed.warnings.push_back(text + "; rows after " + std::to_string(kRowSlots) + " left out");
        pages.back().page.rows.resize(kRowSlots * kRowBytes);
      } else {
        packed.errors.push_back(text + " (without links pack makes it pages of " +
                                std::to_string(kRowSlots) + " rows and a menu; --force keeps " +
                                "the first " + std::to_string(kRowSlots) + ")");
      }
    }
  }
  if (ownMenu && ownMenu->page.rowCount() > static_cast<std::size_t>(kRowSlots)) {
    const std::string text = book.menu->path + ": " + std::to_string(ownMenu->page.rowCount()) +
                             " rows, more than the " + std::to_string(kRowSlots) +
                             " the viewer holds";
    if (options.force) {
      packed.warnings.push_back(text + "; rows after " + std::to_string(kRowSlots) + " left out");
      pages.front().page.rows.resize(kRowSlots * kRowBytes);
    } else {
      packed.errors.push_back(text + " (--force keeps the first " + std::to_string(kRowSlots) +
                              ")");
    }
  }

  // The page count: what did not fit is an error, or with --force left out.
  const std::size_t pageRoom = static_cast<std::size_t>(kMaxPages) - (generate ? 1 : 0);
  std::vector<std::string> leftOut;
  for (std::size_t i = readCount; i < pieces; ++i) leftOut.push_back(book.pages[i].path);
  if (pages.size() > pageRoom) {
    const std::string text =
        std::to_string(pieces) + " pieces make " + std::to_string(pages.size()) + " pages" +
        (generate ? " and the menu one more" : "") + ": a book holds at most " +
        std::to_string(kMaxPages) + " pages" +
        (generate ? " (the menu and " + std::to_string(pageRoom) + " more)" : "");
    if (options.force) {
      for (std::size_t i = pageRoom; i < pages.size(); ++i) {
        const BookPage& page = pages[i];
        if (page.piece == kNoPiece) continue;
        const std::string& name = book.pages[preparedSource[page.piece]].path;
        leftOut.push_back(page.parts > 1 ? name + " (" + partsText(page.part, page.parts) + ")"
                                         : name);
      }
      pages.resize(pageRoom);
    } else {
      packed.errors.push_back(text + " (--force leaves out the pages after page " +
                              std::to_string(kMaxPages) + ")");
    }
  }
  if (!leftOut.empty()) {
    std::string names;
    for (const auto& n : leftOut) names += (names.empty() ? "" : ", ") + n;
    packed.warnings.push_back("a book holds at most " + std::to_string(kMaxPages) +
                              " pages; left out: " + names);
  }

  // Bit 7: blink or a bright background. One book shows it one way for all its pages.
  const bool forcedBright = options.ice || book.brightBackgrounds;
  std::vector<std::size_t> brightPieces, blinkingPages;
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (!anyBlinkBit(pages[i].page.rows)) continue;
    const bool ice =
        pages[i].piece == kNoPiece ? ownMenu->iceColours : prepared[pages[i].piece].iceColours;
    if (ice || forcedBright)
      brightPieces.push_back(i);
    else
      blinkingPages.push_back(i);
  }
  auto pageName = [&](std::size_t i) {
    const BookPage& page = pages[i];
    if (page.piece == kNoPiece) return book.menu->path;
    const std::string& name = book.pages[preparedSource[page.piece]].path;
    return page.parts > 1 ? name + " (" + partsText(page.part, page.parts) + ")" : name;
  };
  const bool bright = forcedBright || !brightPieces.empty();
  packed.brightBackgrounds = bright;
  if (!brightPieces.empty() && !blinkingPages.empty()) {
    std::string blinking;
    for (std::size_t i : blinkingPages) blinking += (blinking.empty() ? "" : ", ") + pageName(i);
    const std::string text = blinking + (blinkingPages.size() > 1 ? " blink" : " blinks") +
                             " (bit 7 set, no iCE colours), but " + pageName(brightPieces[0]) +
                             " has bright backgrounds (iCE colours): a book shows bit 7 as one " +
                             "or the other on every page";
    if (options.force) {
      packed.warnings.push_back(text + "; bit 7 cleared on the blinking pages");
      for (std::size_t i : blinkingPages) clearBlinkBits(pages[i].page.rows);
    } else {
      packed.errors.push_back(text + " (--force clears bit 7 of the blinking pages)");
    }
  }

  // Page 1: generated, or the first page with the links the author gave.
  std::vector<Page> finalPages;
  if (generate) {
    std::vector<MenuEntry> entries;
    for (const BookPage& page : pages) {
      const PreparedPage& piece = prepared[page.piece];
      const std::string& name = book.pages[preparedSource[page.piece]].path;
      MenuEntry entry;
      entry.title =
          piece.sauce && !piece.sauce->title.empty() ? piece.sauce->title : fileNameOf(name);
      if (page.parts > 1) entry.title += " (" + partsText(page.part, page.parts) + ")";
      if (piece.sauce) {
        entry.byline = piece.sauce->author;
        if (!piece.sauce->group.empty())
          entry.byline += (entry.byline.empty() ? "" : " / ") + piece.sauce->group;
      }
      entry.rows = page.page.rowCount();
      entries.push_back(std::move(entry));
    }
    std::vector<uint8_t> aboutRows;
    std::string aboutName;
    if (book.about) {
      aboutName = book.about->path;
      std::vector<std::string> aboutWarnings;
      PackOptions aboutOptions = options;
      aboutOptions.force = true;  // what cannot be shown of it is said, never a reason to stop
      aboutOptions.crop = true;
      try {
        PageSource about = *book.about;
        std::vector<uint8_t> bytes = about.content ? *about.content : readFile(pathOf(about.path));
        about.content.reset();
        // Many a FILE_ID.DIZ and .NFO is drawn in ANSI colours: read it as ANSI when it holds
        // a control sequence, not as text that shows the escapes.
        const std::string_view escape = "\x1b[";
        if (about.format == Format::Automatic &&
            std::search(bytes.begin(), bytes.end(), escape.begin(), escape.end()) != bytes.end())
          about.format = Format::Ansi;
        aboutRows = preparePage(bytes, about, aboutOptions, aboutWarnings).page.rows;
        clearBlinkBits(aboutRows);
      } catch (const std::exception& error) {
        packed.warnings.push_back(std::string(error.what()) + "; the menu is made without it");
      }
      for (auto& w : aboutWarnings) packed.warnings.push_back(std::move(w));
    }
    auto menu = generateMenu(book.title, aboutRows, aboutName, entries);
    for (auto& w : menu.warnings) packed.warnings.push_back(std::move(w));
    finalPages.push_back(std::move(menu.page));
    for (std::size_t i = 0; i < pages.size(); ++i) {
      pages[i].page.link = menu.links[i];
      finalPages.push_back(std::move(pages[i].page));
    }
  } else {
    for (auto& page : pages) finalPages.push_back(std::move(page.page));
    if (book.menu) finalPages.front().link = book.menu->link;
  }

  // Links the author gave: on a row of page 1 (1-255), columns a range within 1-80. Without
  // page 1's rows only the columns can be judged.
  const bool menuRead =
      !finalPages.empty() &&
      (book.menu ? ownMenu.has_value() : !preparedSource.empty() && preparedSource[0] == 0);
  const std::size_t menuRows = menuRead ? finalPages[0].rowCount() : 0;
  auto checkLink = [&](const PageSource& source, std::size_t index) {
    const Link& link = source.link;
    if (!link.present()) return;
    const std::string who =
        source.origin.empty() ? "page " + std::to_string(index + 1) : source.origin;
    if (link.firstColumn < 1 || link.lastColumn > kColumns || link.firstColumn > link.lastColumn)
      packed.errors.push_back(who + ": link columns " + std::to_string(link.firstColumn) + "-" +
                              std::to_string(link.lastColumn) + " are not a range within 1-80");
    if (link.row < 1 || (menuRead && link.row > menuRows))
      packed.errors.push_back(who + ": link row " + std::to_string(link.row) +
                              " is not a row of page 1, which has " + std::to_string(menuRows) +
                              " rows");
  };
  if (book.menu) checkLink(*book.menu, 0);
  for (std::size_t i = 0; i < pieces && i < readCount; ++i)
    checkLink(book.pages[i], i + (book.menu ? 1 : 0));

  std::vector<uint8_t> program;
  if (book.program) {
    try {
      program = readFile(pathOf(*book.program));
      if (program.size() > kPageTableOffset)
        packed.errors.push_back(*book.program + ": " + std::to_string(program.size()) +
                                " bytes, more than the 12000 of the program region");
    } catch (const FileError& error) {
      packed.errors.push_back(error.what());
    }
  } else {
    const auto image = viewerProgramImage(bright);
    program.assign(image.begin(), image.end());
  }
  if (!packed.ok()) return packed;
  try {
    packed.bytes = buildContainer(program, finalPages, book.reserved);
  } catch (const BookError& error) {
    packed.errors.push_back(error.what());
    return packed;
  }

  // Pages a reader cannot open are worth a word, never a reason to stop.
  const Container written = readContainer(packed.bytes);
  for (int page : unreachablePages(written)) {
    // pages[] holds every page but a generated menu.
    const std::size_t i = static_cast<std::size_t>(page) - (generate ? 2 : 1);
    const std::string name = i < pages.size() ? " (" + pageName(i) + ")" : "";
    packed.warnings.push_back("page " + std::to_string(page) + name +
                              " has no link on page 1 that opens it: no reader can reach it");
  }
  return packed;
}

}  // namespace author
