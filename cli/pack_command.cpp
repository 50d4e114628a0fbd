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

}  // namespace

int packCommand(const CommandLine& line) {
  std::string output = line.value("--output").value_or("");
  author::PackOptions options;
  author::ImportOptions defaults;
  author::Format defaultFormat = author::Format::Automatic;
  std::vector<std::string> pageWords = line.words();
  const std::optional<std::string> menu = line.value("--menu");
  const bool noMenu = line.flag("--no-menu");
  options.force = line.flag("--force");
  options.crop = line.flag("--crop");
  options.brightBackgrounds = line.flag("--ice");
  if (const auto mistake = readOptions(line, defaultFormat, defaults.encoding))
    return usageError(*mistake);
  if (const auto v = line.value("--width")) {
    int width = 0;
    const auto [end, error] = std::from_chars(v->data(), v->data() + v->size(), width);
    if (error != std::errc() || end != v->data() + v->size() || width < 1 ||
        width > author::kImportWidthLimit)
      return usageError("--width takes a number of columns (1-1000), not '" + *v + "'");
    defaults.width = width;
  }
  if (const auto v = line.value("--attribute")) {
    if (v->size() != 2 || !std::isxdigit(static_cast<unsigned char>((*v)[0])) ||
        !std::isxdigit(static_cast<unsigned char>((*v)[1])))
      return usageError("--attribute takes two hexadecimal digits, as 1F");
    defaults.attribute = static_cast<uint8_t>(std::stoi(*v, nullptr, 16));
  }
  if (output.empty()) return usageError("no output file (-o OUT)");
  if (pageWords.empty()) return usageError("no pages");
  if (menu && noMenu) return usageError("--menu and --no-menu do not go together");
  if (std::count(pageWords.begin(), pageWords.end(), "-") > 1)
    return usageError("standard input (-) can be read once");
  const bool toStandardOutput = output == "-";
  if (toStandardOutput && line.flag("--json"))
    return usageError("--json and -o - would both write to standard output");
  if (toStandardOutput && ::isatty(STDOUT_FILENO))
    return usageError("standard output is a terminal; send the book to a file or a pipe");

  try {
    for (std::string& word : pageWords)
      if (word == "-") word = inputPath(word, author::kMaxArchiveBytes).string();
    author::BookFile book;
    std::vector<std::string> skipped;
    std::vector<std::string> bookFileErrors;  // wrong lines, said with the pages' problems
    std::filesystem::path base;
    bool fromBookFile = false;
    bool fromCollection = false;
    if (pageWords.size() == 1) {
      const std::string path(pageWords[0]);
      std::error_code ignored;
      if (std::filesystem::is_directory(path, ignored) ||
          std::filesystem::is_regular_file(path, ignored)) {
        // What the one argument is, as every command tells it: a folder, a book file or an
        // archive is the book; anything else a page.
        author::Input input = author::openInput(path);
        if (input.kind == author::SourceKind::Folder) {
          auto collection = author::readFolder(path);
          fromCollection = true;
          book = std::move(collection.book);
          skipped = std::move(collection.skipped);
        } else if (input.kind == author::SourceKind::BookFile) {
          fromBookFile = true;
          book = author::parseBookFile(
              std::string_view(reinterpret_cast<const char*>(input.bytes.data()),
                               input.bytes.size()),
              path, bookFileErrors);
          base = std::filesystem::path(path).parent_path();
          book.title = std::filesystem::path(path).stem().string();
        } else if (input.kind == author::SourceKind::Archive) {
          auto collection = author::readArchive(input.bytes, path);
          fromCollection = true;
          book = std::move(collection.book);
          skipped = std::move(collection.skipped);
        }
      }
      for (auto& name : skipped) name = "skipped " + name;
      sayWarnings(skipped, path);
      if (fromCollection && book.pages.empty()) {
        say(path + ": no art files in it\n" + output + " not written");
        return 1;
      }
    } else {
      for (const auto& word : pageWords) {
        std::error_code ignored;
        if (std::filesystem::is_directory(std::string(word), ignored)) {
          say(word +
              ": is a folder; a folder (or an archive) is packed on its own, as the only page "
              "argument\n" +
              output + " not written");
          return 1;
        }
      }
    }
    if (!fromBookFile && !fromCollection) {
      for (std::size_t i = 0; i < pageWords.size(); ++i) {
        std::string error;
        auto source = pageArgument(pageWords[i], static_cast<int>(i + 1), error);
        if (!source) {
          say(error + "\n" + output + " not written");
          return 1;
        }
        source->format = defaultFormat;
        source->import = defaults;
        book.pages.push_back(std::move(*source));
      }
    }
    if (menu) {
      author::PageSource source;
      source.path = *menu;
      source.origin = "--menu";
      source.format = defaultFormat;
      source.import = defaults;
      book.menu = std::move(source);
      book.menuOff = false;
    }
    if (noMenu) {
      book.menu.reset();
      book.menuOff = true;
    }
    if (book.title.empty())
      book.title = toStandardOutput ? "book" : std::filesystem::path(output).stem().string();

    // Nothing the book is made from may be what it is written over.
    std::vector<std::filesystem::path> inputs;
    auto input = [&](const std::string& path) {
      inputs.push_back(base.empty() || std::filesystem::path(path).is_absolute()
                           ? std::filesystem::path(path)
                           : base / path);
    };
    for (const auto& word : pageWords) inputs.emplace_back(std::string(word));
    for (const auto& page : book.pages)
      if (!page.content) input(page.path);
    if (book.menu && !book.menu->content) input(book.menu->path);
    if (book.about && !book.about->content) input(book.about->path);
    if (book.program) input(*book.program);
    // A pack too big for one book is several: OUT.EXE, OUT-2.EXE, ... none over an input.
    if (!toStandardOutput) {
      options.output = output;
      author::refuseOutputOverInput(output, inputs);
    }

    // A book file with no right page line has only its wrong lines to say.
    auto packed = book.pages.empty() ? author::PackedBook{} : author::packBook(book, base, options);
    if (!bookFileErrors.empty()) {
      packed.errors.insert(packed.errors.begin(), bookFileErrors.begin(), bookFileErrors.end());
      packed.bytes.clear();
    }
    for (const auto& w : packed.warnings) warn(w);
    for (const auto& e : packed.errors) say(e);
    if (!packed.ok()) {
      say(output + " not written");
      return 1;
    }
    jsonReport()["output"] = printable(output);
    jsonReport()["volumes"] = packed.volumes();
    jsonReport()["bytes"] = packed.bytes.size();
    if (packed.volumes() == 1) {
      if (toStandardOutput)
        writeToStandardOutput(packed.bytes);
      else
        author::writeFileAtomically(output, packed.bytes);
      if (!toStandardOutput) reportWritten(printable(output));
      return 0;
    }
    if (toStandardOutput) {
      say("the pack makes " + std::to_string(packed.volumes()) +
          " books, which go to files, not to standard output (-o OUT.EXE)");
      return 1;
    }
    say(packed.volumesText());
    std::vector<author::FileToWrite> files{{output, packed.bytes}};
    for (std::size_t k = 1; k < packed.volumes(); ++k) {
      author::refuseOutputOverInput(packed.volumeNames[k], inputs);
      files.push_back({packed.volumeNames[k], packed.laterVolumes[k - 1]});
    }
    author::writeFilesAtomically(files);
    for (const auto& file : files) reportWritten(printable(file.path.string()));
    return 0;
  } catch (const author::PackError& error) {
    say(error.what());
  } catch (const author::FileError& error) {
    say(error.what());
  }
  say(output + " not written");
  return 1;
}

}  // namespace cli
