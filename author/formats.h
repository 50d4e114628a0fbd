// The art formats screenbook reads, one row each: what the name look-ups (formatName,
// formatFromName, knownFormatNames, the command's help), the telling of a file's format
// (detectFormat, formatFromFileName, formatFromSauce) and importSource all derive from. A new
// format is a row here, an importer file and its Format value.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "author/art.h"

namespace author {

// A SAUCE data type and, where it matters, file type that name the format.
struct SauceType {
  uint8_t dataType = 0;
  std::optional<uint8_t> fileType;  // none: every file type of the data type
};

struct FormatRow {
  Format format;
  std::string_view name;                         // for --format and book files: "bin"
  std::string_view title;                        // as the help names it: "binary text"
  std::span<const std::string_view> endings;     // file name endings, lower case: ".bin"
  std::span<const SauceType> sauceTypes;         // SAUCE types that name it
  std::span<const std::string_view> signatures;  // bytes a file of it starts with
  Art (*read)(std::span<const uint8_t>, const ImportOptions&);
  bool font = false;     // may carry a font of its own
  bool palette = false;  // may carry a palette of its own
  // Whether SAUCE's iCE flag says what bit 7 means for it (formats that say it themselves, or
  // that have no bit 7, ignore the flag).
  bool sauceBrightBackgrounds = false;
};

// Every format that can be read, in the order they are listed to users.
std::span<const FormatRow> formatTable();

// The row of `format`; nullptr for Format::Automatic.
const FormatRow* formatRow(Format format);

// What every importer does last, the same for all: cells past kImportRowLimit rows dropped
// (said once, at row kImportRowLimit + 1, unless the importer said it already), a width over
// 80 said at `widthFrom` ("the XBin header", "line 3"), and the SAUCE record's iCE flag taken
// where the format's row says it counts.
Art finishImport(Art art, std::string_view widthFrom);

// Throws ImportError ("a width of N columns is more than 1000 can be read") past the widest
// source an importer takes; for the importers to call before they read a cell.
void checkImportWidth(int width);

// The "rows" problem of a source of `rows` rows (0: not known) read only to the limit.
Problem rowLimitProblem(std::size_t rows = 0);

}  // namespace author
