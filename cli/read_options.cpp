#include "cli/read_options.h"

namespace cli {

std::optional<std::string> readOptions(const CommandLine& line, author::Format& format,
                                       author::Encoding& encoding,
                                       std::optional<author::SourceKind>* as) {
  if (const auto value = line.value("--format")) {
    const auto named = author::formatFromName(*value);
    if (!named) return "--format takes " + author::knownFormatNames();
    format = *named;
  }
  if (const auto value = line.value("--encoding")) {
    const auto named = author::encodingFromName(*value);
    if (!named) return std::string("--encoding takes cp437 or utf-8");
    encoding = *named;
  }
  if (as) {
    if (const auto value = line.value("--as")) {
      const auto named = author::sourceKindFromName(*value);
      if (!named) return std::string("--as takes book, book-file, art, folder or archive");
      *as = named;
    }
  }
  return std::nullopt;
}

}  // namespace cli
