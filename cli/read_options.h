// The options that say how an input is read, judged in one place for every command that takes
// them: --format F and --encoding E (pack, info, render, view, html) and --as KIND (view, html);
// and how its pages are drawn: --nine, --letter-spacing 8|9 and --aspect legacy|square (render,
// html).
#pragma once

#include <optional>
#include <string>

#include "author/art.h"
#include "author/book_source.h"
#include "author/render.h"
#include "cli/command_line.h"

namespace cli {

// The values of --format, --encoding and (where `as` is given) --as on the command line.
// nullopt when they are right (or not given); otherwise the mistake to report as a usage
// error.
std::optional<std::string> readOptions(const CommandLine& line, author::Format& format,
                                       author::Encoding& encoding,
                                       std::optional<author::SourceKind>* as = nullptr);

// How an input becomes a book for view, html and cat: --as, --format and --encoding as above,
// and pack's --force, --crop and --ice, into `source`; nullopt when they are right, otherwise
// the mistake to report as a usage error.
std::optional<std::string> readSourceOptions(const CommandLine& line,
                                             author::SourceOptions& source);

// The letter spacing (--nine, --letter-spacing) and aspect ratio (--aspect) asked for into
// `choice`, left unset where the command line says nothing; nullopt when they are right,
// otherwise the mistake to report as a usage error.
std::optional<std::string> readDrawingOptions(const CommandLine& line,
                                              author::DrawingChoice& choice);

}  // namespace cli
