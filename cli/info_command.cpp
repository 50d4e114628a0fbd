// screenbook info: the page table, the pages and every departure from a well-formed book.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/book_source.h"
#include "author/collection.h"
#include "author/file_io.h"
#include "author/inventory.h"
#include "author/pack.h"
#include "author/viewer_image.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/info_report.h"
#include "cli/output.h"
#include "cli/read_options.h"
#include "cli/standard_streams.h"

namespace cli {

namespace {

std::string render(const InfoReport& report, bool json) {
  if (!json) return infoText(report);
  return infoJson(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
         "\n";
}

// The report of the book in `input`, whose first bytes are `head`.
int bookInfo(const std::string& path, const author::InputFile& input, std::span<const uint8_t> head,
             bool json) {
  author::Container c = author::readContainerHead(head, static_cast<std::size_t>(input.size()));
  if (c.factsOffset) {
    // The facts block and what it refers to lie behind the rows, to the end of the file.
    std::vector<uint8_t> tail(static_cast<std::size_t>(input.size()) - c.factsOffset);
    try {
      input.readExactly(c.factsOffset, tail);
    } catch (const author::FileError& error) {
      say(error.what());
      return 2;
    }
    author::readPageFacts(c, tail);
  }
  std::vector<uint8_t> piece;
  const RowReader rows = [&](std::size_t offset, std::size_t length) {
    piece.resize(length);
    input.readExactly(author::kRowDataOffset + offset, piece);
    return std::span<const uint8_t>(piece);
  };
  std::string text;
  try {
    text = render(makeInfoReport(path, c, rows, {}), json);
    input.checkUnchanged();
  } catch (const author::FileError& error) {
    say(error.what());
    return 2;
  }
  if (!printOrReport("info", text)) return 2;
  return c.wellFormed() ? 0 : 1;
}

}  // namespace

int infoCommand(const CommandLine& line) {
  const bool json = line.flag("--json");
  author::Format format = author::Format::Automatic;
  author::ImportOptions import;
  std::optional<author::SourceKind> as;
  if (const auto mistake = readOptions(line, format, import.encoding, &as))
    return usageError(*mistake);
  if (line.words().size() > 1) return usageError("one book at a time");
  if (line.words().empty()) return usageError("no book named");
  const std::string path = line.words().front();
  author::SourceOptions options;
  options.as = as;
  options.format = format;
  options.encoding = import.encoding;
  author::Input input;
  try {
    input = author::openInput(inputPath(path, author::kMaxArchiveBytes), options);
    if (input.kind == author::SourceKind::Book) {
      // A book's table is judged from the file's head and its rows are read a page at a
      // time, never held whole.
      const auto headOf = [&input] {
        return std::span<const uint8_t>(input.bytes)
            .first(std::min<std::size_t>(input.bytes.size(), author::kRowDataOffset));
      };
      std::span<const uint8_t> head = headOf();
      if (!author::startsAsAProgram(head)) {
        // What has no program and no page table that holds is no book at all.
        const auto refusal = author::refusalOf(input.all(), printable(path));
        if (!refusal.empty() &&
            refusal.front().find("neither a book nor art") != std::string::npos) {
          say(refusal.front());
          return 1;
        }
        head = headOf();  // reading the whole input replaced the bytes the head was taken from
      }
      return bookInfo(path, *input.file, head, json);
    }
  } catch (const author::FileError& error) {
    say(error.what());
    return 2;
  }

  if (input.kind == author::SourceKind::Folder || input.kind == author::SourceKind::Archive) {
    // A folder or an archive of art: every file of it, and the book pack makes of it (or why
    // pack refuses it). One that cannot be read as a pack at all (no art in it) is refused.
    try {
      author::Inventory inventory = author::takeInventory(input, options);
      std::optional<InfoReport> book;
      std::vector<std::string> errors;
      std::vector<uint8_t> made;
      bool wellFormed = false;
      try {
        auto viewable = author::makeBook(input, options);
        sayWarnings(viewable.warnings, path);
        made = std::move(viewable.bytes);
      } catch (const author::PackError& error) {
        errors = error.messages();
        for (const auto& message : errors) say(message);
      }
      const author::Container c = author::readContainer(made);
      if (errors.empty()) {
        book = makeInfoReport(path, c, {});
        wellFormed = c.wellFormed();
      }
      const InfoReport report =
          makePackReport(path, std::move(inventory), std::move(book), std::move(errors));
      if (!printOrReport("info", render(report, json))) return 2;
      return wellFormed ? 0 : 1;
    } catch (const author::FileError& error) {
      say(error.what());
      return 2;
    }
  }

  const std::vector<uint8_t>& bytes = input.bytes;
  if (input.kind == author::SourceKind::Art) {
    // Art: its SAUCE record and what pack would make of it alone.
    author::BookFile single;
    author::PageSource source;
    source.path = path;
    source.format = format;
    source.import = import;
    source.origin = "argument '" + path + "'";
    source.content = bytes;
    single.pages.push_back(source);
    auto packed = author::packBook(single, {}, {});
    for (auto* messages : {&packed.errors, &packed.warnings})
      for (std::string& message : *messages) message = ownHintsOnly(std::move(message));
    const InfoReport report = makeArtReport(path, bytes, packed);
    if (!printOrReport("info", render(report, json))) return 2;
    return packed.ok() ? 0 : 1;
  }

  std::vector<SourceReport> sources;
  std::vector<uint8_t> built;
  std::span<const uint8_t> container = bytes;
  if (input.kind == author::SourceKind::BookFile) {
    // A book file: read its sources as pack would, then judge the book they make.
    try {
      const auto book = author::parseBookFile(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
      const auto packed = author::packBook(book, std::filesystem::path(path).parent_path(), {});
      if (!packed.ok()) {
        for (const auto& e : packed.errors) say(e);
        return 1;
      }
      for (std::size_t i = 0; i < packed.pages.size(); ++i) {
        const auto& page = packed.pages[i];
        sources.push_back(
            {book.pages[i].path, page.format, page.sourceWidth, page.sourceRows, page.sauce});
      }
      built = packed.bytes;
      container = built;
    } catch (const std::exception& error) {
      say(error.what());
      return 1;
    }
  }
  const author::Container c = author::readContainer(container);
  const InfoReport report = makeInfoReport(path, c, std::move(sources));
  if (!printOrReport("info", render(report, json))) return 2;
  return c.wellFormed() ? 0 : 1;
}

}  // namespace cli
