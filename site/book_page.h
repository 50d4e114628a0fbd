// The HTML page of one book: the viewer compiled to WebAssembly (machine/web's template)
// with the book, its title, the VGA font and the book's DOS path filled in.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace site {

// A page template without the markers this build fills.
class PageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Bytes as base64 (RFC 4648, with padding).
std::string base64(std::span<const uint8_t> bytes);

// Text for HTML: & < > " as entities.
std::string escapeHtml(std::string_view text);

// Text inside a JavaScript string in double quotes: \ and " escaped.
std::string escapeScriptString(std::string_view text);

// The title of a book's page: the SAUCE title of `named` (the file named: a book or a piece
// of art), else the first line of the book's menu's first window that holds a word, else
// the file name of `name`.
std::string bookTitle(std::span<const uint8_t> named, std::span<const uint8_t> book,
                      const std::string& name);

// The path DOS reports for the book: the root of drive C and the file's name in capitals,
// in the characters a DOS name may hold.
std::string dosPath(std::string name);

// The VGA font as the page takes it: 256 glyphs of 16 bytes.
std::vector<uint8_t> vgaFontBytes();

// What the page is told of drawing, as `render` takes it: the letter spacing and the aspect
// ratio every page is drawn with; none given, each page's own (its piece's SAUCE record).
struct Drawing {
  std::optional<bool> nineDotCells;  // 9-pixel cells, or 8
  std::optional<bool> legacyAspect;  // the legacy stretch, or square pixels
};

// The self-contained page of `book`: `pageTemplate` with the title, the book, the font, the
// DOS path of `dosName` and `drawing` put in place of its markers. Throws PageError when the
// template lacks one.
std::string selfContainedBookPage(std::string_view pageTemplate, std::string_view title,
                                  std::span<const uint8_t> book, const std::string& dosName,
                                  const Drawing& drawing = {});

}  // namespace site
