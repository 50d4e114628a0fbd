// screenbook pack: pages (or a book file) into a book.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "author/book.h"
#include "author/book_source.h"
#include "author/collection.h"
#include "author/file_io.h"
#include "author/pack.h"
#include "author/viewer_image.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_report.h"
#include "cli/output.h"
#include "cli/read_options.h"
#include "cli/standard_streams.h"

namespace cli {

namespace {

// "FILE@ROW:FIRST-LAST" or "FILE". A name that holds '@' but exists as a file is a file.
std::optional<author::PageSource> pageArgument(std::string_view word, int index,
                                               std::string& error) {
  author::PageSource source;
  source.origin = "argument '" + std::string(word) + "'";
  const auto at = word.rfind('@');
  std::error_code ignored;
  if (at == std::string_view::npos || std::filesystem::exists(std::string(word), ignored)) {
    source.path = word;
    return source;
  }
  const auto link = author::parseLink(word.substr(at + 1));
  if (!link) {
    error = "page " + std::to_string(index) + " '" + std::string(word) + "': '" +
            std::string(word.substr(at + 1)) + "' is not a link ROW:FIRST-LAST (as 136:4-11)";
    return std::nullopt;
  }
  source.path = word.substr(0, at);
  source.link = *link;
  return source;
}

// What the command line asks for.
struct PackRequest {
  std::string output;  // "-": standard output
  bool toStandardOutput = false;
  author::PackOptions options;
  author::ImportOptions defaults;  // for pages given as arguments and the menu
  author::Format defaultFormat = author::Format::Automatic;
  std::vector<std::string> pageWords;
  std::optional<std::string> menu;
  bool noMenu = false;
};

// The book to pack, as its pages' arguments say it.
struct BookToPack {
  author::BookFile book;
  std::vector<std::string> bookFileErrors;  // wrong lines, said with the pages' problems
  std::filesystem::path base;               // what a book file's names are relative to
  bool fromArguments = true;                // pages given one by one, not a book file or pack
};

// A page or a book that cannot be packed: the message, before "OUT not written".
struct NotPacked {
  std::string message;
};

// The command line judged: the request, or a wrong command line's exit status.
std::variant<PackRequest, int> readRequest(const CommandLine& line) {
  PackRequest request;
  request.output = line.value("--output").value_or("");
  request.pageWords = line.words();
  request.menu = line.value("--menu");
  request.noMenu = line.flag("--no-menu");
  request.options.force = line.flag("--force");
  request.options.crop = line.flag("--crop");
  request.options.brightBackgrounds = line.flag("--ice");
  if (const auto mistake = readOptions(line, request.defaultFormat, request.defaults.encoding))
    return usageError(*mistake);
  if (const auto v = line.value("--width")) {
    int width = 0;
    const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), width);
    if (error != std::errc() || end != v->data() + v->size() || width < 1 ||
        width > author::kImportWidthLimit)
      return usageError("--width takes a number of columns (1-1000), not '" + *v + "'");
    request.defaults.width = width;
  }
  if (const auto v = line.value("--attribute")) {
    if (v->size() != 2 || !std::isxdigit(static_cast<unsigned char>((*v)[0])) ||
        !std::isxdigit(static_cast<unsigned char>((*v)[1])))
      return usageError("--attribute takes two hexadecimal digits, as 1F");
    request.defaults.attribute = static_cast<uint8_t>(std::stoi(*v, nullptr, 16));
  }
  if (request.output.empty()) return usageError("no output file (-o OUT)");
  if (request.pageWords.empty()) return usageError("no pages");
  if (request.menu && request.noMenu) return usageError("--menu and --no-menu do not go together");
  if (std::count(request.pageWords.begin(), request.pageWords.end(), "-") > 1)
    return usageError("standard input (-) can be read once");
  request.toStandardOutput = request.output == "-";
  if (request.toStandardOutput && line.flag("--json"))
    return usageError("--json and -o - would both write to standard output");
  if (request.toStandardOutput && ::isatty(STDOUT_FILENO))
    return usageError("standard output is a terminal; send the book to a file or a pipe");
  return request;
}

// The one argument, when it is a folder, a book file or an archive: the book it names (what
// it is, as every command tells it); nullopt for a page.
std::optional<BookToPack> readWholeBook(const std::string& path) {
  std::error_code ignored;
  if (!std::filesystem::is_directory(path, ignored) &&
      !std::filesystem::is_regular_file(path, ignored))
    return std::nullopt;
  author::Input input = author::openInput(path);
  BookToPack made;
  made.fromArguments = false;
  std::vector<std::string> skipped;
  if (input.kind == author::SourceKind::BookFile) {
    made.book = author::parseBookFile(
        std::string_view(reinterpret_cast<const char*>(input.bytes.data()), input.bytes.size()),
        path, made.bookFileErrors);
    made.base = std::filesystem::path(path).parent_path();
    made.book.title = std::filesystem::path(path).stem().string();
    return made;
  }
  if (input.kind != author::SourceKind::Folder && input.kind != author::SourceKind::Archive)
    return std::nullopt;
  auto collection = input.kind == author::SourceKind::Folder
                        ? author::readFolder(path)
                        : author::readArchive(input.bytes, path);
  made.book = std::move(collection.book);
  for (auto& name : collection.skipped) name = "skipped " + name;
  sayWarnings(collection.skipped, path);
  if (made.book.pages.empty()) throw NotPacked{path + ": no art files in it"};
  return made;
}

// Pages given one by one, each with its link if it has one.
BookToPack readPageArguments(const PackRequest& request) {
  BookToPack made;
  for (const auto& word : request.pageWords) {
    std::error_code ignored;
    if (request.pageWords.size() > 1 && std::filesystem::is_directory(word, ignored))
      throw NotPacked{word +
                      ": is a folder; a folder (or an archive) is packed on its own, as the "
                      "only page argument"};
  }
  for (std::size_t i = 0; i < request.pageWords.size(); ++i) {
    std::string error;
    auto source = pageArgument(request.pageWords[i], static_cast<int>(i + 1), error);
    if (!source) throw NotPacked{error};
    source->format = request.defaultFormat;
    source->import = request.defaults;
    made.book.pages.push_back(std::move(*source));
  }
  return made;
}

// The book the page arguments make, with the menu and the title the command line gives.
BookToPack readBook(const PackRequest& request) {
  std::optional<BookToPack> whole;
  if (request.pageWords.size() == 1) whole = readWholeBook(request.pageWords[0]);
  BookToPack made = whole ? std::move(*whole) : readPageArguments(request);
  author::BookFile& book = made.book;
  if (request.menu) {
    author::PageSource source;
    source.path = *request.menu;
    source.origin = "--menu";
    source.format = request.defaultFormat;
    source.import = request.defaults;
    book.menu = std::move(source);
    book.menuOff = false;
  }
  if (request.noMenu) {
    book.menu.reset();
    book.menuOff = true;
  }
  if (book.title.empty())
    book.title =
        request.toStandardOutput ? "book" : std::filesystem::path(request.output).stem().string();
  return made;
}

// Every file the book is made from, none of which it may be written over.
std::vector<std::filesystem::path> inputsOf(const BookToPack& made, const PackRequest& request) {
  std::vector<std::filesystem::path> inputs;
  auto input = [&](const std::string& path) {
    inputs.push_back(made.base.empty() || std::filesystem::path(path).is_absolute()
                         ? std::filesystem::path(path)
                         : made.base / path);
  };
  for (const auto& word : request.pageWords) inputs.emplace_back(word);
  const author::BookFile& book = made.book;
  for (const auto& page : book.pages)
    if (!page.content) input(page.path);
  if (book.menu && !book.menu->content) input(book.menu->path);
  if (book.about && !book.about->content) input(book.about->path);
  if (book.program) input(*book.program);
  if (book.sauce) input(*book.sauce);
  return inputs;
}

// The book packed, its warnings and errors said. A book file with no right page line has only
// its wrong lines to say.
author::PackedBook packWhatWasRead(const BookToPack& made, const author::PackOptions& options) {
  auto packed = made.book.pages.empty() ? author::PackedBook{}
                                        : author::packBook(made.book, made.base, options);
  if (!made.bookFileErrors.empty()) {
    packed.errors.insert(packed.errors.begin(), made.bookFileErrors.begin(),
                         made.bookFileErrors.end());
    packed.bytes.clear();
  }
  for (const auto& w : packed.warnings) warn(w);
  for (const auto& e : packed.errors) say(e);
  return packed;
}

// The book written whole, or its volumes OUT.EXE, OUT-2.EXE, ... together, none over an input.
int writeVolumes(const author::PackedBook& packed, const PackRequest& request,
                 const std::vector<std::filesystem::path>& inputs) {
  const std::string& output = request.output;
  // The first book's file, with the SAUCE record the book file appends to it.
  std::vector<uint8_t> withSauce;
  if (!packed.appendedSauce.empty()) {
    withSauce.reserve(packed.bytes.size() + packed.appendedSauce.size());
    withSauce = packed.bytes;
    withSauce.insert(withSauce.end(), packed.appendedSauce.begin(), packed.appendedSauce.end());
  }
  const std::span<const uint8_t> first =
      packed.appendedSauce.empty() ? std::span<const uint8_t>(packed.bytes) : withSauce;
  jsonReport()["output"] = printable(output);
  jsonReport()["volumes"] = packed.volumes();
  jsonReport()["bytes"] = first.size();
  if (packed.volumes() == 1) {
    if (request.toStandardOutput) {
      writeToStandardOutput(first);
    } else {
      author::writeFileAtomically(output, first);
      reportWritten(printable(output));
    }
    return 0;
  }
  if (request.toStandardOutput) {
    say("the pack makes " + std::to_string(packed.volumes()) +
        " books, which go to files, not to standard output (-o OUT.EXE)");
    return 1;
  }
  std::vector<author::FileToWrite> files{{output, first}};
  for (std::size_t k = 1; k < packed.volumes(); ++k) {
    author::refuseOutputOverInput(packed.volumeNames[k], inputs);
    files.push_back({packed.volumeNames[k], packed.laterVolumes[k - 1]});
  }
  author::writeFilesAtomically(files);
  for (const auto& file : files) reportWritten(printable(file.path.string()));
  // Said once every volume is written: which files, and what of the pieces each holds.
  note("wrote " + packed.volumesText());
  return 0;
}

}  // namespace

int packCommand(const CommandLine& line) {
  auto read = readRequest(line);
  if (const int* status = std::get_if<int>(&read)) return *status;
  PackRequest& request = std::get<PackRequest>(read);
  try {
    for (std::string& word : request.pageWords)
      if (word == "-") word = inputPath(word, author::kMaxArchiveBytes).string();
    const BookToPack made = readBook(request);
    const auto inputs = inputsOf(made, request);
    if (!request.toStandardOutput) {
      request.options.output = request.output;
      author::refuseOutputOverInput(request.output, inputs);
    }
    const author::PackedBook packed = packWhatWasRead(made, request.options);
    if (packed.ok()) return writeVolumes(packed, request, inputs);
  } catch (const NotPacked& refused) {
    say(refused.message);
  } catch (const author::PackError& error) {
    say(error.what());
  } catch (const author::FileError& error) {
    say(error.what());
  }
  say(request.output + " not written");
  return 1;
}

}  // namespace cli
