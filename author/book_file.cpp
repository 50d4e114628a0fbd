/*
 * Turns the text of a book file into a BookFile and back, and tells from the first bytes whether a
 * file is one. Parsing goes line by line: tokens splits a line into words, the first word picks
 * the kind of line, and small readers check the values and fill a PageSource or a field of the
 * book. A bad line raises a PackError, which the line loop catches and adds to a list, so one pass
 * reports the errors of many lines. writeBookFile goes the other way and leaves out settings at
 * their default, quoting words so that tokens reads them back unchanged.
 */
#include "author/book_file.h"

#include <charconv>

namespace author {

namespace {

// Puts a newline between messages but none after the last, so a single message comes out exactly
// as it was given.
std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
  return out;
}

// Reads a whole decimal number from 0 to limit, or nothing. The check of `end` refuses trailing
// characters: "12x" stops at the x and fails. With limit 255, "300" fails too, so callers can
// narrow the result to a byte without losing bits.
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
  // Both characters have to be used up: "4G" reads as 4 but stops at the G, and "0x" stops at the
  // x, so neither is taken.
  if (error != std::errc() || end != text.data() + 2) return std::nullopt;
  return static_cast<uint8_t>(value);
}

// Keeps whether the word stood in quotes, because `menu off` and `menu "off"` mean different
// things. Comparison with text ignores the flag, so a caller that cares must test `quoted` itself.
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
    // Only spaces and tabs part words, and a run of them counts as one gap. The line `page "my
    // art.ans" link 3:1-20` gives four words, the second being my art.ans without its quotes.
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
        // A backslash as the last character of the line has nothing to pair with, so it is kept as
        // text, and the line then fails for its missing closing quote.
        if (c == '\\' && at + 1 < line.size()) {
          const char next = line[at + 1];
          // The zero character marks "no escape here": the backslash is then added as it stands,
          // and the character after it is read on the next round.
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
  // An empty path has to be quoted or its word would vanish, and the words after it would pair up
  // wrongly. The word off is quoted so that a menu page whose file has that name isn't read back
  // as `menu off`.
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

// The base class is built before the member, so joined reads the messages before they are moved
// into messages_. The exception thus carries one text for what() and the separate lines for the
// parser to collect.
PackError::PackError(std::vector<std::string> messages)
    : std::runtime_error(joined(messages)), messages_(std::move(messages)) {}

// Reads ROW:FIRST-LAST. For "3:10-20" the colon is at 1 and the dash at 4, so the parts are "3",
// two characters from position 2, "10", and "20". It checks only that each number fits a byte: a
// reversed range or a column over 80 passes here and is a matter for viewerLimits, and "0:0-0"
// equals no link.
std::optional<Link> parseLink(std::string_view text) {
  const auto colon = text.find(':');
  // The search starts at the colon, so the dash found lies after it and the length dash - colon -
  // 1 below can't wrap around.
  const auto dash = text.find('-', colon == std::string_view::npos ? 0 : colon);
  if (colon == std::string_view::npos || dash == std::string_view::npos) return std::nullopt;
  const auto row = number(text.substr(0, colon), 255);
  const auto first = number(text.substr(colon + 1, dash - colon - 1), 255);
  const auto last = number(text.substr(dash + 1), 255);
  if (!row || !first || !last) return std::nullopt;
  return Link{static_cast<uint8_t>(*row), static_cast<uint8_t>(*first),
              static_cast<uint8_t>(*last)};
}

// The header must be the whole text or be followed by a line end or a space, so a longer word that
// merely begins with it doesn't count. A file shorter than the header compares unequal, as substr
// cuts to what is there.
bool isBookFile(std::span<const uint8_t> bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (text.substr(0, kBookFileHeader.size()) != kBookFileHeader) return false;
  const auto rest = text.substr(kBookFileHeader.size());
  return rest.empty() || rest[0] == '\n' || rest[0] == '\r' || rest[0] == ' ';
}

// For callers that want a complete book or none: every error gathered goes into one PackError, and
// a partly read book is never returned.
BookFile parseBookFile(std::string_view text, std::string_view name) {
  std::vector<std::string> errors;
  BookFile book = parseBookFile(text, name, errors);
  if (!errors.empty()) throw PackError(std::move(errors));
  return book;
}

// Returns what could be read even when lines were wrong, so the result is complete only if nothing
// was added to `errors`. The list is appended to, not cleared.
BookFile parseBookFile(std::string_view text, std::string_view name,
                       std::vector<std::string>& errors) {
  BookFile book;
  bool programSeen = false, reservedSeen = false, sauceSeen = false;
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
      // Without the header nothing else is read: one message is better than an error for each line
      // of some unrelated file.
      if (line.substr(0, kBookFileHeader.size()) != kBookFileHeader) {
        errors.push_back(where + ": a book file begins with the line \"screenbook book\"");
        return book;
      }
      continue;
    }
    const auto firstWord = line.find_first_not_of(" \t");
    // A # starts a comment only as the first character after blanks; further along it is part of a
    // word. Skipping blank lines here also guarantees that words[0] exists below.
    if (firstWord == std::string_view::npos || line[firstWord] == '#') continue;
    // A wrong line is said and left out; the lines after it are still read.
    try {
      const auto words = tokens(line, where);
      const std::string& keyword = words[0].text;
      // Only the bare two-word form turns the menu off. With the word quoted, or with options
      // after it, off is taken as the path of the menu's file.
      const bool menuOff =
          keyword == "menu" && words.size() == 2 && words[1] == "off" && !words[1].quoted;
      if (keyword == "page" || (keyword == "menu" && !menuOff)) {
        if (words.size() < 2) throw PackError(where + ": '" + keyword + "' needs the page's file");
        PageSource source;
        source.path = words[1].text;
        source.origin = where;
        // Options come in pairs of key and value after the path. For `page a.ans width 80 sauce
        // off` i is 2 and then 4; in `page a.ans width` the key at 2 has no word at 3 and is
        // refused. When a key is repeated, the later value replaces the earlier one.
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
            // Zero is refused because in the source a width of 0 means none was given, and
            // writeBookFile leaves it out.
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
            if (value != "on" && value != "off" && value != "keep")
              throw PackError(where + ": sauce '" + value + "' is not on, off or keep");
            // Three words map to two flags: on sets readSauce alone, keep sets keepSauce alone,
            // and off clears both.
            source.import.readSauce = value == "on";
            source.keepSauce = value == "keep";
          } else if (key == "encoding") {
            const auto encoding = encodingFromName(value);
            if (!encoding)
              throw PackError(where + ": encoding '" + value + "' is not cp437 or utf-8");
            source.import.encoding = *encoding;
          } else if (key == "font") {
            source.fontFile = value;
          } else if (key == "palette") {
            source.paletteFile = value;
          } else if (key == "glyphs") {
            if (value != "256" && value != "512")
              throw PackError(where + ": glyphs '" + value + "' is not 256 or 512");
            source.fontCharacters = value == "512" ? 512 : 256;
          } else if (key == "name") {
            source.name = value;
          } else if (key == "next" || key == "previous") {
            const auto page = number(value, kMaxPages);
            // Page 0 stands for "none" in the facts, so it can't be asked for by number. That the
            // page exists in this book isn't checked here, as later lines may still add pages.
            if (!page || *page == 0)
              throw PackError(where + ": " + key + " '" + value + "' is not a page (1-" +
                              std::to_string(kMaxPages) + ")");
            // Facts are created by the first option that needs them, so a page line without such
            // options leaves the optional empty.
            if (!source.facts) source.facts.emplace();
            (key == "next" ? source.facts->nextPart : source.facts->previousPart) =
                static_cast<uint8_t>(*page);
          } else if (key == "screen" || key == "spacing" || key == "aspect") {
            const bool known = (key == "screen" && value == "bright") ||
                               (key == "spacing" && (value == "8" || value == "9")) ||
                               (key == "aspect" && value == "legacy");
            if (!known)
              throw PackError(where + ": " + key + " '" + value + "' is not " +
                              (key == "screen"    ? "bright"
                               : key == "spacing" ? "8 or 9"
                                                  : "legacy"));
            if (!source.facts) source.facts.emplace();
            if (key == "screen") source.facts->brightBackgrounds = true;
            if (key == "spacing") {
              // Both flags are set from the one value, so a later spacing option clears the choice
              // of an earlier one.
              source.facts->letterSpacing8 = value == "8";
              source.facts->letterSpacing9 = value == "9";
            }
            if (key == "aspect") source.facts->legacyAspect = true;
          } else {
            throw PackError(where + ": '" + key +
                            "' is not link, format, width, attribute, sauce, encoding, name, " +
                            "next, previous, screen, spacing, aspect, font, glyphs or palette");
          }
        }
        // The source is stored only after all its options have been read. An error in any of them
        // leaves the whole page out, which moves the numbers of the pages after it down by one.
        if (keyword == "page") {
          book.pages.push_back(std::move(source));
        } else {
          // `menu off` and a menu page exclude each other, so either one counts as the first menu
          // line, whichever comes first.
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
      } else if (keyword == "sauce") {
        if (words.size() != 2) throw PackError(where + ": 'sauce' takes one file");
        if (sauceSeen) throw PackError(where + ": a second 'sauce' line");
        sauceSeen = true;
        book.sauce = words[1].text;
      } else if (keyword == "reserved") {
        // The count is tested before words 1 and 2 are touched, so a short line gives the same
        // message as bad digits.
        const auto a = words.size() == 3 ? hexByte(words[1].text) : std::nullopt;
        const auto b = words.size() == 3 ? hexByte(words[2].text) : std::nullopt;
        if (!a || !b) throw PackError(where + ": 'reserved' takes two hexadecimal bytes, as 00 4E");
        if (reservedSeen) throw PackError(where + ": a second 'reserved' line");
        reservedSeen = true;
        book.reserved = {*a, *b};
      } else {
        throw PackError(where + ": '" + keyword +
                        "' is not page, menu, backgrounds, program, reserved or sauce");
      }
    } catch (const PackError& error) {
      // Only PackError is caught; any other exception leaves the parser. The messages already
      // carry the file name and line number.
      errors.insert(errors.end(), error.messages().begin(), error.messages().end());
    }
  }
  // Said only when nothing else went wrong, since a page line with an error would also leave the
  // list empty. Messages the caller had already put in `errors` count as well.
  if (book.pages.empty() && errors.empty())
    errors.push_back(std::string(name) + ": no 'page' lines");
  return book;
}

// Writes the text that parseBookFile reads. A value left out here must be the one the parser
// starts from, so changing a default means changing the matching test below.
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
    // keepSauce is tested first because keep also clears readSauce; the other way round such a
    // page would be written as off.
    if (page.keepSauce)
      out += " sauce keep";
    else if (!page.import.readSauce)
      out += " sauce off";
    if (page.import.encoding != Encoding::Automatic)
      out += page.import.encoding == Encoding::Utf8 ? " encoding utf-8" : " encoding cp437";
    if (!page.name.empty()) out += " name " + quoted(page.name);
    if (!page.fontFile.empty()) out += " font " + quoted(page.fontFile);
    if (page.fontCharacters != 256) out += " glyphs " + std::to_string(page.fontCharacters);
    if (!page.paletteFile.empty()) out += " palette " + quoted(page.paletteFile);
    if (page.facts) {
      const PageFacts& f = *page.facts;
      if (f.nextPart) out += " next " + std::to_string(f.nextPart);
      if (f.previousPart) out += " previous " + std::to_string(f.previousPart);
      if (f.brightBackgrounds) out += " screen bright";
      if (f.letterSpacing8) out += " spacing 8";
      if (f.letterSpacing9) out += " spacing 9";
      if (f.legacyAspect) out += " aspect legacy";
    }
    return out + "\n";
  };
  std::string out = std::string(kBookFileHeader) + "\n";
  if (book.program) out += "program " + quoted(*book.program) + "\n";
  if (book.reserved != kReservedBytes)
    out += "reserved " + hex(book.reserved[0]) + " " + hex(book.reserved[1]) + "\n";
  if (book.brightBackgrounds) out += "backgrounds bright\n";
  // The parser never sets menuOff together with a menu. A caller that builds a BookFile by hand
  // must keep to that, as two menu lines are refused on reading.
  if (book.menuOff) out += "menu off\n";
  if (book.menu) out += pageLine("menu", *book.menu);
  // Pages keep their order, because next and previous refer to pages by number.
  for (const PageSource& page : book.pages) out += pageLine("page", page);
  if (book.sauce) out += "sauce " + quoted(*book.sauce) + "\n";
  return out;
}

}  // namespace author
