// The options that say how an input is read, parsed in one place for every command that takes
// them: --format F and --encoding E (pack, info, render, view, html) and --as KIND (view, html).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "author/art.h"
#include "author/book_source.h"
#include "cli/commands.h"

namespace cli {

// Takes arguments[i] with its value when it is --format, --encoding or (where `as` is given)
// --as, moving i onto the value. nullopt when arguments[i] is none of these; otherwise the
// mistake to report as a usage error, empty when there is none.
std::optional<std::string> takeReadOption(Arguments arguments, std::size_t& i,
                                          author::Format& format, author::Encoding& encoding,
                                          std::optional<author::SourceKind>* as = nullptr);

}  // namespace cli
