// screenbook info: the page table, the pages and every departure from a well-formed book.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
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

// The report of the book in `input`, whose first bytes are `head`, judged without the SAUCE
// record appended to it, if it has one.
int bookInfo(const std::string& path, const author::InputFile& input, std::span<const uint8_t> head,
             bool json, const std::optional<author::AppendedSauce>& appended) {
  const std::size_t fileBytes = static_cast<std::size_t>(input.size());
  const std::size_t bookBytes = appended ? appended->bookBytes : fileBytes;
  author::Container c =
      author::readContainerHead(head.first(std::min(head.size(), bookBytes)), bookBytes);
  if (c.factsOffset) {
    // The facts block and what it refers to lie behind the rows, to the end of the book.
    std::vector<uint8_t> tail(bookBytes - c.factsOffset);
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
    InfoReport report = makeInfoReport(path, c, rows, {});
    if (appended) {
      report.appendedSauce = appended->sauce;
      report.appendedBytes = fileBytes - bookBytes;
    }
    text = render(report, json);
    input.checkUnchanged();
  } catch (const author::FileError& error) {
    say(error.what());
    return 2;
  }
  if (!printOrReport("info", text)) return 2;
  return c.wellFormed() ? 0 : 1;
}

// What the command line asks for.
struct InfoRequest {
  bool json = false;
  std::string path;
  author::SourceOptions options;  // what the input is read as
  author::ImportOptions import;   // an art file's encoding
};

// The command line judged: the request, or a wrong command line's exit status.
std::variant<InfoRequest, int> readRequest(const CommandLine& line) {
  InfoRequest request;
  request.json = line.flag("--json");
  if (const auto mistake =
          readOptions(line, request.options.format, request.import.encoding, &request.options.as))
    return usageError(*mistake);
  if (line.words().size() > 1) return usageError("one book at a time");
  if (line.words().empty()) return usageError("no book named");
  request.path = line.words().front();
  request.options.encoding = request.import.encoding;
  return request;
}

int printReport(const InfoReport& report, bool json, int status) {
  return printOrReport("info", render(report, json)) ? status : 2;
}

// A book: its table judged from the file's head and its rows read a page at a time, never
// held whole. What has no program and no page table that holds is no book at all.
int bookInputInfo(const InfoRequest& request, author::Input& input) {
  const auto headOf = [&input] {
    return std::span<const uint8_t>(input.bytes)
        .first(std::min<std::size_t>(input.bytes.size(), author::kRowDataOffset));
  };
  if (!author::startsAsAProgram(headOf())) {
    const auto refusal = author::refusalOf(input.all(), printable(request.path));
    if (!refusal.empty() && refusal.front().find("neither a book nor art") != std::string::npos) {
      say(refusal.front());
      return 1;
    }
  }
  const auto appended = author::appendedSauce(input);
  // The head taken last: reading the whole input replaces the bytes it is taken from.
  return bookInfo(request.path, *input.file, headOf(), request.json, appended);
}

// A folder or an archive of art: every file of it, and the book pack makes of it (or why pack
// refuses it). One that cannot be read as a pack at all (no art in it) is refused.
int packInfo(const InfoRequest& request, author::Input& input) {
  try {
    author::Inventory inventory = author::takeInventory(input, request.options);
    std::optional<InfoReport> book;
    std::vector<std::string> errors;
    std::vector<uint8_t> made;
    bool wellFormed = false;
    try {
      auto viewable = author::makeBook(input, request.options);
      sayWarnings(viewable.warnings, request.path);
      made = std::move(viewable.bytes);
    } catch (const author::PackError& error) {
      errors = error.messages();
      for (const auto& message : errors) say(message);
    }
    const author::Container c = author::readContainer(made);
    if (errors.empty()) {
      book = makeInfoReport(request.path, c, {});
      wellFormed = c.wellFormed();
    }
    return printReport(
        makePackReport(request.path, std::move(inventory), std::move(book), std::move(errors)),
        request.json, wellFormed ? 0 : 1);
  } catch (const author::FileError& error) {
    say(error.what());
    return 2;
  }
}

// Art: its SAUCE record and what pack would make of it alone.
int artInfo(const InfoRequest& request, const std::vector<uint8_t>& bytes) {
  author::BookFile single;
  author::PageSource source;
  source.path = request.path;
  source.format = request.options.format;
  source.import = request.import;
  source.origin = "argument '" + request.path + "'";
  source.content = bytes;
  single.pages.push_back(source);
  auto packed = author::packBook(single, {}, {});
  for (auto* messages : {&packed.errors, &packed.warnings})
    for (std::string& message : *messages) message = ownHintsOnly(std::move(message));
  return printReport(makeArtReport(request.path, bytes, packed), request.json, packed.ok() ? 0 : 1);
}

// A book file: its sources read as pack would, then the book they make judged.
int bookFileInfo(const InfoRequest& request, const std::vector<uint8_t>& bytes) {
  std::vector<SourceReport> sources;
  std::vector<uint8_t> built, appended;
  try {
    const auto book = author::parseBookFile(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), request.path);
    const auto packed =
        author::packBook(book, std::filesystem::path(request.path).parent_path(), {});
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
    appended = packed.appendedSauce;
  } catch (const std::exception& error) {
    say(error.what());
    return 1;
  }
  const author::Container c = author::readContainer(built);
  InfoReport report = makeInfoReport(request.path, c, std::move(sources));
  if (!appended.empty()) {
    // The book file's `sauce`, appended after the book as a file list appends one.
    report.appendedSauce = author::splitSauce(appended).sauce;
    report.appendedBytes = appended.size();
  }
  return printReport(report, request.json, c.wellFormed() ? 0 : 1);
}

}  // namespace

int infoCommand(const CommandLine& line) {
  auto read = readRequest(line);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const InfoRequest& request = std::get<InfoRequest>(read);
  author::Input input;
  try {
    input = author::openInput(inputPath(request.path, author::kMaxArchiveBytes), request.options);
    if (input.kind == author::SourceKind::Book) return bookInputInfo(request, input);
  } catch (const author::FileError& error) {
    say(error.what());
    return 2;
  }
  switch (input.kind) {
    case author::SourceKind::Folder:
    case author::SourceKind::Archive:
      return packInfo(request, input);
    case author::SourceKind::Art:
      return artInfo(request, input.bytes);
    case author::SourceKind::BookFile:
    case author::SourceKind::Book:  // read above
      break;
  }
  return bookFileInfo(request, input.bytes);
}

}  // namespace cli
