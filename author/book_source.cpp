#include "author/book_source.h"

#include <algorithm>
#include <array>

#include "author/book.h"
#include "author/collection.h"
#include "author/file_io.h"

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
  if (isArtName(path.filename().string())) return SourceKind::Art;
  if (isArchive(bytes)) return SourceKind::Archive;
  // A program (a book with a SAUCE record appended, as file lists do) is never art.
  const bool program = bytes.size() >= 2 && bytes[0] == 'M' && bytes[1] == 'Z';
  if (!program && splitSauce(bytes).sauce) return SourceKind::Art;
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

std::string viewableName(const std::filesystem::path& path) {
  return path.filename().empty() ? path.parent_path().filename().string() : path.stem().string();
}

ViewableBook loadViewable(const std::filesystem::path& path, const SourceOptions& options) {
  std::error_code ignored;
  const bool folder = std::filesystem::is_directory(path, ignored);
  SourceKind kind = options.as ? *options.as : SourceKind::Folder;
  std::vector<uint8_t> bytes;
  if (!folder || (options.as && *options.as != SourceKind::Folder)) {
    // Art has the lower limit; what may still be an archive is read up to an archive's.
    const bool art =
        options.as ? *options.as == SourceKind::Art : isArtName(path.filename().string());
    bytes = readInputFile(path, art ? kMaxArtFileBytes : kMaxArchiveBytes);
    kind = sourceKindOf(path, std::span<const uint8_t>(bytes), options);
  } else if (!folder) {
    throw FileError(path.string() + ": is not a folder");
  }
  const std::string title = viewableName(path);
  switch (kind) {
    case SourceKind::Book: {
      if (bytes.size() > kMaxBookBytes)
        throw FileError(path.string() + ": " + std::to_string(bytes.size()) +
                        " bytes, more than a book can hold (" + std::to_string(kMaxBookBytes) +
                        ")");
      ViewableBook out;
      out.bytes = std::move(bytes);
      return out;
    }
    case SourceKind::BookFile: {
      const BookFile book =
          parseBookFile(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        path.string());
      BookFile titled = book;
      if (titled.title.empty()) titled.title = title;
      return packed(kind, titled, path.parent_path(), options.pack, {});
    }
    case SourceKind::Art: {
      BookFile book;
      PageSource page;
      page.path = path.string();
      page.origin = path.string();
      page.content = std::move(bytes);
      book.pages.push_back(std::move(page));
      readAsAsked(book.pages, options);
      book.title = title;
      return packed(kind, book, {}, options.pack, {});
    }
    case SourceKind::Folder: {
      auto collection = readFolder(path);
      if (collection.book.pages.empty())
        throw FileError(path.string() + ": is a folder with no art files in it");
      readAsAsked(collection.book.pages, options);
      return packed(kind, collection.book, {}, options.pack, std::move(collection.skipped));
    }
    case SourceKind::Archive: {
      auto collection = readArchive(bytes, path);
      if (collection.book.pages.empty())
        throw FileError(path.string() + ": is an archive with no art files in it");
      readAsAsked(collection.book.pages, options);
      return packed(kind, collection.book, {}, options.pack, std::move(collection.skipped));
    }
  }
  return {};
}

std::vector<std::string> refusalOf(std::span<const uint8_t> book, std::string_view name) {
  const Container c = readContainer(book);
  std::vector<const Departure*> structural;
  for (const auto& d : c.departures)
    if (d.structural()) structural.push_back(&d);
  if (structural.empty()) return {};
  const bool tableMissing = std::any_of(structural.begin(), structural.end(), [](const auto* d) {
    return d->rule == "file-too-short" || d->rule == "page-count";
  });
  if (c.programImageBytes == 0 && tableMissing)
    return {std::string(name) +
            " is neither a book nor art: no viewer program at its start, no page table at "
            "offset 12000, and neither an art file's name ending nor a SAUCE record (--as art "
            "reads it as art)"};
  std::vector<std::string> out = {std::string(name) + " is not a well-formed book:"};
  for (const auto* d : structural) out.push_back("  " + d->text);
  return out;
}

}  // namespace author
