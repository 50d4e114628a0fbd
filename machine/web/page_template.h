// The page that shows a book in a browser: the viewer compiled to WebAssembly inside one HTML
// file, with markers where `screenbook html` puts the book, its title, the font, the
// book's DOS path and the letter spacing and aspect ratio asked for (see docs/web.md).
#pragma once

#include <string_view>

namespace machine::web {

inline constexpr std::string_view kTitleMarker = "%%SCREENBOOK_TITLE%%";
inline constexpr std::string_view kBookMarker = "%%SCREENBOOK_BOOK%%";
inline constexpr std::string_view kFontMarker = "%%SCREENBOOK_FONT%%";
inline constexpr std::string_view kPathMarker = "%%SCREENBOOK_PATH%%";
// "8" or "9" (pixels), or empty for the page's own letter spacing.
inline constexpr std::string_view kLetterSpacingMarker = "%%SCREENBOOK_LETTER_SPACING%%";
// "legacy" or "square", or empty for the page's own aspect ratio.
inline constexpr std::string_view kAspectMarker = "%%SCREENBOOK_ASPECT%%";

// The template this build carries; empty when it was built without em++.
std::string_view pageTemplate();

}  // namespace machine::web
