/*
 * Builds one HTML page around a book by filling the markers of a page template: the book and the
 * VGA font go in as base64, the title and the DOS path as escaped text. selfContainedBookPage does
 * the assembly and throws if a marker is missing. Its title comes from the caller; bookTitle
 * derives one from the book's own data, with the file name as the last resort.
 */
#include "site/book_page.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "author/art.h"
#include "author/book.h"
#include "author/cp437.h"
#include "author/render.h"
#include "machine/web/page_template.h"

namespace site {

namespace {

constexpr std::size_t kRowBytes = 160;
constexpr std::size_t kWindowRows = 25;

// Words of a row as a title: letters, digits and punctuation kept (accented letters too), the
// pictures, lines and blocks that frame them dropped, spaces run together.
std::string rowText(std::span<const uint8_t> row) {
  std::string text;
  bool space = false;
  // A cell is a character byte followed by its attribute, so steps of 2 visit the characters
  // alone.
  for (std::size_t cell = 0; cell < row.size(); cell += 2) {
    const uint8_t code = row[cell];
    const bool word = (code > 0x20 && code < 0x7F) || (code >= 0x80 && code <= 0xA8) ||
                      code == 0xE1;  // German sharp s, as the PC writes it
    if (!word) {
      // The gap is only noted here and written before the next word character, so no space leads
      // or trails the text.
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
  // Without the cast, UTF-8 bytes above 0x7F could reach isalnum as negative values, which is
  // undefined.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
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

std::string base64(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Every started group of three bytes takes four digits: 4 bytes need (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    const uint32_t word = static_cast<uint32_t>(bytes[i]) << 16 |
                          (left > 1 ? static_cast<uint32_t>(bytes[i + 1]) << 8 : 0) |
                          (left > 2 ? bytes[i + 2] : 0);
    out += kDigits[(word >> 18) & 63];
    out += kDigits[(word >> 12) & 63];
    // Missing bytes count as zero bits and their digits become '=': the single byte 0x4D gives
    // "TQ==".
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
        // Working character by character into a new string keeps the ampersands added here from
        // being escaped again.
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

std::string bookTitle(std::span<const uint8_t> named, std::span<const uint8_t> file,
                      const std::string& name) {
  // A non-empty SAUCE title in `named` wins, and then `file` is not parsed at all.
  if (const auto split = author::splitSauce(named); split.sauce && !split.sauce->title.empty()) {
    return split.sauce->title;
  }
  try {
    const author::Container book = author::readContainer(file);
    const auto rows = author::bookPageRows(book, 1);
    // Looks no further than the first 25 rows of page 1, and stops early where fewer whole rows
    // exist.
    for (std::size_t row = 0; row < kWindowRows && (row + 1) * kRowBytes <= rows.size(); ++row) {
      const std::string text = rowText(rows.subspan(row * kRowBytes, kRowBytes));
      // A row holding only punctuation is passed over.
      if (hasLetterOrDigit(text)) return text;
    }
  } catch (const author::RenderError&) {
    // A page table the renderer refuses: the viewer shows what DOS would; the name will do.
  }
  return std::filesystem::path(name).filename().string();
}

std::string dosPath(std::string name) {
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Other characters, path separators included, become underscores: "my book.exe" ends as
    // "C:\MY_BOOK.EXE".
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
    // The path C:\BOOK.EXE leaves here with its backslash doubled, so the script reads a single
    // one.
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out;
}

std::vector<uint8_t> vgaFontBytes() {
  const auto& glyphs = author::vgaFont().glyphs;
  std::vector<uint8_t> font;
  font.reserve(glyphs.size() * author::kGlyphHeight);
  // Glyphs lie end to end in character order, so character n starts at n * kGlyphHeight.
  for (const auto& glyph : glyphs) font.insert(font.end(), glyph.begin(), glyph.end());
  return font;
}

std::string selfContainedBookPage(std::string_view pageTemplate, std::string_view title,
                                  std::span<const uint8_t> book, const std::string& dosName,
                                  const Drawing& drawing) {
  // An unset choice gives an empty value, which still replaces its marker and so removes it from
  // the page.
  const std::string_view spacing = drawing.nineDotCells ? (*drawing.nineDotCells ? "9" : "8") : "";
  const std::string_view aspect =
      drawing.legacyAspect ? (*drawing.legacyAspect ? "legacy" : "square") : "";
  // The markers in the order the template holds them.
  std::string page(pageTemplate);
  std::size_t from = 0;
  // Each fill searches only past the previous value, so this order must match the template's; the
  // first marker not found stops the chain.
  const bool complete =
      fill(page, from, machine::web::kTitleMarker, escapeHtml(title)) &&
      fill(page, from, machine::web::kBookMarker, base64(book)) &&
      fill(page, from, machine::web::kFontMarker, base64(vgaFontBytes())) &&
      fill(page, from, machine::web::kPathMarker, escapeScriptString(dosPath(dosName))) &&
      fill(page, from, machine::web::kLetterSpacingMarker, spacing) &&
      fill(page, from, machine::web::kAspectMarker, aspect);
  if (!complete) throw PageError("the page template this build carries is incomplete");
  return page;
}

}  // namespace site
