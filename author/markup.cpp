// screenbook's page format: UTF-8 text lines with colour markup (see docs/pages.md).
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "author/art.h"
#include "author/cp437.h"
#include "author/formats.h"

namespace author {

namespace {

// A name's index is its colour number, which attribute() puts straight into the attribute bits;
// the order must not change.
constexpr std::string_view kColourNames[16] = {
    "black",    "blue",         "green",    "cyan",      "red",        "magenta",
    "brown",    "lightgray",    "darkgray", "lightblue", "lightgreen", "lightcyan",
    "lightred", "lightmagenta", "yellow",   "white"};

std::string trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

// Splits at spaces only, and runs of them count as one; a tab stays part of its word.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && text[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text.size() && text[end] != ' ') ++end;
    if (end > at) out.emplace_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// Gives 0 to 15, or -1 for no colour. Case counts, and "gray" and "grey" alone mean lightgray, 7.
int colour(const std::string& name) {
  for (int i = 0; i < 16; ++i)
    if (kColourNames[i] == name || (name == "lightgrey" && i == 7) ||
        (name == "darkgrey" && i == 8) || (name == "gray" && i == 7) || (name == "grey" && i == 7))
      return i;
  return -1;
}

// The most mistakes one run lists; a file wrong throughout is not worth a thousand lines.
constexpr std::size_t kMostMistakesListed = 100;

// A mistake on the line being read: the line is left, the next one read.
struct LineMistake {
  // Starts with "line N: ", a form that mistakeLine() takes apart again.
  std::string text;
};

// Reads the file once from top to bottom, so a @style or @fill holds for the lines after it and
// not for those before. Mistakes are gathered line by line and thrown together at the end; a file
// with any gives no picture.
class Reader {
 public:
  Reader(std::span<const uint8_t> file, uint8_t fill) : file_(file), fill_(fill) {}

  Art read() {
    Art art;
    art.format = Format::Markup;
    art.width = 80;
    std::size_t start = 0;
    while (start < file_.size()) {
      std::size_t end = start;
      while (end < file_.size() && file_[end] != '\n') ++end;
      ++line_;
      const auto line = file_.subspan(start, end - start);
      std::string text(line.begin(), line.end());
      if (!text.empty() && text.back() == '\r') text.pop_back();
      // Moved on before the line is parsed, so that both the `continue` and a thrown mistake go on
      // with the next line. A final newline adds no empty row, while an empty line within the file
      // becomes a row of fill.
      start = end + 1;
      try {
        // An @ in the first column is always a directive. A row that shows one there can begin
        // with "{}@", as {} merely selects the fill colour.
        if (!text.empty() && text[0] == '@') {
          directive(text);
          continue;
        }
        textLine(text, art.cells);
        // Thrown into the handler just below, which records it and, by the same test, stops
        // reading.
        if (art.rows() > static_cast<std::size_t>(kImportRowLimit)) fail("too many rows");
      } catch (const LineMistake& mistake) {
        mistakes_.push_back(mistake.text);
        if (art.rows() > static_cast<std::size_t>(kImportRowLimit)) break;
      }
    }
    // With 130 mistakes, 100 are kept and the closing line says 30 more follow. The list is cut
    // first, so back() is the 100th mistake, whose line number is quoted.
    if (mistakes_.size() > kMostMistakesListed) {
      const std::size_t more = mistakes_.size() - kMostMistakesListed;
      mistakes_.resize(kMostMistakesListed);
      mistakes_.push_back("and " + std::to_string(more) + " more mistakes after line " +
                          mistakeLine(mistakes_.back()));
    }
    if (!mistakes_.empty()) throw ImportError(mistakes_);
    // No place is named for the width because it stays 80, which finishImport does not report.
    return finishImport(std::move(art), "");
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw LineMistake{"line " + std::to_string(line_) + ": " + what};
  }

  // "12" of "line 12: ...".
  static std::string mistakeLine(const std::string& mistake) {
    const auto colon = mistake.find(':');
    return mistake.substr(5, colon - 5);
  }

  // "#HH", a style's name, or "COLOUR [on COLOUR] [blink]".
  uint8_t attribute(const std::string& given) const {
    // Exactly two characters must follow the '#'; "#123" goes on to the styles and colours below.
    if (given.size() == 3 && given[0] == '#') {
      try {
        std::size_t used = 0;
        const int value = std::stoi(given.substr(1), &used, 16);
        if (used == 2) return static_cast<uint8_t>(value);
      } catch (const std::exception&) {
      }
      fail("'" + given + "' is not an attribute in hexadecimal (#00 to #FF)");
    }
    if (auto style = styles_.find(given); style != styles_.end()) return style->second;
    const auto w = words(given);
    if (w.empty()) fail("an empty colour");
    const int fg = colour(w[0]);
    if (fg < 0) fail("'" + w[0] + "' is neither a style nor a colour");
    std::size_t next = 1;
    int bg = 0;
    if (next < w.size() && w[next] == "on") {
      if (next + 1 >= w.size()) fail("'on' without a background colour");
      bg = colour(w[next + 1]);
      if (bg < 0) fail("'" + w[next + 1] + "' is not a colour");
      next += 2;
    }
    bool blink = false;
    if (next < w.size() && w[next] == "blink") blink = true, ++next;
    if (next < w.size()) fail("'" + w[next] + "' is not understood in '" + given + "'");
    // A background of 8 to 15 would spill into bit 7, which is blink here: 9 << 4 is 90h. The word
    // is w[2] because a background other than 0 comes from "on" as w[1].
    if (bg > 7) {
      if (blink) fail("background " + w[2] + " with blink: blink takes bit 7 already");
      fail("background " + w[2] +
           " is a bright colour, which the viewer shows as blinking; add 'blink' or use 0-7");
    }
    // "yellow on blue blink" is 14, 1 << 4 and 80h together: 9Eh.
    return static_cast<uint8_t>(fg | (bg << 4) | (blink ? 0x80 : 0));
  }

  void directive(const std::string& text) {
    if (text.rfind("@#", 0) == 0) return;  // a comment
    const auto space = text.find(' ');
    const std::string name = text.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : trim(text.substr(space + 1));
    if (name == "@style") {
      const auto equals = rest.find('=');
      if (equals == std::string::npos) fail("@style needs NAME = COLOURS");
      const std::string styleName = trim(rest.substr(0, equals));
      // Colour names are refused because attribute() looks in the styles first: a style called
      // "red" would hide the colour.
      if (styleName.empty() || styleName.find(' ') != std::string::npos || colour(styleName) >= 0)
        fail("'" + styleName + "' cannot name a style (one word, not a colour)");
      // Stores the finished attribute, so a style may be defined by an earlier one and does not
      // change when that one is redefined later.
      styles_[styleName] = attribute(trim(rest.substr(equals + 1)));
    } else if (name == "@fill") {
      fill_ = attribute(rest);
    } else {
      fail("unknown directive '" + name + "' (@style, @fill, @# comment)");
    }
  }

  void textLine(const std::string& text, std::vector<uint8_t>& cells) {
    // Built apart from `cells` and added when complete, so a mistake halfway leaves no part of a
    // row behind.
    std::vector<uint8_t> row;
    // Colours do not carry over: each line starts with the fill in force.
    uint8_t current = fill_;
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    std::size_t at = 0;
    while (at < bytes.size()) {
      if (bytes[at] == '{') {
        if (at + 1 < bytes.size() && bytes[at + 1] == '{') {
          put(row, '{', current);
          at += 2;
          continue;
        }
        const auto close = text.find('}', at);
        if (close == std::string::npos) fail("'{' without '}' (write '{{' for a brace)");
        const std::string given = trim(text.substr(at + 1, close - at - 1));
        current = given.empty() ? fill_ : attribute(given);
        at = close + 1;
        continue;
      }
      const std::optional<char32_t> decoded = decodeUtf8(bytes, at);
      // The column counts cells already drawn, plus one; markup in braces takes up none.
      if (!decoded)
        fail("column " + std::to_string(row.size() / 2 + 1) + ": bytes that are not UTF-8");
      const char32_t c = *decoded;
      if (c == '\t') fail("a tab: write spaces, so that what you see is what the page shows");
      const int byte = unicodeToCp437(c);
      // Characters below 20h are refused even where the look-up has a code for them.
      if (byte < 0 || c < 0x20) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
        fail("column " + std::to_string(row.size() / 2 + 1) + ": " + hex +
             " is not in code page 437");
      }
      put(row, static_cast<uint8_t>(byte), current);
    }
    // Exactly 160 bytes, 80 cells, pass. Shorter rows are padded with fill_ rather than `current`,
    // so a colour still open at the end of the text does not run on to the margin.
    if (row.size() > 160)
      fail(std::to_string(row.size() / 2) + " cells, more than the 80 of a row");
    while (row.size() < 160) put(row, ' ', fill_);
    cells.insert(cells.end(), row.begin(), row.end());
  }

  static void put(std::vector<uint8_t>& row, uint8_t character, uint8_t attr) {
    row.push_back(character);
    row.push_back(attr);
  }

  // A view, not a copy: the file's bytes must outlive the Reader.
  std::span<const uint8_t> file_;
  uint8_t fill_;
  std::size_t line_ = 0;
  std::map<std::string, uint8_t> styles_;
  std::vector<std::string> mistakes_;
};

}  // namespace

// options.attribute is the fill until the first @fill. Unlike importIceDraw, no SAUCE record is
// split off: all the bytes are read as lines.
Art importMarkup(std::span<const uint8_t> file, const ImportOptions& options) {
  return Reader(file, options.attribute).read();
}

}  // namespace author
