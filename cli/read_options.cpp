/*
 * Turns option words into typed settings, storing accepted values straight into the caller's
 * objects and returning the first mistake as text. An absent option that takes a value leaves its
 * target untouched, whereas --force, --crop and --ice are overwritten either way.
 * readSourceOptions sets those three, then leaves the rest to readOptions.
 */
#include "cli/read_options.h"

namespace cli {

std::optional<std::string> readOptions(const CommandLine& line, author::Format& format,
                                       author::Encoding& encoding,
                                       std::optional<author::SourceKind>* as) {
  if (const auto value = line.value("--format")) {
    const auto named = author::formatFromName(*value);
    if (!named) return "--format takes " + author::knownFormatNames();
    // Stored at once, so a mistake in a later option returns with this one already changed.
    format = *named;
  }
  if (const auto value = line.value("--encoding")) {
    const auto named = author::encodingFromName(*value);
    if (!named) return std::string("--encoding takes cp437 or utf-8");
    encoding = *named;
  }
  // With a null `as`, --as is not looked at, so a bad kind goes unreported here.
  if (as) {
    if (const auto value = line.value("--as")) {
      const auto named = author::sourceKindFromName(*value);
      if (!named) return std::string("--as takes book, book-file, art, folder or archive");
      *as = named;
    }
  }
  return std::nullopt;
}

std::optional<std::string> readSourceOptions(const CommandLine& line,
                                             author::SourceOptions& source) {
  source.pack.force = line.flag("--force");
  source.pack.crop = line.flag("--crop");
  source.pack.brightBackgrounds = line.flag("--ice");
  return readOptions(line, source.format, source.encoding, &source.as);
}

std::optional<std::string> readDrawingOptions(const CommandLine& line,
                                              author::DrawingChoice& choice) {
  if (line.flag("--nine")) choice.nineDotCells = true;
  if (const auto value = line.value("--letter-spacing")) {
    if (*value != "8" && *value != "9")
      return "--letter-spacing wants 8 or 9 (pixels), not '" + *value + "'";
    // Tests whether a choice is set, not its value, so --nine must be read first: --nine with 9
    // passes, with 8 is refused.
    if (choice.nineDotCells && *value == "8")
      return "--nine and --letter-spacing 8 ask for different cells: give one";
    choice.nineDotCells = *value == "9";
  }
  if (const auto value = line.value("--aspect")) {
    if (*value != "legacy" && *value != "square")
      return "--aspect wants legacy or square, not '" + *value + "'";
    // "square" stores false, which stays distinct from unset.
    choice.legacyAspect = *value == "legacy";
  }
  return std::nullopt;
}

}  // namespace cli
