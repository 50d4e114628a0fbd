#include "author/book_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>

#include "author/book.h"
#include "author/collection.h"
#include "author/file_io.h"
#include "author/piece_names.h"

namespace author {

namespace {

constexpr std::array<std::pair<SourceKind, std::string_view>, 5> kKindNames = {{
    {SourceKind::Book, "book"},
    {SourceKind::BookFile, "book-file"},
    {SourceKind::Art, "art"},
    {SourceKind::Folder, "folder"},
    {SourceKind::Archive, "archive"},
}};

// The format and encoding the options give, on every page they name.
void readAsAsked(std::vector<PageSource>& pages, const SourceOptions& options) {
  for (PageSource& page : pages) {
    if (options.format != Format::Automatic) page.format = options.format;
    if (options.encoding != Encoding::Automatic) page.import.encoding = options.encoding;
  }
}

ViewableBook packed(SourceKind kind, const BookFile& book, const std::filesystem::path& base,
                    const PackOptions& options, std::vector<std::string> skipped) {
  auto result = packBook(book, base, options);
  if (!result.ok()) throw PackError(result.errors);
  ViewableBook out;
  out.kind = kind;
  out.bytes = std::move(result.bytes);
  const auto onDisk = [&](const PageSource& page) {
    if (page.content) return;  // an archive's member, or bytes already read
    const std::filesystem::path path(page.path);
    out.sources.push_back(base.empty() || path.is_absolute() ? path : base / path);
  };
  for (const PageSource& page : book.pages) onDisk(page);
  if (book.menu) onDisk(*book.menu);
  if (book.about) onDisk(*book.about);
  if (book.program) {
    const std::filesystem::path program(*book.program);
    out.sources.push_back(base.empty() || program.is_absolute() ? program : base / program);
  }
  if (book.sauce) {
    const std::filesystem::path sauce(*book.sauce);
    out.sources.push_back(base.empty() || sauce.is_absolute() ? sauce : base / sauce);
  }
  for (auto& name : skipped) out.warnings.push_back("skipped " + std::move(name));
  for (auto& warning : result.warnings) out.warnings.push_back(std::move(warning));
  // A pack of several volumes is shown from its first; pack writes them all.
  if (result.volumes() > 1)
    out.warnings.push_back(result.volumesText() + "; shown: volume 1 of " +
                           std::to_string(result.volumes()) +
                           " (screenbook pack writes every volume)");
  return out;
}

}  // namespace

std::string_view sourceKindName(SourceKind kind) {
  for (const auto& [k, name] : kKindNames)
    if (k == kind) return name;
  return "book";
}

std::optional<SourceKind> sourceKindFromName(std::string_view name) {
  for (const auto& [kind, n] : kKindNames)
    if (n == name) return kind;
  return std::nullopt;
}

SourceKind classifySource(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return SourceKind::Folder;
  if (isBookFile(bytes)) return SourceKind::BookFile;
  // A program (a book with a SAUCE record appended, as file lists do, too) is never art.
  if (startsAsAProgram(bytes)) return SourceKind::Book;
  // An archive's ending and signature make an archive, never art, even where libarchive then
  // finds it damaged (and says so).
  if (isArchiveName(path.filename().string()) && hasArchiveSignature(bytes))
    return SourceKind::Archive;
  if (isArtName(path.filename().string())) return SourceKind::Art;
  if (isArchive(bytes)) return SourceKind::Archive;
  if (splitSauce(bytes).sauce) return SourceKind::Art;
  return SourceKind::Book;
}

SourceKind sourceKindOf(const std::filesystem::path& path,
                        std::optional<std::span<const uint8_t>> bytes,
                        const SourceOptions& options) {
  if (options.as) return *options.as;
  std::error_code ignored;
  if (std::filesystem::is_directory(path, ignored)) return SourceKind::Folder;
  const SourceKind kind = bytes ? classifySource(path, *bytes) : SourceKind::Book;
  // A format given reads the file as art, whatever it looks like.
  if (kind == SourceKind::Book && options.format != Format::Automatic) return SourceKind::Art;
  return kind;
}

std::uint64_t inputLimit(SourceKind kind) {
  switch (kind) {
    case SourceKind::Book:
      return kMaxBookBytes;
    case SourceKind::BookFile:
    case SourceKind::Art:
      return kMaxArtFileBytes;
    case SourceKind::Archive:
      return kMaxArchiveBytes;
    case SourceKind::Folder:
      break;
  }
  return 0;
}

namespace {

// "PATH: is too large (more than N bytes)" when the input is over its kind's limit.
void checkLimit(const Input& input) {
  const std::uint64_t limit = inputLimit(input.kind);
  const std::uint64_t size = input.whole ? input.bytes.size() : input.file->size();
  if (size > limit)
    throw FileError(input.path.string() + ": is too large (more than " + std::to_string(limit) +
                    " bytes)");
}

}  // namespace

std::span<const uint8_t> Input::all() {
  if (!whole && file) {
    bytes = file->readAll();
    whole = true;
    checkLimit(*this);
  }
  return bytes;
}

Input openInput(const std::filesystem::path& path, const SourceOptions& options) {
  Input input;
  input.path = path;
  std::error_code ignored;
  const bool folder = std::filesystem::is_directory(path, ignored);
  if (folder && (!options.as || *options.as == SourceKind::Folder)) {
    input.kind = SourceKind::Folder;
    return input;
  }
  if (options.as == SourceKind::Folder) throw FileError(path.string() + ": is not a folder");
  // Opened within the largest limit of any kind; the kind's own is checked once it is known.
  const std::uint64_t largest = options.as ? inputLimit(*options.as) : kMaxArchiveBytes;
  input.file = std::make_unique<InputFile>(path, largest);
  // The head tells a book file and a program: a program's rows need not be read to tell it.
  input.bytes.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(input.file->size(), kRowDataOffset)));
  input.bytes.resize(input.file->readAt(0, input.bytes));
  const bool program = startsAsAProgram(input.bytes);
  const bool asBook =
      options.as ? *options.as == SourceKind::Book : program && options.format == Format::Automatic;
  if (asBook && input.bytes.size() == kRowDataOffset) {
    input.kind = SourceKind::Book;
    checkLimit(input);
    return input;
  }
  input.bytes = input.file->readAll();
  input.whole = true;
  try {
    input.kind = sourceKindOf(path, std::span<const uint8_t>(input.bytes), options);
  } catch (const FileError& error) {
    throw InputKindError(path.string() + ": " + error.what());
  }
  checkLimit(input);
  return input;
}

std::string dosNameOf(const std::filesystem::path& path, SourceKind kind) {
  std::string name =
      kind == SourceKind::Book ? path.filename().string() : viewableName(path) + ".EXE";
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    c = std::isalnum(byte) || c == '.' || c == '_' || c == '-'
            ? static_cast<char>(std::toupper(byte))
            : '_';
  }
  return name.empty() || name == ".EXE" ? "BOOK.EXE" : name;
}

std::string viewableName(const std::filesystem::path& path) {
  return path.filename().empty() ? path.parent_path().filename().string() : path.stem().string();
}

ViewableBook makeBook(Input& input, const SourceOptions& options) {
  const std::filesystem::path& path = input.path;
  const std::string title = viewableName(path);
  ViewableBook out = [&] {
    switch (input.kind) {
      case SourceKind::Book: {
        ViewableBook book;
        const auto bytes = input.all();
        book.bytes.assign(bytes.begin(), bytes.end());
        book.refusal = refusalOf(book.bytes, path.string());
        return book;
      }
      case SourceKind::BookFile: {
        const auto bytes = input.all();
        BookFile book = parseBookFile(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
            path.string());
        if (book.title.empty()) book.title = title;
        return packed(input.kind, book, path.parent_path(), options.pack, {});
      }
      case SourceKind::Art: {
        BookFile book;
        PageSource page;
        page.path = path.string();
        page.origin = path.string();
        const auto bytes = input.all();
        page.content.emplace(bytes.begin(), bytes.end());
        book.pages.push_back(std::move(page));
        readAsAsked(book.pages, options);
        book.title = title;
        return packed(input.kind, book, {}, options.pack, {});
      }
      case SourceKind::Folder: {
        auto collection = readFolder(path);
        if (collection.book.pages.empty())
          throw FileError(path.string() + ": is a folder with no art files in it");
        readAsAsked(collection.book.pages, options);
        return packed(input.kind, collection.book, {}, options.pack, std::move(collection.skipped));
      }
      case SourceKind::Archive: {
        auto collection = readArchive(input.all(), path);
        if (collection.book.pages.empty())
          throw FileError(path.string() + ": is an archive with no art files in it");
        readAsAsked(collection.book.pages, options);
        return packed(input.kind, collection.book, {}, options.pack, std::move(collection.skipped));
      }
    }
    return ViewableBook{};
  }();
  out.kind = input.kind;
  out.dosName = dosNameOf(path, input.kind);
  return out;
}

ViewableBook loadViewable(const std::filesystem::path& path, const SourceOptions& options) {
  Input input = openInput(path, options);
  return makeBook(input, options);
}

namespace {

// The bytes from an offset to the end of what is judged of a book, which a reader gives.
using BookBytes = std::function<std::span<const uint8_t>(std::size_t offset, std::size_t end)>;

// A book held in memory, as a reader of its bytes.
BookBytes inMemory(std::span<const uint8_t> book) {
  return [book](std::size_t offset, std::size_t end) { return book.subspan(offset, end - offset); };
}

// The book of `fileBytes` bytes whose head (up to kRowDataOffset) is `head` as readContainerHead
// and readPageFacts judge it, reading only its facts block through `read`.
Container judgedHead(std::span<const uint8_t> head, std::size_t fileBytes, const BookBytes& read) {
  head = head.first(std::min({head.size(), fileBytes, kRowDataOffset}));
  Container c = readContainerHead(head, fileBytes);
  if (c.factsOffset) readPageFacts(c, read(c.factsOffset, fileBytes));
  return c;
}

bool structurallyBroken(const Container& c) {
  return std::any_of(c.departures.begin(), c.departures.end(),
                     [](const Departure& d) { return d.structural(); });
}

// appendedSauce of a book read through `read`, which also reads the SAUCE record's place.
std::optional<AppendedSauce> appendedSauceOfParts(std::span<const uint8_t> head,
                                                  std::size_t fileBytes, const BookBytes& read) {
  if (!startsAsAProgram(head)) return std::nullopt;
  const std::size_t tailAt = fileBytes - std::min(fileBytes, kSauceTailBytes);
  const auto split = splitSauceTail(read(tailAt, fileBytes), tailAt);
  if (!split.sauce || split.contentBytes >= fileBytes) return std::nullopt;
  const Container without = judgedHead(head, split.contentBytes, read);
  if (structurallyBroken(without)) return std::nullopt;
  if (without.factsOffset == 0) {
    // A book that ends with its rows: the record is appended when it breaks the last row.
    if (!structurallyBroken(judgedHead(head, fileBytes, read))) return std::nullopt;
  } else {
    // The facts block runs to the file's end, and holds together without the record: the
    // record lies past every font and palette it names, unless the block of the pieces'
    // names (which a reader finds from the file's end) ends the file.
    if (readPieceNames(read(without.factsOffset, fileBytes))) return std::nullopt;
  }
  return AppendedSauce{split.contentBytes, *split.sauce};
}

// refusalOf a book of `fileBytes` bytes whose head (up to kRowDataOffset) is `head`, reading
// only the facts block and the SAUCE record's place at its end through `read`.
std::vector<std::string> refusalOfParts(std::span<const uint8_t> head, std::size_t fileBytes,
                                        const BookBytes& read, std::string_view name) {
  head = head.first(std::min({head.size(), fileBytes, kRowDataOffset}));
  const Container c = judgedHead(head, fileBytes, read);
  std::vector<const Departure*> structural;
  for (const auto& d : c.departures)
    if (d.structural()) structural.push_back(&d);
  if (structural.empty()) return {};
  // A SAUCE record a file list appended to a book: the viewer never reads past the rows, so
  // the book shows as it did, and is no reason to refuse it.
  if (appendedSauceOfParts(head, fileBytes, read)) return {};
  const bool tableMissing = std::any_of(structural.begin(), structural.end(), [](const auto* d) {
    return d->rule == "file-too-short" || d->rule == "page-count";
  });
  if (c.programImageBytes == 0 && tableMissing)
    return {std::string(name) +
            " is neither a book nor art: no viewer program at its start, no page table at "
            "offset 12000, and neither an art file's name ending nor a SAUCE record (--as art "
            "reads it as art)"};
  if (!startsAsAProgram(head))
    return {std::string(name) +
            " is neither a book nor art: no viewer program at its start, what stands at offset "
            "12000 is no page table (" +
            std::to_string(structural.size()) +
            (structural.size() == 1 ? " departure" : " departures") +
            " from one), and neither an art file's name ending nor a SAUCE "
            "record (--as art reads it as art)"};
  std::vector<std::string> out = {std::string(name) + " is not a well-formed book:"};
  for (const auto* d : structural) out.push_back("  " + d->text);
  return out;
}

}  // namespace

std::vector<std::string> refusalOf(std::span<const uint8_t> book, std::string_view name) {
  return refusalOfParts(book, book.size(), inMemory(book), name);
}

namespace {

// `judge(head, fileBytes, read)` of a book that openInput read only the head of, its other
// bytes read where the judgement asks for them, each piece kept until it ends.
template <typename Judge>
auto judgedInParts(const InputFile& file, std::span<const uint8_t> head, const Judge& judge) {
  std::vector<std::vector<uint8_t>> pieces;
  const BookBytes read = [&](std::size_t offset, std::size_t end) {
    std::vector<uint8_t>& piece = pieces.emplace_back(end - offset);
    file.readExactly(offset, piece);
    return std::span<const uint8_t>(piece);
  };
  auto judged = judge(head, static_cast<std::size_t>(file.size()), read);
  file.checkUnchanged();
  return judged;
}

template <typename Judge>
auto judgedInParts(Input& input, const Judge& judge) {
  return judgedInParts(*input.file, input.bytes, judge);
}

}  // namespace

std::vector<std::string> refusalOf(Input& input, std::string_view name) {
  if (input.whole || !input.file) return refusalOf(input.all(), name);
  return judgedInParts(
      input, [name](std::span<const uint8_t> head, std::size_t fileBytes, const BookBytes& read) {
        return refusalOfParts(head, fileBytes, read, name);
      });
}

std::optional<AppendedSauce> appendedSauce(std::span<const uint8_t> book) {
  return appendedSauceOfParts(book, book.size(), inMemory(book));
}

std::optional<AppendedSauce> appendedSauce(Input& input) {
  if (input.whole || !input.file) return appendedSauce(input.all());
  return judgedInParts(input, appendedSauceOfParts);
}

std::optional<AppendedSauce> appendedSauce(const InputFile& file, std::span<const uint8_t> head) {
  return judgedInParts(file, head, appendedSauceOfParts);
}

}  // namespace author
