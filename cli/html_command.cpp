// screenbook html BOOK -o OUT.html: one HTML file that shows the book in a browser, with the
// viewer itself (compiled to WebAssembly) over the virtual PC.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "author/art.h"
#include "author/book.h"
#include "author/book_source.h"
#include "author/collection.h"
#include "author/cp437.h"
#include "author/file_io.h"
#include "author/render.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/read_options.h"
#include "machine/web/page_template.h"

namespace cli {

namespace {

constexpr const char* kHtmlUsage =
    "usage: screenbook html [--force] [--as book|book-file|art|folder|archive] [--format F]\n"
    "                       [--encoding E] BOOK|ART|FOLDER|ARCHIVE -o OUT.html\n";
constexpr std::size_t kRowBytes = 160;
constexpr std::size_t kWindowRows = 25;

int usageError(const std::string& message) {
  std::fprintf(stderr, "screenbook: html: %s\n%s", message.c_str(), kHtmlUsage);
  return 2;
}

int inputError(const std::string& message) {
  std::fprintf(stderr, "screenbook: html: %s\n", message.c_str());
  return 1;
}

struct HtmlRequest {
  std::string input;
  std::string output;
  bool force = false;
  std::optional<author::SourceKind> as;
  author::Format format = author::Format::Automatic;        // art read as, as pack --format
  author::Encoding encoding = author::Encoding::Automatic;  // art's text, as pack --encoding
};

std::variant<HtmlRequest, int> parseArguments(Arguments arguments) {
  HtmlRequest request;
  bool haveInput = false;
  bool haveOutput = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    if (word == "-o") {
      if (i + 1 == arguments.size()) return usageError("option -o needs a value");
      if (haveOutput) return usageError("option -o given twice");
      request.output = arguments[++i];
      haveOutput = true;
    } else if (word == "--force") {
      request.force = true;
    } else if (const auto mistake =
                   takeReadOption(arguments, i, request.format, request.encoding, &request.as)) {
      if (!mistake->empty()) return usageError(*mistake);
    } else if (word.size() > 1 && word.front() == '-') {
      return usageError("unknown option '" + std::string(word) + "'");
    } else {
      if (haveInput) {
        return usageError("more than one input file ('" + request.input + "', '" +
                          std::string(word) + "')");
      }
      request.input = word;
      haveInput = true;
    }
  }
  if (!haveInput) return usageError("no BOOK, ART, FOLDER or ARCHIVE given");
  if (!haveOutput) return usageError("no output file given (-o OUT.html)");
  if (request.output.empty()) return usageError("-o wants a file name");
  return request;
}

std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const uint32_t word = static_cast<uint32_t>(bytes[i]) << 16 |
                          (left > 1 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                          (left > 2 ? bytes[i + 2] : 0);
    out += kDigits[(word >> 18) & 63];
    out += kDigits[(word >> 12) & 63];
    out += left > 1 ? kDigits[(word >> 6) & 63] : '=';
    out += left > 2 ? kDigits[word & 63] : '=';
  }
  return out;
}

std::string escapeHtml(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Words of a row as a title: letters, digits and punctuation kept (accented letters too), the
// pictures, lines and blocks that frame them dropped, spaces run together.
std::string rowText(std::span<const uint8_t> row) {
  std::string text;
  bool space = false;
  for (std::size_t cell = 0; cell < row.size(); cell += 2) {
    const uint8_t code = row[cell];
    const bool word = (code > 0x20 && code < 0x7F) || (code >= 0x80 && code <= 0xA8) ||
                      code == 0xE1;  // German sharp s, as the PC writes it
    if (!word) {
      space = !text.empty();
      continue;
    }
    if (space) text += ' ';
    space = false;
    author::appendUtf8(text, author::cp437ToUnicode(code));
  }
  return text;
}

bool hasLetterOrDigit(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The title of the page: the SAUCE title of the file named (a book or a piece of art), else
// the first line of the menu's first window that holds a word, else the file's name.
std::string bookTitle(std::span<const uint8_t> input, std::span<const uint8_t> file,
                      const std::string& name) {
  if (const auto split = author::splitSauce(input); split.sauce && !split.sauce->title.empty()) {
    return split.sauce->title;
  }
  try {
    const author::Container book = author::readContainer(file);
    const auto rows = author::bookPageRows(book, 1);
    for (std::size_t row = 0; row < kWindowRows && (row + 1) * kRowBytes <= rows.size(); ++row) {
      const std::string text = rowText(rows.subspan(row * kRowBytes, kRowBytes));
      if (hasLetterOrDigit(text)) return text;
    }
  } catch (const author::RenderError&) {
    // A page table the renderer refuses: the viewer shows what DOS would; the name will do.
  }
  return std::filesystem::path(name).filename().string();
}

// The path DOS reports for the book: the root of drive C and the file's name in capitals,
// in the characters a DOS name may hold.
std::string dosPath(std::string name) {
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    c = std::isalnum(byte) || c == '.' || c == '_' || c == '-'
            ? static_cast<char>(std::toupper(byte))
            : '_';
  }
  if (name.empty()) name = "BOOK.EXE";
  return "C:\\" + name;
}

std::string escapeScriptString(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

// Puts `value` in place of the first `marker` of the template at or after `from`, and moves
// `from` past it, so that a value is never searched for the markers that follow.
bool fill(std::string& page, std::size_t& from, std::string_view marker, std::string_view value) {
  const std::size_t at = page.find(marker, from);
  if (at == std::string::npos) return false;
  page.replace(at, marker.size(), value);
  from = at + value.size();
  return true;
}

}  // namespace

int htmlCommand(Arguments arguments) {
  auto parsed = parseArguments(arguments);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const HtmlRequest& request = std::get<HtmlRequest>(parsed);

  const std::string_view pageTemplate = machine::web::pageTemplate();
  if (pageTemplate.empty()) {
    return inputError(
        "not available in this build: it was made without emscripten's em++, which compiles "
        "the viewer for the browser");
  }
  try {
    author::refuseOutputOverInput(request.output, {request.input});
    const std::filesystem::path input(request.input);
    // Art, a folder, an archive or a book file becomes a book in memory, as `view` makes it.
    author::SourceOptions source;
    source.as = request.as;
    source.pack.force = request.force;
    source.format = request.format;
    source.encoding = request.encoding;
    std::vector<uint8_t> named;  // the bytes of the file named, when it is a file
    std::error_code ignored;
    const bool folder = std::filesystem::is_directory(input, ignored);
    if (!folder) {
      named = author::readInputFile(input, request.as == author::SourceKind::Book
                                               ? author::kMaxBookBytes
                                               : author::kMaxArchiveBytes);
    }
    const author::SourceKind kind = author::sourceKindOf(
        input, folder ? std::nullopt : std::optional<std::span<const uint8_t>>(named), source);
    std::vector<uint8_t> book;
    std::string dosName = input.filename().string();
    if (kind == author::SourceKind::Book) {
      if (named.size() > author::kMaxBookBytes) {
        return inputError(printable(request.input) + ": " + std::to_string(named.size()) +
                          " bytes, larger than any book");
      }
      book = named;
      // A malformed book is refused with info's verdict; --force writes it for the viewer to
      // meet as DOS would.
      if (!request.force) {
        if (const auto refusal = author::refusalOf(book, printable(request.input));
            !refusal.empty()) {
          for (const auto& line : refusal)
            std::fprintf(stderr, "screenbook: html: %s\n", line.c_str());
          std::fputs("screenbook: html: (--force writes it as DOS would run it)\n", stderr);
          return 1;
        }
      }
    } else {
      source.as = kind;
      auto made = author::loadViewable(input, source);
      for (const auto& warning : made.warnings) {
        std::fprintf(stderr, "screenbook: html: warning: %s\n", printable(warning).c_str());
      }
      book = std::move(made.bytes);
      dosName = author::viewableName(input) + ".EXE";
    }
    const auto& glyphs = author::vgaFont().glyphs;
    std::vector<uint8_t> font;
    font.reserve(glyphs.size() * author::kGlyphHeight);
    for (const auto& glyph : glyphs) font.insert(font.end(), glyph.begin(), glyph.end());

    // The markers in the order the template holds them.
    std::string page(pageTemplate);
    std::size_t from = 0;
    const bool complete =
        fill(page, from, machine::web::kTitleMarker,
             escapeHtml(bookTitle(named, book, request.input))) &&
        fill(page, from, machine::web::kBookMarker, base64(book)) &&
        fill(page, from, machine::web::kFontMarker, base64(font)) &&
        fill(page, from, machine::web::kPathMarker, escapeScriptString(dosPath(dosName)));
    if (!complete) return inputError("the page template this build carries is incomplete");
    author::writeFileAtomically(
        request.output, std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size()));
  } catch (const author::FileError& failure) {
    return inputError(failure.what());
  } catch (const author::PackError& failure) {
    for (const auto& message : failure.messages()) inputError(printable(message));
    return 1;
  } catch (const author::RenderError& failure) {
    return inputError(request.input + ": " + failure.what());
  }
  return 0;
}

}  // namespace cli
