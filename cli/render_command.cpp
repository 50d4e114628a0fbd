// screenbook render: a page, or every page, drawn as the VGA text screen shows it, as PNG.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "author/book.h"
#include "author/book_source.h"
#include "author/collection.h"
#include "author/file_io.h"
#include "author/render.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/read_options.h"

namespace cli {

namespace {

constexpr const char* kRenderUsage =
    "usage: screenbook render BOOK|PAGEFILE [--page N | --all] [--nine] [--ice] [--format F]\n"
    "                         [--encoding E] -o OUT.png | -o - | --all -o DIR\n";

int usageError(const std::string& message) {
  std::fprintf(stderr, "screenbook: render: %s\n%s", printable(message).c_str(), kRenderUsage);
  return 2;
}

int inputError(const std::string& message) {
  std::fprintf(stderr, "screenbook: render: %s\n", printable(message).c_str());
  return 1;
}

struct RenderRequest {
  std::string input;
  std::string output;
  std::optional<unsigned> page;
  bool all = false;
  author::RenderOptions options;
};

bool endsInPng(std::string_view name) {
  if (name.size() < 4) return false;
  std::string end(name.substr(name.size() - 4));
  for (char& c : end) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return end == ".png";
}

// True for an output that exists and is not a regular file or folder: a device or a FIFO,
// written in place whatever its name.
bool isDeviceOrPipe(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0 && !S_ISREG(status.st_mode) && !S_ISDIR(status.st_mode);
}

// Returns the request, or the exit status of a usage error already reported.
std::variant<RenderRequest, int> parseArguments(Arguments arguments) {
  RenderRequest request;
  bool haveInput = false;
  bool haveOutput = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    const bool takesValue =
        word == "-o" || word == "--page" || word == "--format" || word == "--encoding";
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
    } else if (word == "--all") {
      request.all = true;
    } else if (const auto mistake =
                   takeReadOption(arguments, i, request.options.format, request.options.encoding)) {
      if (!mistake->empty()) return usageError(*mistake);
    } else if (word == "--nine") {
      request.options.nineDotCells = true;
    } else if (word == "--ice") {
      request.options.iceColours = true;
    } else if (word == "-") {
      return usageError("standard input is not read; name a BOOK or PAGEFILE");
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
  if (!haveOutput)
    return usageError(request.all ? "no output folder given (--all -o DIR)"
                                  : "no output file given (-o OUT.png)");
  if (request.output.empty()) return usageError("-o wants a file name");
  if (request.all) {
    if (request.page) return usageError("--all draws every page; --page names one");
    if (request.output == "-") return usageError("--all writes files into a folder, not to -");
  } else if (request.output != "-" && !endsInPng(request.output) &&
             !isDeviceOrPipe(request.output)) {
    return usageError("'" + request.output +
                      "': the image's name must end in .png (or -o - for standard output)");
  }
  return request;
}

void printNotes(const RenderRequest& request, const std::vector<std::string>& notes) {
  for (const auto& note : notes) {
    std::fprintf(stderr, "screenbook: render: %s: note: %s\n", printable(request.input).c_str(),
                 printable(note).c_str());
  }
}

// The pages of `input` --all draws: every page of a book whose table holds together (each
// is checked before anything is written), the one page of a page source.
unsigned pagesToDraw(std::span<const uint8_t> input) {
  if (!author::looksLikeBook(input)) return 1;
  const author::Container book = author::readContainer(input);
  // bookPageRows refuses a table that does not describe the page, naming the field.
  author::bookPageRows(book, 1);
  for (unsigned page = 2; page <= book.pageCount; ++page) author::bookPageRows(book, page);
  return book.pageCount;
}

std::string pageFileName(unsigned page) {
  char name[32];
  std::snprintf(name, sizeof name, "page%02u.png", page);
  return name;
}

// The page's PNG bytes to `put` in blocks of 64 KiB: libpng hands over its header a few
// bytes at a time, and a write each would be some 30 calls for nothing.
template <typename Put>
void drawInBlocks(const author::PageToDraw& drawn, const Put& put) {
  constexpr std::size_t kBlockBytes = 1 << 16;
  std::vector<uint8_t> block;
  block.reserve(kBlockBytes);
  author::writePng(drawn.rows, drawn.options, [&](std::span<const uint8_t> bytes) {
    if (block.size() + bytes.size() > kBlockBytes) {
      put(std::span<const uint8_t>(block));
      block.clear();
    }
    if (bytes.size() > kBlockBytes)
      put(bytes);
    else
      block.insert(block.end(), bytes.begin(), bytes.end());
  });
  put(std::span<const uint8_t>(block));
}

// The page as PNG into the file, a block at a time: the image is never held whole.
void drawToFile(const author::PageToDraw& drawn, const std::filesystem::path& path) {
  author::OutputFile out(path);
  drawInBlocks(drawn, [&out](std::span<const uint8_t> bytes) { out.write(bytes); });
  out.commit();
}

// The same into standard output.
void drawToStandardOutput(const author::PageToDraw& drawn) {
  drawInBlocks(drawn, [](std::span<const uint8_t> bytes) {
    if (const int error = writeStandardOutput(bytes))
      throw author::FileError(std::string("standard output: cannot write: ") +
                              std::strerror(error));
  });
}

int renderAll(const RenderRequest& request, std::span<const uint8_t> input) {
  const unsigned pages = pagesToDraw(input);
  const std::filesystem::path folder(request.output);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    return inputError(request.output + ": cannot make the folder" +
                      (error ? ": " + error.message() : ": it is a file"));
  for (unsigned page = 1; page <= pages; ++page) {
    author::refuseOutputOverInput(folder / pageFileName(page), {request.input});
  }
  for (unsigned page = 1; page <= pages; ++page) {
    std::vector<std::string> notes;
    const auto drawn = author::pageToDraw(request.input, input, page, request.options, notes);
    printNotes(request, notes);
    drawToFile(drawn, folder / pageFileName(page));
  }
  return 0;
}

}  // namespace

int renderCommand(Arguments arguments) {
  auto parsed = parseArguments(arguments);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const RenderRequest& request = std::get<RenderRequest>(parsed);
  const bool toStandardOutput = request.output == "-";
  if (toStandardOutput && ::isatty(STDOUT_FILENO)) {
    return usageError("standard output is a terminal; send it to a file or a pipe");
  }

  try {
    std::vector<uint8_t> input;
    std::error_code ignored;
    // A folder, an archive of art or a book file is drawn as the book pack makes of it.
    author::SourceOptions pack;
    pack.format = request.options.format;
    pack.encoding = request.options.encoding;
    if (std::filesystem::is_directory(request.input, ignored)) {
      pack.as = author::SourceKind::Folder;
      input = author::loadViewable(request.input, pack).bytes;
    } else {
      input = author::readInputFile(request.input, author::kMaxArchiveBytes);
      const bool archive = author::isArchive(input);
      if (archive || author::isBookFile(input)) {
        // A book file too: the book it describes, not its own lines as text.
        pack.as = archive ? author::SourceKind::Archive : author::SourceKind::BookFile;
        input = author::loadViewable(request.input, pack).bytes;
      } else if (input.size() > author::kMaxArtFileBytes) {
        throw author::FileError(request.input + ": is too large (more than " +
                                std::to_string(author::kMaxArtFileBytes) + " bytes)");
      }
    }
    if (request.all) return renderAll(request, input);
    if (!toStandardOutput) author::refuseOutputOverInput(request.output, {request.input});
    std::vector<std::string> notes;
    const auto drawn =
        author::pageToDraw(request.input, input, request.page.value_or(1), request.options, notes);
    printNotes(request, notes);
    if (toStandardOutput)
      drawToStandardOutput(drawn);
    else
      drawToFile(drawn, request.output);
  } catch (const author::FileError& failure) {
    return inputError(failure.what());
  } catch (const author::PackError& failure) {
    for (const auto& message : failure.messages()) inputError(message);
    return 1;
  } catch (const author::RenderError& failure) {
    // Every mistake of a page source on a line of its own, as pack lists them.
    const std::string what = failure.what();
    for (std::size_t start = 0; start <= what.size();) {
      const std::size_t end = std::min(what.find('\n', start), what.size());
      inputError(request.input + ": " + what.substr(start, end - start));
      start = end + 1;
    }
    return 1;
  }
  return 0;
}

}  // namespace cli
