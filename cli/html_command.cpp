// screenbook html BOOK -o OUT.html: one HTML file that shows the book in a browser, with the
// viewer itself (compiled to WebAssembly) over the virtual PC.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "author/art.h"
#include "author/book.h"
#include "author/book_source.h"
#include "author/collection.h"
#include "author/cp437.h"
#include "author/file_io.h"
#include "author/render.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/read_options.h"
#include "machine/web/page_template.h"
#include "site/book_page.h"

namespace cli {

namespace {

constexpr const char* kHtmlUsage =
    "usage: screenbook html [--force] [--as book|book-file|art|folder|archive] [--format F]\n"
    "                       [--encoding E] BOOK|ART|FOLDER|ARCHIVE -o OUT.html\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "screenbook: html: %s\n%s", message.c_str(), kHtmlUsage);
  return 2;
}

int inputError(const std::string& message) {
  std::fprintf(stderr, "screenbook: html: %s\n", message.c_str());
  return 1;
}

struct HtmlRequest {
  std::string input;
  std::string output;
  bool force = false;
  std::optional<author::SourceKind> as;
  author::Format format = author::Format::Automatic;        // art read as, as pack --format
  author::Encoding encoding = author::Encoding::Automatic;  // art's text, as pack --encoding
};

std::variant<HtmlRequest, int> parseArguments(Arguments arguments) {
  HtmlRequest request;
  bool haveInput = false;
  bool haveOutput = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    if (word == "-o") {
      if (i + 1 == arguments.size()) return usageError("option -o needs a value");
      if (haveOutput) return usageError("option -o given twice");
      request.output = arguments[++i];
      haveOutput = true;
    } else if (word == "--force") {
      request.force = true;
    } else if (const auto mistake =
                   takeReadOption(arguments, i, request.format, request.encoding, &request.as)) {
      if (!mistake->empty()) return usageError(*mistake);
    } else if (word.size() > 1 && word.front() == '-') {
      return usageError("unknown option '" + std::string(word) + "'");
    } else {
      if (haveInput) {
        return usageError("more than one input file ('" + request.input + "', '" +
                          std::string(word) + "')");
      }
      request.input = word;
      haveInput = true;
    }
  }
  if (!haveInput) return usageError("no BOOK, ART, FOLDER or ARCHIVE given");
  if (!haveOutput) return usageError("no output file given (-o OUT.html)");
  if (request.output.empty()) return usageError("-o wants a file name");
  return request;
}

}  // namespace

int htmlCommand(Arguments arguments) {
  auto parsed = parseArguments(arguments);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const HtmlRequest& request = std::get<HtmlRequest>(parsed);

  const std::string_view pageTemplate = machine::web::pageTemplate();
  if (pageTemplate.empty()) {
    return inputError(
        "not available in this build: it was made without emscripten's em++, which compiles "
        "the viewer for the browser");
  }
  try {
    author::refuseOutputOverInput(request.output, {request.input});
    const std::filesystem::path input(request.input);
    // Art, a folder, an archive or a book file becomes a book in memory, as `view` makes it.
    author::SourceOptions source;
    source.as = request.as;
    source.pack.force = request.force;
    source.format = request.format;
    source.encoding = request.encoding;
    author::Input named = author::openInput(input, source);
    auto made = author::makeBook(named, source);
    if (made.kind == author::SourceKind::Book) {
      // A malformed book is refused with info's verdict; --force writes it for the viewer to
      // meet as DOS would.
      if (!request.force && !made.refusal.empty()) {
        for (const auto& line : made.refusal)
          std::fprintf(stderr, "screenbook: html: %s\n", printable(line).c_str());
        std::fputs("screenbook: html: (--force writes it as DOS would run it)\n", stderr);
        return 1;
      }
    } else {
      for (const auto& warning : made.warnings) {
        std::fprintf(stderr, "screenbook: html: warning: %s\n", printable(warning).c_str());
      }
    }
    const std::vector<uint8_t> book = std::move(made.bytes);
    const std::string page = site::selfContainedBookPage(
        pageTemplate, site::bookTitle(named.bytes, book, request.input), book, made.dosName);
    author::writeFileAtomically(
        request.output, std::span(reinterpret_cast<const uint8_t*>(page.data()), page.size()));
  } catch (const author::FileError& failure) {
    return inputError(failure.what());
  } catch (const author::PackError& failure) {
    for (const auto& message : failure.messages()) inputError(printable(message));
    return 1;
  } catch (const author::RenderError& failure) {
    return inputError(request.input + ": " + failure.what());
  } catch (const site::PageError& failure) {
    return inputError(failure.what());
  }
  return 0;
}

}  // namespace cli
