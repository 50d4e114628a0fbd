// Code page 437 and UTF-8 for the importers and the renderer: textmode's tables, under the
// names author/ has always used.
#pragma once

#include <cstdint>
#include <optional>

#include "textmode/cp437.h"

namespace author {

using textmode::appendUtf8;
using textmode::cp437ToUnicode;
using textmode::decodeUtf8;
using textmode::isUtf8;
using textmode::unicodeToCp437;

// The code page 437 glyph nearest a character it has not (unicodeToCp437 gives none): the
// square corner for a rounded one, the light line for a heavy or dashed one, a block or shade
// for a quadrant or sextant by the parts of the cell it covers, plain quotes and dashes for
// typographic ones. None where nothing is near (a snowman, a letter of another script).
std::optional<uint8_t> nearestCp437(char32_t character);

}  // namespace author
