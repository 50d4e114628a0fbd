// screenbook render: a page, or every page, drawn as the VGA text screen shows it, as PNG.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "author/book.h"
#include "author/book_source.h"
#include "author/collection.h"
#include "author/file_io.h"
#include "author/pictures.h"
#include "author/render.h"
#include "author/viewer_image.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_report.h"
#include "cli/output.h"
#include "cli/read_options.h"
#include "cli/standard_streams.h"

namespace cli {

namespace {

int inputError(const std::string& message) {
  say(message);
  return 1;
}

struct RenderRequest {
  std::string input;
  std::vector<std::string> inputs;  // every input named, `input` the first
  std::string output;
  author::PictureSize picture;
  unsigned jobs = 0;  // many inputs: workers, 0 the cores
  std::optional<unsigned> page;
  bool all = false;
  std::optional<author::SourceKind> as;  // what the input is, instead of the guess
  author::RenderOptions options;
  author::DrawingChoice choice;  // letter spacing and aspect asked for, else the page's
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
std::variant<RenderRequest, int> parseArguments(const CommandLine& line) {
  RenderRequest request;
  const auto output = line.value("--output");
  const bool haveOutput = output.has_value();
  request.output = output.value_or("");
  if (const auto value = line.value("--page")) {
    unsigned page = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), page);
    if (error != std::errc() || end != value->data() + value->size() || page == 0) {
      return usageError("--page wants a page number from 1, not '" + *value + "'");
    }
    request.page = page;
  }
  for (const std::string_view word : {"--scale", "--thumbnail", "--jobs"}) {
    const auto value = line.value(word);
    if (!value) continue;
    unsigned number = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), number);
    const bool scale = word == "--scale", thumbnail = word == "--thumbnail";
    const unsigned low = scale ? 2 : thumbnail ? author::kMinThumbnailWidth : 1;
    const unsigned high = scale ? author::kMaxScale : thumbnail ? 720 : 1024;
    if (error != std::errc() || end != value->data() + value->size() || number < low ||
        number > high) {
      return usageError(std::string(word) + " wants " +
                        (scale       ? "a whole number from 2 to 8"
                         : thumbnail ? "a width in pixels from 16 to 640 (720 with --nine)"
                                     : "a number of workers from 1") +
                        ", not '" + *value + "'");
    }
    if (scale) request.picture.scale = number;
    if (thumbnail) request.picture.thumbnailWidth = number;
    if (word == "--jobs") request.jobs = number;
  }
  request.all = line.flag("--all");
  if (const auto mistake =
          readOptions(line, request.options.format, request.options.encoding, &request.as))
    return usageError(*mistake);
  if (const auto mistake = readDrawingOptions(line, request.choice)) return usageError(*mistake);
  request.options.nineDotCells = request.choice.nineDotCells.value_or(false);
  request.options.legacyAspect = request.choice.legacyAspect.value_or(false);
  request.options.brightBackgrounds = line.flag("--ice");
  for (const std::string& word : line.words()) {
    request.inputs.emplace_back(word);
  }
  if (std::count(line.words().begin(), line.words().end(), "-") > 1)
    return usageError("standard input (-) can be read once");
  const bool haveInput = !line.words().empty();
  if (haveInput) request.input = line.words().front();
  if (!haveInput) return usageError("no BOOK or PAGEFILE given");
  if (!haveOutput)
    return usageError(request.all ? "no output folder given (--all -o DIR)"
                                  : "no output file given (-o OUT.png)");
  if (request.output.empty()) return usageError("-o wants a file name");
  if (request.picture.scale > 1 && request.picture.thumbnailWidth > 0)
    return usageError("--scale draws larger, --thumbnail smaller: give one of them");
  if (request.inputs.size() > 1) {
    if (request.all) return usageError("--all draws every page of one book; name one input");
    if (request.output == "-") return usageError("many inputs are written into a folder, not to -");
    return request;
  }
  if (request.jobs != 0) return usageError("--jobs works on many inputs; one is named");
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
  for (const auto& said : notes) note(request.input + ": note: " + said);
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
author::PageToDraw drawPage(const RenderRequest& request, const std::string& name,
                            std::span<const uint8_t> input, bool book, unsigned page,
                            std::vector<std::string>& notes) {
  if (!book) {
    author::RenderOptions options = request.options;
    if (options.format == author::Format::Automatic)
      options.format = author::detectFormat(name, input);
    return author::pageToDraw(name, input, page, options, request.choice, notes);
  }
  author::PageToDraw drawn;
  drawn.options = request.options;
  // A book whose viewer turns blinking off shows bit 7 as a bright background, and is drawn
  // so without being asked.
  drawn.options.brightBackgrounds =
      request.options.brightBackgrounds || author::hasBrightBackgrounds(input);
  const author::Container container = author::readContainer(input);
  drawn.rows = author::bookPageRows(container, page);
  author::applyPageFacts(container, page, request.choice, drawn.options);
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
void drawInBlocks(const author::PageToDraw& drawn, const author::PictureSize& picture,
                  unsigned threads, const Put& put) {
  constexpr std::size_t kBlockBytes = 1 << 16;
  std::vector<uint8_t> block;
  block.reserve(kBlockBytes);
  author::writePicture(
      drawn.rows, drawn.options, picture,
      [&](std::span<const uint8_t> bytes) {
        if (block.size() + bytes.size() > kBlockBytes) {
          put(std::span<const uint8_t>(block));
          block.clear();
        }
        if (bytes.size() > kBlockBytes)
          put(bytes);
        else
          block.insert(block.end(), bytes.begin(), bytes.end());
      },
      author::vgaFont(), author::kPngCompression, threads);
  put(std::span<const uint8_t>(block));
}

// The page as PNG into the file, a block at a time: the image is never held whole.
void drawToFile(const author::PageToDraw& drawn, const author::PictureSize& picture,
                const std::filesystem::path& path, unsigned threads = author::kPngThreadsAuto) {
  author::OutputFile out(path);
  drawInBlocks(drawn, picture, threads,
               [&out](std::span<const uint8_t> bytes) { out.write(bytes); });
  out.commit();
  reportWritten(printable(path.string()));
}

// The same into standard output.
void drawToStandardOutput(const author::PageToDraw& drawn, const author::PictureSize& picture) {
  drawInBlocks(drawn, picture, author::kPngThreadsAuto, [](std::span<const uint8_t> bytes) {
    if (const int error = writeStandardOutput(bytes))
      throw author::FileError(std::string("standard output: cannot write: ") +
                              std::strerror(error));
  });
}

// An input opened for drawing: a page source or book as read, a folder, an archive of art
// or a book file as the book pack makes of it.
struct Drawable {
  author::Input opened;
  std::vector<uint8_t> made;
  std::span<const uint8_t> input;
  bool book = false;
  std::vector<std::filesystem::path> sources;  // the files a book made of the input was read from
};

Drawable openDrawable(const RenderRequest& request, const std::string& name) {
  Drawable d;
  // A folder, an archive of art or a book file is drawn as the book pack makes of it (a book
  // file too: the book it describes, not its own lines as text).
  author::SourceOptions pack;
  pack.as = request.as;
  pack.format = request.options.format;
  pack.encoding = request.options.encoding;
  d.opened = author::openInput(inputPath(name, author::kMaxArchiveBytes), pack);
  d.book = d.opened.kind != author::SourceKind::Art;
  if (d.opened.kind == author::SourceKind::Art || d.opened.kind == author::SourceKind::Book) {
    d.input = d.opened.all();
    // What is neither a program nor a page table (unless --as book says so) is drawn as the
    // art it may be, and refused as no format screenbook reads where it is none.
    if (!request.as && d.book && !author::startsAsAProgram(d.input) &&
        !author::refusalOf(d.input, name).empty())
      d.book = false;
  } else {
    auto made = author::makeBook(d.opened, pack);
    d.made = std::move(made.bytes);
    d.sources = std::move(made.sources);
    d.input = d.made;
  }
  return d;
}

// Many inputs into a folder, in one process: a worker a file (--jobs, the cores unless told),
// each file's picture compressed on its worker's thread while files wait. A file that fails
// is said and the others still drawn.
int renderMany(const RenderRequest& request) {
  const std::filesystem::path folder(request.output);
  // Each input's picture is its file name and .png; two inputs of one name are refused
  // before anything is drawn.
  std::vector<std::filesystem::path> outputs;
  for (const auto& input : request.inputs) {
    const std::filesystem::path out =
        folder / (std::filesystem::path(input).filename().string() + ".png");
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if (outputs[i] == out)
        return usageError("'" + request.inputs[i] + "' and '" + input +
                          "' would both be drawn to '" + out.string() + "'");
    }
    outputs.push_back(out);
  }
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    return inputError(request.output + ": cannot make the folder" +
                      (error ? ": " + error.message() : ": it is a file"));
  try {
    // An output that is an input (also through a link) is refused, each file looked at once.
    const std::vector<std::filesystem::path> inputs(request.inputs.begin(), request.inputs.end());
    author::refuseOutputsOverInputs(outputs, inputs);
  } catch (const author::FileError& failure) {
    return inputError(failure.what());
  }
  // The largest first, so that a big file does not start last and run alone.
  std::vector<std::size_t> order(request.inputs.size());
  std::vector<std::uintmax_t> sizes(order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    order[i] = i;
    sizes[i] = std::filesystem::file_size(request.inputs[i], error);
    if (error) sizes[i] = 0;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&sizes](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  std::mutex said;
  std::atomic<bool> failed{false};
  author::runJobs(order.size(), request.jobs, [&](std::size_t job, unsigned threads) {
    const std::size_t i = order[job];
    const std::string& name = request.inputs[i];
    std::vector<std::string> notes;
    std::string failure;
    try {
      Drawable drawable = openDrawable(request, name);
      const auto drawn =
          drawPage(request, name, drawable.input, drawable.book, request.page.value_or(1), notes);
      drawToFile(drawn, request.picture, outputs[i], threads);
    } catch (const author::FileError& caught) {
      failure = caught.what();
    } catch (const author::PackError& caught) {
      for (const auto& message : caught.messages())
        failure += (failure.empty() ? "" : "\n") + message;
    } catch (const author::RenderError& caught) {
      failure = name + ": " + caught.what();
    } catch (const std::bad_alloc&) {
      failure = name + ": out of memory";
    }
    const std::lock_guard lock(said);
    for (const auto& noted : notes) note(name + ": note: " + noted);
    if (!failure.empty()) {
      failed = true;
      for (std::size_t start = 0; start <= failure.size();) {
        const std::size_t end = std::min(failure.find('\n', start), failure.size());
        inputError(failure.substr(start, end - start));
        start = end + 1;
      }
    }
  });
  return failed ? 1 : 0;
}

int renderAll(const RenderRequest& request, std::span<const uint8_t> input, bool book,
              const std::vector<std::filesystem::path>& inputs) {
  const unsigned pages = pagesToDraw(input, book);
  const std::filesystem::path folder(request.output);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error || !std::filesystem::is_directory(folder))
    return inputError(request.output + ": cannot make the folder" +
                      (error ? ": " + error.message() : ": it is a file"));
  for (unsigned page = 1; page <= pages; ++page) {
    author::refuseOutputOverInput(folder / pageFileName(page), inputs);
  }
  for (unsigned page = 1; page <= pages; ++page) {
    std::vector<std::string> notes;
    const auto drawn = drawPage(request, request.input, input, book, page, notes);
    printNotes(request, notes);
    drawToFile(drawn, request.picture, folder / pageFileName(page));
  }
  return 0;
}

}  // namespace

int renderCommand(const CommandLine& line) {
  auto parsed = parseArguments(line);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const RenderRequest& request = std::get<RenderRequest>(parsed);
  const bool toStandardOutput = request.output == "-";
  if (toStandardOutput && line.flag("--json"))
    return usageError("--json and -o - would both write to standard output");
  if (toStandardOutput && ::isatty(STDOUT_FILENO)) {
    return usageError("standard output is a terminal; send it to a file or a pipe");
  }

  if (request.inputs.size() > 1) return renderMany(request);
  try {
    Drawable drawable = openDrawable(request, request.input);
    const std::span<const uint8_t> input = drawable.input;
    const bool book = drawable.book;
    // Nothing drawn over the input, or over any file a book was made of it from.
    std::vector<std::filesystem::path> inputs = {request.input};
    inputs.insert(inputs.end(), drawable.sources.begin(), drawable.sources.end());
    if (request.all) return renderAll(request, input, book, inputs);
    if (!toStandardOutput) author::refuseOutputOverInput(request.output, inputs);
    std::vector<std::string> notes;
    const auto drawn =
        drawPage(request, request.input, input, book, request.page.value_or(1), notes);
    printNotes(request, notes);
    if (toStandardOutput)
      drawToStandardOutput(drawn, request.picture);
    else
      drawToFile(drawn, request.picture, request.output);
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
