// screenbook unpack: a book's pages back to binary text files, with a book file that packs
// them again into the same bytes.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/book_source.h"
#include "author/file_io.h"
#include "author/pack.h"
#include "author/piece_names.h"
#include "author/viewer_image.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/json_report.h"
#include "cli/output.h"

namespace cli {

namespace {

constexpr const char* kBookFileName = "book.txt";
constexpr const char* kProgramFileName = "program.bin";
// The SAUCE record a file list appended after the book, kept byte for byte.
constexpr const char* kSauceFileName = "book.sauce";

std::string pageFileName(int page) {
  char name[32];
  std::snprintf(name, sizeof name, "page%02d.bin", page);
  return name;
}

// The files the pages are written to: a piece's own name kept by the book, its folders too,
// with ".bin" for its ending ("art/CITY.ANS" as "art/CITY.bin"; a piece of several parts as
// "CITY-1.bin", "CITY-2.bin", the parts told by the facts' chain), else pageNN.bin. A name is
// taken only as a path inside the folder ("..", "." and empty parts left out), and one already
// taken (case aside, as DOS takes names) gets "~2", "~3" ... after its stem.
std::vector<std::string> pageFileNames(const author::Container& c,
                                       const std::optional<std::vector<author::PieceName>>& names) {
  std::vector<std::string> out;
  std::vector<std::string> taken = {kBookFileName, kProgramFileName, kSauceFileName};
  auto lower = [](std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return text;
  };
  for (int p = 1; p <= c.pages(); ++p) taken.push_back(pageFileName(p));
  for (auto& name : taken) name = lower(name);
  for (int p = 1; p <= c.pages(); ++p) {
    std::string path;
    if (names) {
      std::filesystem::path kept;
      for (const auto& part : std::filesystem::path((*names)[static_cast<std::size_t>(p - 1)].name))
        if (part != ".." && part != "." && !part.empty() && part != "/") kept /= part;
      if (!kept.empty() && kept.has_stem()) {
        std::string stem = kept.stem().string();
        // Which part of its piece the page is, by the chain of parts.
        const author::PageFacts facts = author::pageFacts(c, p);
        if (facts.nextPart || facts.previousPart) {
          int part = 1;
          for (int at = p; at >= 1 && at <= c.pages() && part <= c.pages();) {
            const int before = author::pageFacts(c, at).previousPart;
            if (before == 0) break;
            at = before;
            ++part;
          }
          stem += "-" + std::to_string(part);
        }
        const auto folderOf = kept.parent_path();
        std::string candidate = (folderOf / (stem + ".bin")).generic_string();
        for (int n = 2; std::find(taken.begin(), taken.end(), lower(candidate)) != taken.end(); ++n)
          candidate = (folderOf / (stem + "~" + std::to_string(n) + ".bin")).generic_string();
        path = candidate;
        taken.push_back(lower(path));
      }
    }
    out.push_back(path.empty() ? pageFileName(p) : path);
  }
  return out;
}

// True when the program region is the viewer this build carries (for blinking or for bright
// backgrounds, as `brightBackgrounds` says), followed by zeros.
bool isOwnViewer(std::span<const uint8_t> region, bool brightBackgrounds) {
  const auto image = author::viewerProgramImage(brightBackgrounds);
  if (region.size() != author::kPageTableOffset || image.size() > region.size()) return false;
  // The mark's flag for a facts block is the book's, set by pack whatever the viewer.
  const auto head = region.first(image.size());
  std::vector<uint8_t> own(head.begin(), head.end());
  constexpr uint8_t kOthers = static_cast<uint8_t>(~kProgramFlagPageFacts);
  if (own.size() > kProgramFlagsOffset &&
      (own[kProgramFlagsOffset] & kOthers) == (image[kProgramFlagsOffset] & kOthers))
    own[kProgramFlagsOffset] = image[kProgramFlagsOffset];
  return std::equal(image.begin(), image.end(), own.begin()) &&
         std::ranges::all_of(region.subspan(image.size()), [](uint8_t b) { return b == 0; });
}

using PieceNames = std::optional<std::vector<author::PieceName>>;

// The book's table judged from its head, read into `head` (which the table's program region
// views), the rows not read. A SAUCE record a file list appended after the book (`appended`)
// is no part of it: the book is judged without it, as the viewer reads it.
author::Container readTable(const author::InputFile& input, std::vector<uint8_t>& head,
                            std::optional<author::AppendedSauce>& appended) {
  head.resize(
      static_cast<std::size_t>(std::min<std::uint64_t>(input.size(), author::kRowDataOffset)));
  input.readExactly(0, head);
  appended = author::appendedSauce(input, head);
  const std::size_t bookBytes =
      appended ? appended->bookBytes : static_cast<std::size_t>(input.size());
  return author::readContainerHead(
      std::span<const uint8_t>(head).first(std::min(head.size(), bookBytes)), bookBytes);
}

// What lies behind the rows, to the book's end: the page facts block (into `c`) and the names
// of the pieces.
PieceNames readBehindRows(const author::InputFile& input, author::Container& c) {
  if (!c.factsOffset) return std::nullopt;
  std::vector<uint8_t> tail(c.fileBytes - c.factsOffset);
  input.readExactly(c.factsOffset, tail);
  author::readPageFacts(c, tail);
  PieceNames names = author::readPieceNames(tail);
  if (names && names->size() != static_cast<std::size_t>(c.pages())) names.reset();
  return names;
}

// What the file's end says of a SAUCE record cut short, or empty (author::cutSauceRecord).
std::string cutRecordAtEnd(const author::InputFile& input) {
  const std::size_t fileBytes = static_cast<std::size_t>(input.size());
  const std::size_t tailAt =
      std::max(author::kRowDataOffset, fileBytes - std::min(fileBytes, author::kSauceTailBytes));
  if (tailAt >= fileBytes) return {};
  std::vector<uint8_t> tail(fileBytes - tailAt);
  input.readExactly(tailAt, tail);
  const std::string cut = author::cutSauceRecord(tail, tailAt);
  return cut.empty() ? cut : cut + " (unpack keeps a record appended after a book only whole)";
}

// False, with the departures said, for a book whose structure cannot be unpacked. A page no
// link opens is kept as it is: the book file gives the same bytes again. A SAUCE record cut
// short at the file's end (no whole one to split off) is said too; after a facts block (which
// runs to the file's end, and so holds it) with no names block at the end, it is reason
// enough: the book file could not give it again.
bool wellFormed(const author::InputFile& input, const author::Container& c, const PieceNames& names,
                const std::string& bookPath) {
  const bool structural = std::any_of(c.departures.begin(), c.departures.end(),
                                      [](const auto& d) { return d.structural(); });
  if (!structural) {
    if (!c.factsOffset || names) return true;
    const std::string cut = cutRecordAtEnd(input);
    if (cut.empty()) return true;
    say(bookPath + " cannot be unpacked whole:\n  " + cut);
    return false;
  }
  say(bookPath + " is not a well-formed book:");
  for (const auto& d : c.departures) say("  " + d.text);
  if (const std::string cut = cutRecordAtEnd(input); !cut.empty()) say("  " + cut);
  return false;
}

void makeFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error)
    throw author::FileError(folder.string() + ": cannot make the folder: " + error.message());
}

// What is written: the book file that packs the same book again, and beside its pages the
// other files it names.
struct Unpacking {
  author::BookFile book;
  bool program = false;  // a program.bin: the book carries a viewer other than this one
  std::vector<std::pair<std::string, std::vector<uint8_t>>> looks;  // fonts and palettes
  // The SAUCE record appended after the book, to go into book.sauce (the book file's `sauce`).
  std::optional<author::AppendedSauce> appended;
  std::size_t appendedBytes = 0;  // the record's, with its comment block and EOF byte
};

// A page of the book file: its file, its link, its kept name and SAUCE, its font and palette
// in files beside it (PAGE.fnt, PAGE.pal, added to `looks`), its other facts.
author::PageSource pageSource(const author::Container& c, int p, const std::string& file,
                              const PieceNames& names, Unpacking& out) {
  author::PageSource source;
  source.path = file;
  source.format = author::Format::Binary;
  const auto& entry = c.entry(p);
  source.link = {entry.linkRow, entry.linkFirstColumn, entry.linkLastColumn};
  if (names) {
    const author::PieceName& kept = (*names)[static_cast<std::size_t>(p - 1)];
    source.name = kept.name;
    source.keepSauce = !kept.record.empty();
  }
  const author::PageFacts facts = author::pageFacts(c, p);
  const std::string stem =
      (std::filesystem::path(source.path).parent_path() / std::filesystem::path(source.path).stem())
          .generic_string();
  if (facts.font) {
    source.fontFile = stem + ".fnt";
    source.fontCharacters = facts.font->characters;
    out.looks.push_back({source.fontFile, facts.font->glyphs});
  }
  if (facts.palette) {
    source.paletteFile = stem + ".pal";
    out.looks.push_back(
        {source.paletteFile, std::vector<uint8_t>(facts.palette->begin(), facts.palette->end())});
  }
  author::PageFacts kept = facts;
  kept.font.reset();
  kept.palette.reset();
  if (kept.any()) source.facts = kept;
  return source;
}

Unpacking planUnpacking(const author::Container& c, const PieceNames& names,
                        const std::optional<author::AppendedSauce>& appended,
                        std::uint64_t fileBytes) {
  Unpacking out;
  author::BookFile& book = out.book;
  if (appended) {
    out.appended = appended;
    out.appendedBytes = static_cast<std::size_t>(fileBytes) - appended->bookBytes;
    book.sauce = kSauceFileName;
  }
  book.reserved = {c.table[0], c.table[1]};
  // A bright-background book's pages are packed again as one, whichever viewer it carries.
  book.brightBackgrounds = author::hasBrightBackgrounds(c.program);
  out.program = !isOwnViewer(c.program, book.brightBackgrounds);
  if (out.program) book.program = kProgramFileName;
  // The pages as they stand: no menu generated in front of them.
  const bool anyLink =
      std::any_of(c.entries.begin(), c.entries.begin() + c.pages(), [](const author::PageEntry& e) {
        return e.linkRow || e.linkFirstColumn || e.linkLastColumn;
      });
  book.menuOff = !anyLink && c.pages() > 1;
  const std::vector<std::string> files = pageFileNames(c, names);
  for (int p = 1; p <= c.pages(); ++p)
    book.pages.push_back(pageSource(c, p, files[static_cast<std::size_t>(p - 1)], names, out));
  return out;
}

std::vector<std::filesystem::path> filesWritten(const Unpacking& plan,
                                                const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> written;
  if (plan.program) written.push_back(folder / kProgramFileName);
  for (const auto& page : plan.book.pages) written.push_back(folder / page.path);
  for (const auto& [name, bytes] : plan.looks) written.push_back(folder / name);
  if (plan.book.sauce) written.push_back(folder / *plan.book.sauce);
  written.push_back(folder / kBookFileName);
  return written;
}

// A book file or pages already there (an earlier unpack, someone's own work) are replaced
// only when asked: false, said, when some are there.
bool nothingThere(const std::vector<std::filesystem::path>& written,
                  const std::filesystem::path& folder) {
  std::string there;
  for (const auto& path : written) {
    std::error_code ignored;
    if (std::filesystem::exists(std::filesystem::symlink_status(path, ignored)))
      there += (there.empty() ? "" : ", ") + path.filename().string();
  }
  if (there.empty()) return true;
  say(folder.string() + " already holds " + there + "; --force writes over them\nnothing written");
  return false;
}

// Pieces keep the folders they had in their pack; each folder made (or found) once.
void makePieceFolders(const author::BookFile& book, const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> made;
  for (const auto& page : book.pages) {
    auto within = (folder / page.path).parent_path();
    if (std::find(made.begin(), made.end(), within) != made.end()) continue;
    makeFolder(within);
    made.push_back(std::move(within));
  }
}

// Every file written and put in place together, a few at a time on threads, each page read
// from the book as its file is written (a few pages held at once, never the whole book);
// returns how many already held their bytes and were left alone (with --force: an earlier
// unpack of the same book).
std::size_t writeFiles(const author::InputFile& input, const author::Container& c,
                       const PieceNames& names, Unpacking& plan,
                       const std::filesystem::path& folder, bool force) {
  std::vector<author::FileToMake> files;
  auto fixed = [&](const std::filesystem::path& path, std::span<const uint8_t> bytes) {
    files.push_back(
        {path, [bytes](std::vector<uint8_t>& out) { out.assign(bytes.begin(), bytes.end()); }});
  };
  if (plan.program) fixed(folder / kProgramFileName, c.program);
  for (const auto& [name, bytes] : plan.looks) fixed(folder / name, bytes);
  for (int p = 1; p <= c.pages(); ++p) {
    auto& source = plan.book.pages[static_cast<std::size_t>(p - 1)];
    files.push_back(
        {folder / source.path, [&input, &c, &names, &source, p](std::vector<uint8_t>& out) {
           const auto extent = c.pageExtent(p);
           out.resize(extent.length);
           input.readExactly(author::kRowDataOffset + extent.offset, out);
           if (source.keepSauce) {
             // The piece's SAUCE record after its rows, as its file had it.
             const auto& record = (*names)[static_cast<std::size_t>(p - 1)].record;
             out.insert(out.end(), record.begin(), record.end());
           } else if (author::splitSauce(out).sauce) {
             // Rows that happen to end like a SAUCE record must stay rows.
             source.import.readSauce = false;
           }
         }});
  }
  if (plan.book.sauce) {
    // The appended record as it stands, its comments and EOF byte too.
    files.push_back({folder / *plan.book.sauce, [&input, &plan](std::vector<uint8_t>& out) {
                       out.resize(plan.appendedBytes);
                       input.readExactly(plan.appended->bookBytes, out);
                     }});
  }
  author::FileSet fileSet;  // put in place together at the end
  std::size_t unchanged = fileSet.write(files, force);
  // The book file last: what the pages' rows are (a record or rows) is known now.
  const std::string text = author::writeBookFile(plan.book);
  const std::span bookFile(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (force && author::holdsBytes(folder / kBookFileName, bookFile))
    ++unchanged;
  else
    fileSet.add(folder / kBookFileName).write(bookFile);
  input.checkUnchanged();
  fileSet.commit();
  return unchanged;
}

// What became of a SAUCE record appended after the book: ", its SAUCE record ("TITLE", N
// bytes appended after the book) kept in FOLDER/book.sauce", or nothing.
std::string sauceKept(const Unpacking& plan, const std::filesystem::path& folder) {
  if (!plan.book.sauce) {
    jsonReport()["sauce"] = nullptr;
    return {};
  }
  const std::string file = printable((folder / *plan.book.sauce).string());
  const std::string& title = plan.appended->sauce.title;
  jsonReport()["sauce"] = {{"file", file},
                           {"bytes", plan.appendedBytes},
                           {"offset", plan.appended->bookBytes},
                           {"title", printable(title)},
                           {"comments", plan.appended->sauce.comments.size()}};
  return ", its SAUCE record (" + (title.empty() ? "" : "\"" + printable(title) + "\", ") +
         std::to_string(plan.appendedBytes) + " bytes appended after the book) kept in " + file;
}

// What was done, on standard output (or as a note of the --json report).
int reportUnpacked(const std::string& bookPath, const std::filesystem::path& folder,
                   const Unpacking& plan, std::size_t unchanged,
                   const std::vector<std::filesystem::path>& written) {
  const int pages = static_cast<int>(plan.book.pages.size());
  const std::string done = printable(bookPath) + ": " + std::to_string(pages) + " pages into " +
                           printable(folder.string()) + sauceKept(plan, folder) +
                           (unchanged ? " (" + std::to_string(unchanged) +
                                            " files already held their bytes and were left "
                                            "alone)"
                                      : std::string()) +
                           " (pack again with: screenbook pack -o BOOK " +
                           printable((folder / kBookFileName).string()) + ")\n";
  jsonReport()["book"] = printable(bookPath);
  jsonReport()["folder"] = printable(folder.string());
  jsonReport()["pages"] = pages;
  for (const auto& path : written) reportWritten(printable(path.string()));
  if (keepingMessages()) {  // standard output holds the report alone
    note(done.substr(0, done.size() - 1));
    return 0;
  }
  return printOrReport("unpack", done) ? 0 : 1;
}

}  // namespace

int unpackCommand(const CommandLine& line) {
  const bool force =
      line.flag("--force");  // write over the book file and pages of an earlier unpack
  const std::vector<std::string>& words = line.words();
  if (words.size() != 2) return usageError("a book and a folder, please");
  const std::string bookPath(words[0]);
  const std::filesystem::path folder{words[1]};
  // The book's table is judged from its head; its pages are then read one at a time, each
  // written out as it is read, never the whole book held.
  std::optional<author::InputFile> input;
  std::vector<uint8_t> head;
  author::Container c;
  PieceNames names;
  std::optional<author::AppendedSauce> appended;
  try {
    input.emplace(bookPath, author::kMaxBookBytes);
    c = readTable(*input, head, appended);
    names = readBehindRows(*input, c);
  } catch (const author::FileError& error) {
    say(error.what());
    return 2;
  }
  try {
    if (!wellFormed(*input, c, names, bookPath)) return 1;
  } catch (const author::FileError& error) {
    say(error.what());
    return 2;
  }
  for (const auto& note : c.notes)
    if (note.unread) warn("not kept: " + note.text);

  try {
    makeFolder(folder);
    Unpacking plan = planUnpacking(c, names, appended, input->size());
    const std::vector<std::filesystem::path> written = filesWritten(plan, folder);
    if (!force && !nothingThere(written, folder)) return 1;
    const std::filesystem::path book(bookPath);
    author::refuseOutputsOverInputs(written, {&book, 1});
    makePieceFolders(plan.book, folder);
    const std::size_t unchanged = writeFiles(*input, c, names, plan, folder, force);
    return reportUnpacked(bookPath, folder, plan, unchanged, written);
  } catch (const author::FileError& error) {
    say(error.what());
    return 1;
  }
}

}  // namespace cli
