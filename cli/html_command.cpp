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
#include "cli/bright_backgrounds.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/read_options.h"
#include "cli/standard_streams.h"
#include "machine/web/page_template.h"
#include "site/book_page.h"

namespace cli {

namespace {

int inputError(const std::string& message) {
  say(message);
  return 1;
}

struct HtmlRequest {
  std::string input;
  std::string output;
  // What the input is read as and how art becomes a book; its --force also writes a malformed
  // book, and its --ice makes bit 7 a bright background on every page.
  author::SourceOptions source;
  author::DrawingChoice drawing;  // letter spacing and aspect for every page, else each page's
};

std::variant<HtmlRequest, int> parseArguments(const CommandLine& line) {
  HtmlRequest request;
  const auto output = line.value("--output");
  const bool haveOutput = output.has_value();
  request.output = output.value_or("");
  if (const auto mistake = readSourceOptions(line, request.source)) return usageError(*mistake);
  if (const auto mistake = readDrawingOptions(line, request.drawing)) return usageError(*mistake);
  if (line.words().size() > 1)
    return usageError("more than one input file ('" + line.words()[0] + "', '" + line.words()[1] +
                      "')");
  const bool haveInput = !line.words().empty();
  if (haveInput) request.input = line.words().front();
  if (!haveInput) return usageError("no BOOK, ART, FOLDER or ARCHIVE given");
  if (!haveOutput) return usageError("no output file given (-o OUT.html)");
  if (request.output.empty()) return usageError("-o wants a file name");
  return request;
}

}  // namespace

int htmlCommand(const CommandLine& line) {
  auto parsed = parseArguments(line);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const HtmlRequest& request = std::get<HtmlRequest>(parsed);

  const std::string_view pageTemplate = machine::web::pageTemplate();
  if (pageTemplate.empty()) {
    return inputError(
        "this screenbook was built without the browser viewer (emscripten's em++, which "
        "compiles the viewer to WebAssembly, was not found, or SCREENBOOK_WEB was OFF): "
        "install emscripten (apt-get install emscripten) and build screenbook again");
  }
  try {
    const bool toStandardOutput = request.output == "-";
    if (!toStandardOutput) author::refuseOutputOverInput(request.output, {request.input});
    const std::filesystem::path input = inputPath(request.input, author::kMaxArchiveBytes);
    // Art, a folder, an archive or a book file becomes a book in memory, as `view` makes it.
    const author::SourceOptions& source = request.source;
    author::Input named = author::openInput(input, source);
    auto made = author::makeBook(named, source);
    // Nor over any file of a folder, an archive's file or a book file's pages.
    if (!toStandardOutput) author::refuseOutputOverInput(request.output, made.sources);
    if (made.kind == author::SourceKind::Book) {
      // A malformed book is refused with info's verdict; --force writes it for the viewer to
      // meet as DOS would.
      if (!source.pack.force && !made.refusal.empty()) {
        for (const auto& refused : made.refusal) say(refused);
        say("(--force writes it as DOS would run it)");
        return 1;
      }
      if (source.pack.brightBackgrounds) {
        auto bright = withBrightBackgrounds(made.bytes);
        if (const auto* reason = std::get_if<std::string>(&bright))
          return inputError(request.input + ": " + *reason);
        made.bytes = std::move(std::get<std::vector<uint8_t>>(bright));
      }
    } else {
      sayWarnings(made.warnings, request.input);
    }
    const std::vector<uint8_t> book = std::move(made.bytes);
    // A pack's page is called by the pack's name (its menu may begin with its FILE_ID.DIZ).
    const bool pack =
        made.kind == author::SourceKind::Folder || made.kind == author::SourceKind::Archive;
    const std::string title =
        pack ? author::viewableName(input) : site::bookTitle(named.bytes, book, request.input);
    const std::string page = site::selfContainedBookPage(
        pageTemplate, title, book, request.input == "-" ? std::string("BOOK.EXE") : made.dosName,
        {request.drawing.nineDotCells, request.drawing.legacyAspect});
    const std::span bytes(reinterpret_cast<const uint8_t*>(page.data()), page.size());
    if (toStandardOutput)
      writeToStandardOutput(bytes);
    else
      author::writeFileAtomically(request.output, bytes);
  } catch (const author::FileError& failure) {
    return inputError(failure.what());
  } catch (const author::PackError& failure) {
    for (const auto& message : failure.messages()) inputError(message);
    return 1;
  } catch (const author::RenderError& failure) {
    return inputError(request.input + ": " + failure.what());
  } catch (const site::PageError& failure) {
    return inputError(failure.what());
  }
  return 0;
}

}  // namespace cli
