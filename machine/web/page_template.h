// The page that shows a book in a browser: the viewer compiled to WebAssembly inside one HTML
// file, with markers where `screenbook html` puts the book, its title, the font and the
// book's DOS path (see docs/web.md).
#pragma once

#include <string_view>

namespace machine::web {

inline constexpr std::string_view kTitleMarker = "%%SCREENBOOK_TITLE%%";
inline constexpr std::string_view kBookMarker = "%%SCREENBOOK_BOOK%%";
inline constexpr std::string_view kFontMarker = "%%SCREENBOOK_FONT%%";
inline constexpr std::string_view kPathMarker = "%%SCREENBOOK_PATH%%";

// The template this build carries; empty when it was built without em++.
std::string_view pageTemplate();

}  // namespace machine::web
