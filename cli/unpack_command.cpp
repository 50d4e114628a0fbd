// screenbook unpack: a book's pages back to binary text files, with a book file that packs
// them again into the same bytes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/file_io.h"
#include "author/pack.h"
#include "author/viewer_image.h"
#include "cli/commands.h"

namespace cli {

namespace {

constexpr const char* kUnpackUsage = "usage: screenbook unpack [--force] BOOK DIR\n";
constexpr const char* kBookFileName = "book.txt";
constexpr const char* kProgramFileName = "program.bin";

std::string pageFileName(int page) {
  char name[32];
  std::snprintf(name, sizeof name, "page%02d.bin", page);
  return name;
}

// True when the program region is the viewer this build carries (for blinking or for bright
// backgrounds, as `brightBackgrounds` says), followed by zeros.
bool isOwnViewer(std::span<const uint8_t> region, bool brightBackgrounds) {
  const auto image = author::viewerProgramImage(brightBackgrounds);
  if (region.size() != author::kPageTableOffset || image.size() > region.size()) return false;
  return std::equal(image.begin(), image.end(), region.begin()) &&
         std::all_of(region.begin() + image.size(), region.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

int unpackCommand(Arguments arguments) {
  if (arguments.size() == 1 && (arguments[0] == "-h" || arguments[0] == "--help")) {
    std::fputs(kUnpackUsage, stdout);
    return 0;
  }
  bool force = false;  // write over the book file and pages of an earlier unpack
  std::vector<std::string_view> words;
  for (const auto word : arguments) {
    if (word == "--force")
      force = true;
    else
      words.push_back(word);
  }
  if (words.size() != 2) {
    std::fprintf(stderr, "screenbook unpack: a book and a folder, please\n%s", kUnpackUsage);
    return 2;
  }
  const std::string bookPath(words[0]);
  const std::filesystem::path folder{std::string(words[1])};
  // The book's table is judged from its head; its pages are then read one at a time, each
  // written out as it is read, never the whole book held.
  std::optional<author::InputFile> input;
  std::vector<uint8_t> head;
  try {
    input.emplace(bookPath, author::kMaxBookBytes);
    head.resize(
        static_cast<std::size_t>(std::min<std::uint64_t>(input->size(), author::kRowDataOffset)));
    input->readExactly(0, head);
  } catch (const author::FileError& error) {
    std::fprintf(stderr, "screenbook unpack: %s\n", error.what());
    return 2;
  }
  const author::Container c =
      author::readContainerHead(head, static_cast<std::size_t>(input->size()));
  // A page no link opens is kept as it is: the book file gives the same bytes again.
  const bool structural = std::any_of(c.departures.begin(), c.departures.end(),
                                      [](const auto& d) { return d.structural(); });
  if (structural) {
    std::fprintf(stderr, "screenbook unpack: %s is not a well-formed book:\n", bookPath.c_str());
    for (const auto& d : c.departures) std::fprintf(stderr, "  %s\n", d.text.c_str());
    return 1;
  }
  for (const auto& note : c.notes)
    if (note.unread)
      std::fprintf(stderr, "screenbook unpack: warning: not kept: %s\n", note.text.c_str());

  try {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
      throw author::FileError(folder.string() + ": cannot make the folder: " + error.message());
    author::BookFile book;
    book.reserved = {c.table[0], c.table[1]};
    // A bright-background book's pages are packed again as one, whichever viewer it carries.
    book.brightBackgrounds = author::hasBrightBackgrounds(c.program);
    const bool program = !isOwnViewer(c.program, book.brightBackgrounds);
    if (program) book.program = kProgramFileName;
    // The pages as they stand: no menu generated in front of them.
    const bool anyLink = std::any_of(c.entries.begin(), c.entries.begin() + c.pages(),
                                     [](const author::PageEntry& e) {
                                       return e.linkRow || e.linkFirstColumn || e.linkLastColumn;
                                     });
    book.menuOff = !anyLink && c.pages() > 1;
    for (int p = 1; p <= c.pages(); ++p) {
      author::PageSource source;
      source.path = pageFileName(p);
      source.format = author::Format::Binary;
      const auto& entry = c.entries[p - 1];
      source.link = {entry.linkRow, entry.linkFirstColumn, entry.linkLastColumn};
      book.pages.push_back(std::move(source));
    }
    std::vector<std::filesystem::path> written;
    if (program) written.push_back(folder / kProgramFileName);
    for (const auto& page : book.pages) written.push_back(folder / page.path);
    written.push_back(folder / kBookFileName);
    // A book file or pages already there (an earlier unpack, someone's own work) are replaced
    // only when asked; the book itself never is.
    std::string there;
    for (const auto& path : written) {
      std::error_code ignored;
      if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
        there += (there.empty() ? "" : ", ") + path.filename().string();
    }
    if (!there.empty() && !force) {
      std::fprintf(stderr,
                   "screenbook unpack: %s already holds %s; --force writes over them\n"
                   "screenbook unpack: nothing written\n",
                   folder.string().c_str(), there.c_str());
      return 1;
    }
    for (const auto& path : written) author::refuseOutputOverInput(path, {bookPath});

    author::FileSet files;  // put in place together at the end
    if (program) files.add(folder / kProgramFileName).write(c.program);
    std::vector<uint8_t> rows;
    for (int p = 1; p <= c.pages(); ++p) {
      const auto extent = c.pageExtent(p);
      rows.resize(extent.length);
      input->readExactly(author::kRowDataOffset + extent.offset, rows);
      auto& source = book.pages[static_cast<std::size_t>(p - 1)];
      // Rows that happen to end like a SAUCE record must stay rows.
      if (author::splitSauce(rows).sauce) source.import.readSauce = false;
      files.add(folder / source.path).write(rows);
    }
    const std::string text = author::writeBookFile(book);
    files.add(folder / kBookFileName)
        .write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    input->checkUnchanged();
    files.commit();
    std::printf("%s: %d pages into %s (pack again with: screenbook pack -o BOOK %s)\n",
                bookPath.c_str(), c.pages(), folder.string().c_str(),
                (folder / kBookFileName).string().c_str());
    return 0;
  } catch (const author::FileError& error) {
    std::fprintf(stderr, "screenbook unpack: %s\n", error.what());
    return 1;
  }
}

}  // namespace cli
