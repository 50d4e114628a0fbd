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
#include "author/viewer_image.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/read_options.h"

namespace cli {

namespace {

constexpr const char* kRenderUsage =
    "usage: screenbook render BOOK|PAGEFILE [--page N | --all] [--nine] [--ice] [--format F]\n"
    "                         [--encoding E] [--as book|book-file|art|folder|archive]\n"
    "                         -o OUT.png | -o - | --all -o DIR\n";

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
  std::optional<author::SourceKind> as;  // what the input is, instead of the guess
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
    const bool takesValue = word == "-o" || word == "--page" || word == "--format" ||
                            word == "--encoding" || word == "--as";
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
    } else if (const auto mistake = takeReadOption(arguments, i, request.options.format,
                                                   request.options.encoding, &request.as)) {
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
unsigned pagesToDraw(std::span<const uint8_t> input, bool isBook) {
  if (!isBook) return 1;
  const author::Container book = author::readContainer(input);
  // bookPageRows refuses a table that does not describe the page, naming the field.
  author::bookPageRows(book, 1);
  for (unsigned page = 2; page <= book.pageCount; ++page) author::bookPageRows(book, page);
  return book.pageCount;
}

// The page to draw: a page of the book, or the one page of art, as the input's kind says (art
// is drawn as art whatever its first bytes look like, a book as a book with or without a
// program in front).
author::PageToDraw drawPage(const RenderRequest& request, std::span<const uint8_t> input, bool book,
                            unsigned page, std::vector<std::string>& notes) {
  if (!book) {
    author::RenderOptions options = request.options;
    if (options.format == author::Format::Automatic)
      options.format = author::detectFormat(request.input, input);
    return author::pageToDraw(request.input, input, page, options, notes);
  }
  author::PageToDraw drawn;
  drawn.options = request.options;
  // A book whose viewer turns blinking off shows bit 7 as a bright background, and is drawn
  // so without being asked.
  drawn.options.iceColours = request.options.iceColours || author::hasBrightBackgrounds(input);
  drawn.rows = author::bookPageRows(author::readContainer(input), page);
  return drawn;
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

int renderAll(const RenderRequest& request, std::span<const uint8_t> input, bool book) {
  const unsigned pages = pagesToDraw(input, book);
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
    const auto drawn = drawPage(request, input, book, page, notes);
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
    // A folder, an archive of art or a book file is drawn as the book pack makes of it (a book
    // file too: the book it describes, not its own lines as text).
    author::SourceOptions pack;
    pack.as = request.as;
    pack.format = request.options.format;
    pack.encoding = request.options.encoding;
    author::Input opened = author::openInput(request.input, pack);
    bool book = opened.kind != author::SourceKind::Art;
    std::vector<uint8_t> made;
    std::span<const uint8_t> input;
    if (opened.kind == author::SourceKind::Art || opened.kind == author::SourceKind::Book) {
      input = opened.all();
      // What is neither a program nor a page table (unless --as book says so) is drawn as the
      // art it may be, and refused as no format screenbook reads where it is none.
      if (!request.as && book && !author::startsAsAProgram(input) &&
          !author::refusalOf(input, request.input).empty())
        book = false;
    } else {
      made = author::makeBook(opened, pack).bytes;
      input = made;
    }
    if (request.all) return renderAll(request, input, book);
    if (!toStandardOutput) author::refuseOutputOverInput(request.output, {request.input});
    std::vector<std::string> notes;
    const auto drawn = drawPage(request, input, book, request.page.value_or(1), notes);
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
