#include "cli/read_options.h"

namespace cli {

std::optional<std::string> takeReadOption(Arguments arguments, std::size_t& i,
                                          author::Format& format, author::Encoding& encoding,
                                          std::optional<author::SourceKind>* as) {
  const std::string_view word = arguments[i];
  const bool hasValue = i + 1 < arguments.size();
  if (word == "--format") {
    const auto named = hasValue ? author::formatFromName(arguments[++i]) : std::nullopt;
    if (!named) return "--format takes " + author::knownFormatNames();
    format = *named;
  } else if (word == "--encoding") {
    const auto named = hasValue ? author::encodingFromName(arguments[++i]) : std::nullopt;
    if (!named) return std::string("--encoding takes cp437 or utf-8");
    encoding = *named;
  } else if (word == "--as" && as) {
    const auto named = hasValue ? author::sourceKindFromName(arguments[++i]) : std::nullopt;
    if (!named) return std::string("--as takes book, book-file, art, folder or archive");
    *as = named;
  } else {
    return std::nullopt;
  }
  return std::string();
}

}  // namespace cli
