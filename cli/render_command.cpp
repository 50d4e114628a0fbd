// screenbook render BOOK|PAGEFILE [--page N] [--nine] [--ice] -o OUT.png
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "author/file_io.h"
#include "author/render.h"
#include "cli/commands.h"

namespace cli {

namespace {

constexpr const char* kRenderUsage =
    "usage: screenbook render BOOK|PAGEFILE [--page N] [--nine] [--ice] -o OUT.png\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "screenbook: render: %s\n%s", message.c_str(), kRenderUsage);
  return 2;
}

int inputError(const std::string& message) {
  std::fprintf(stderr, "screenbook: render: %s\n", message.c_str());
  return 1;
}

struct RenderRequest {
  std::string input;
  std::string output;
  std::optional<unsigned> page;
  author::RenderOptions options;
};

// Returns the request, or the exit status of a usage error already reported.
std::variant<RenderRequest, int> parseArguments(Arguments arguments) {
  RenderRequest request;
  bool haveInput = false;
  bool haveOutput = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    const bool takesValue = word == "-o" || word == "--page";
    if (takesValue && i + 1 == arguments.size()) {
      return usageError("option " + std::string(word) + " needs a value");
    }
    if (word == "-o") {
      if (haveOutput) return usageError("option -o given twice");
      request.output = arguments[++i];
      haveOutput = true;
    } else if (word == "--page") {
      if (request.page) return usageError("option --page given twice");
      const std::string_view value = arguments[++i];
      unsigned page = 0;
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), page);
      if (error != std::errc() || end != value.data() + value.size() || page == 0) {
        return usageError("--page wants a page number from 1, not '" + std::string(value) + "'");
      }
      request.page = page;
    } else if (word == "--nine") {
      request.options.nineDotCells = true;
    } else if (word == "--ice") {
      request.options.iceColours = true;
    } else if (word == "-h" || word == "--help") {
      std::fputs(kRenderUsage, stdout);
      return 0;
    } else if (word.size() > 1 && word.front() == '-') {
      return usageError("unknown option '" + std::string(word) + "'");
    } else {
      if (haveInput)
        return usageError("more than one input file ('" + request.input + "', '" +
                          std::string(word) + "')");
      request.input = word;
      haveInput = true;
    }
  }
  if (!haveInput) return usageError("no BOOK or PAGEFILE given");
  if (!haveOutput) return usageError("no output file given (-o OUT.png)");
  if (request.output.empty()) return usageError("-o wants a file name");
  return request;
}

}  // namespace

int renderCommand(Arguments arguments) {
  auto parsed = parseArguments(arguments);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const RenderRequest& request = std::get<RenderRequest>(parsed);

  try {
    author::refuseOutputOverInput(request.output, {request.input});
    const auto input = author::readInputFile(request.input, author::kMaxArtFileBytes);
    std::vector<std::string> notes;
    const auto png = author::renderFileToPng(request.input, input, request.page.value_or(1),
                                             request.options, notes);
    for (const auto& note : notes) {
      std::fprintf(stderr, "screenbook: render: %s: note: %s\n", request.input.c_str(),
                   note.c_str());
    }
    author::writeFileAtomically(request.output, png);
  } catch (const author::FileError& failure) {
    return inputError(failure.what());
  } catch (const author::RenderError& failure) {
    return inputError(request.input + ": " + failure.what());
  }
  return 0;
}

}  // namespace cli
