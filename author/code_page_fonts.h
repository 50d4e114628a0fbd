// The fonts a SAUCE record's font name asks for: the DOS code pages' own, where Debian's
// console-data ships them (author/render.cmake embeds them), and words for the rest.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "author/art.h"

namespace author {

namespace detail {
struct EmbeddedCodePageFont {
  int codePage;
  int height;
  const char* file;  // console-data's name, as "cp850-8x16"
  const unsigned char* psf;
  std::size_t size;
};
extern const EmbeddedCodePageFont kCodePageFonts[];
extern const std::size_t kCodePageFontCount;
}  // namespace detail

// What a SAUCE font name ("IBM VGA 850", "IBM EGA", "Amiga Topaz 1+", ...) asks for.
struct SauceFontChoice {
  std::optional<ArtFont> font;  // the code page's font; none for the VGA's own 8x16
  std::string unknown;          // why it cannot be shown, when it cannot; empty otherwise
};

// "IBM VGA" (16 lines), "IBM VGA50" and "IBM EGA43" (8), "IBM EGA" (14), each of code page
// 437 unless a number follows: the code page's font where Debian's console-data ships it at
// that height (850, 857 and 865 at 16, 14 and 8 lines; 866 at 16). Code page 437 at 16 lines
// is the VGA's own. Any other name (Amiga, C64 and Atari fonts, code pages no package here
// carries, "IBM VGA25G") is said in `unknown`.
SauceFontChoice sauceFont(std::string_view fontName);

// Gives art without a font of its own the font its SAUCE record names, or a "font" problem
// naming one that cannot be shown.
void applySauceFont(Art& art);

}  // namespace author
