/*
 * Finds the font a SAUCE record names among the embedded PSF fonts. sauceFont splits the name into
 * a glyph height and a code page, and psfGlyphs checks and copies the matching font's glyphs. The
 * result has a font, or a reason in `unknown`, or neither when the VGA's own font is meant;
 * applySauceFont puts the first two into the art.
 */
#include "author/code_page_fonts.h"

#include <charconv>

namespace author {

namespace {

// The glyphs of a PSF version 1 font of 256 glyphs of `height` lines, in the file's order.
std::optional<std::vector<uint8_t>> psfGlyphs(const detail::EmbeddedCodePageFont& font) {
  // The size is tested first, so the four header bytes can be read. The last gives the height: 16
  // lines mean 256 * 16 = 4096 glyph bytes after the header.
  if (font.size < 4 || font.psf[0] != 0x36 || font.psf[1] != 0x04) return std::nullopt;
  const std::size_t height = font.psf[3];
  const std::size_t bytes = 256 * height;
  if (static_cast<int>(height) != font.height || font.size < 4 + bytes) return std::nullopt;
  return std::vector<uint8_t>(font.psf + 4, font.psf + 4 + bytes);
}

}  // namespace

SauceFontChoice sauceFont(std::string_view fontName) {
  SauceFontChoice choice;
  const std::string name(fontName);
  struct Mode {
    std::string_view prefix;
    int height;
  };
  // Longest first, so that "IBM VGA50" is not read as "IBM VGA" and "50".
  constexpr Mode kModes[] = {{"IBM VGA50", 8}, {"IBM EGA43", 8}, {"IBM VGA", 16}, {"IBM EGA", 14}};
  for (const Mode& mode : kModes) {
    if (fontName.substr(0, mode.prefix.size()) != mode.prefix) continue;
    std::string_view rest = fontName.substr(mode.prefix.size());
    int codePage = 437;
    if (!rest.empty()) {
      if (rest[0] != ' ') break;  // "IBM VGA25G" and the like
      rest.remove_prefix(1);
      const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), codePage);
      // The whole rest must be a number: " 850" gives code page 850, while " 850x" or a lone space
      // leaves the loop for the general message below.
      if (error != std::errc() || end != rest.data() + rest.size()) break;
    }
    if (codePage == 437 && mode.height == 16) return choice;  // the VGA's own
    for (std::size_t i = 0; i < detail::kCodePageFontCount; ++i) {
      const detail::EmbeddedCodePageFont& embedded = detail::kCodePageFonts[i];
      if (embedded.codePage != codePage || embedded.height != mode.height) continue;
      // An entry whose data does not match its stated height is passed over, and the search goes
      // on.
      if (auto glyphs = psfGlyphs(embedded)) {
        choice.font = ArtFont{mode.height, 256, std::move(*glyphs),
                              name + " (console-data's " + embedded.file + ")", ""};
        return choice;
      }
    }
    choice.unknown = "SAUCE asks for the font \"" + name + "\" (code page " +
                     std::to_string(codePage) + ", " + std::to_string(mode.height) +
                     " lines), which no package here carries; shown in the VGA's own";
    return choice;
  }
  choice.unknown = "SAUCE asks for the font \"" + name +
                   "\", which no package here carries; shown in the VGA's own";
  return choice;
}

void applySauceFont(Art& art) {
  // A font the art already has wins over the one its record names.
  if (art.font || !art.sauce || art.sauce->fontName.empty()) return;
  SauceFontChoice choice = sauceFont(art.sauce->fontName);
  if (choice.font) art.font = std::move(choice.font);
  if (!choice.unknown.empty())
    art.problems.push_back({ProblemKind::Font, "the SAUCE record", std::move(choice.unknown)});
}

}  // namespace author
