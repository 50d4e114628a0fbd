// Pages packed per second, on generated pages of every source format. Prints figures only.
#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/pack.h"
#include "author/render.h"
#include "textmode/vga_palette.h"

namespace {

// Shared by the generators and written into some of their headers. The iCE Draw header stores
// kRows - 1 in a single byte inside a braced list, so a value above 256 no longer compiles.
constexpr int kRows = 200;  // rows of each generated page

using Bytes = std::vector<uint8_t>;

// A row is 160 bytes: 80 cells of a character byte followed by its attribute byte. The Artworx
// page reuses these cells as its own last part.
Bytes binaryPage(std::mt19937& random) {
  Bytes out(kRows * 160);
  for (std::size_t i = 0; i < out.size(); i += 2) {
    out[i] = static_cast<uint8_t>(random());
    // Clearing the top bit keeps the background among the first eight colours, with neither
    // blinking nor a bright background.
    out[i + 1] = static_cast<uint8_t>(random() & 0x7F);
  }
  return out;
}

// ANSI as art editors write it: colour changes, cursor moves, CR LF at each row's end.
Bytes ansiPage(std::mt19937& random) {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < 79;) {
      const int run = 1 + static_cast<int>(random() % 8);
      out += "\x1b[" + std::to_string(30 + random() % 8) + ";" + std::to_string(40 + random() % 8) +
             (random() % 2 ? ";1m" : "m");
      // The column is checked here too, because a run begun near the edge would otherwise go past
      // column 79: from column 75 a run of 8 is cut to 4.
      for (int i = 0; i < run && column < 79; ++i, ++column)
        out += static_cast<char>(0xB0 + random() % 4);
      if (random() % 16 == 0) {
        out += "\x1b[2C";
        column += 2;
      }
    }
    out += "\x1b[0m\r\n";
  }
  return Bytes(out.begin(), out.end());
}

// XBin with run-length compression: runs of one cell, 1 to 16 long.
Bytes xbinPage(std::mt19937& random) {
  // Width and height are stored low byte first, so 200 rows become 0xC8, 0.
  Bytes out = {'X', 'B', 'I', 'N', 0x1A, 80, 0, kRows & 0xFF, kRows >> 8, 16, 0x04};
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < 80;) {
      // Cutting the run at the row's end makes the runs of each row add up to exactly 80 cells.
      const int run = std::min<int>(80 - column, 1 + random() % 16);
      // The two top bits mark a run of one character and one attribute, and the low six hold the
      // length less one: a run of 16 is 0xCF.
      out.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
      out.push_back(static_cast<uint8_t>(random()));
      out.push_back(static_cast<uint8_t>(random() & 0x7F));
      column += run;
    }
  return out;
}

// The words are UTF-8 and the length is counted in bytes, so rows with box characters are shorter
// on the screen than rows of letters. A row stops growing at 60 bytes and the longest word with
// its space takes 10, so it ends at 69 bytes at most and fits 80 columns.
Bytes textPage(std::mt19937& random) {
  std::string out;
  static const char* words[] = {"screen", "book", "text", "cölour", "row", "page", "═══", "░▒▓"};
  for (int row = 0; row < kRows; ++row) {
    std::string line;
    while (line.size() < 60) line += std::string(words[random() % 8]) + " ";
    out += line + "\n";
  }
  return Bytes(out.begin(), out.end());
}

Bytes markupPage(std::mt19937& random) {
  std::string out = "@style a = yellow on blue\n@style b = white on red\n@fill lightgray on blue\n";
  for (int row = 0; row < kRows; ++row) {
    std::string line;
    // Each span shows six characters, five of the box and a space, so the eight spans of a row
    // fill 48 columns.
    for (int i = 0; i < 8; ++i) line += (random() % 2 ? "{a}" : "{b}") + std::string("╔═══╗ ");
    out += line + "{}\n";
  }
  return Bytes(out.begin(), out.end());
}

// Today's terminal art: 256-colour and 24-bit codes, UTF-8 blocks and box lines.
Bytes modernAnsiPage(std::mt19937& random) {
  static const char* glyphs[] = {"█", "▀", "▄", "░", "═", "║", "╔", "a"};
  // The opening sequence sets a terminal's window title and draws nothing, so an importer has to
  // pass over it without making cells of it.
  std::string out = "\x1b]0;title\x07";
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < 79;) {
      const int run = 1 + static_cast<int>(random() % 8);
      // One branch sets only the foreground, from the 256 colours, and the other only the
      // background, in 24 bits. Each leaves the other colour as it was, so pairs of both kinds
      // build up along a row.
      if (random() % 2) {
        out += "\x1b[38;5;";
        out += std::to_string(random() % 256);
      } else {
        out += "\x1b[48;2;";
        for (int part = 0; part < 3; ++part) {
          if (part > 0) out += ';';
          out += std::to_string(random() % 256);
        }
      }
      out += 'm';
      // A glyph may be up to three bytes long but is one cell, so the column advances by glyphs
      // and not by bytes.
      for (int i = 0; i < run && column < 79; ++i, ++column) out += glyphs[random() % 8];
    }
    out += "\x1b[0m\r\n";
  }
  return Bytes(out.begin(), out.end());
}

Bytes pcboardPage(std::mt19937& random) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "@CLS@";
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < 79;) {
      const int run = 1 + static_cast<int>(random() % 8);
      out += "@X";
      // The first digit is the background and the second the foreground; the first stays below 8
      // to keep to the dark backgrounds.
      out += kHex[random() % 8];
      out += kHex[random() % 16];
      for (int i = 0; i < run && column < 79; ++i, ++column)
        out += static_cast<char>(0xB0 + random() % 4);
    }
    out += "\r\n";
  }
  return Bytes(out.begin(), out.end());
}

Bytes avatarPage(std::mt19937& random) {
  Bytes out = {0x0C};
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < 79;) {
      const int run = std::min<int>(79 - column, 1 + static_cast<int>(random() % 12));
      out.insert(out.end(), {0x16, 0x01, static_cast<uint8_t>(random() & 0x7F)});
      // A repeat code takes three bytes whatever its length, so it saves space only from four
      // cells on; shorter runs are written out as letters.
      if (run > 3) {
        out.insert(out.end(),
                   {0x19, static_cast<uint8_t>(0xB0 + random() % 4), static_cast<uint8_t>(run)});
      } else {
        for (int i = 0; i < run; ++i) out.push_back(static_cast<uint8_t>('a' + random() % 26));
      }
      column += run;
    }
    out.insert(out.end(), {'\r', '\n'});
  }
  return out;
}

// The built-in font's glyphs laid end to end in code order, as the Artworx and iCE Draw pages
// embed them.
Bytes vgaFontBytes() {
  Bytes out;
  for (const auto& glyph : author::vgaFont().glyphs)
    out.insert(out.end(), glyph.begin(), glyph.end());
  return out;
}

Bytes artworxPage(std::mt19937& random) {
  Bytes out = {1};
  for (int i = 0; i < 64; ++i)  // the EGA's 64 colours, as Artworx saves them
    for (int gun = 2; gun >= 0; --gun)
      out.push_back(static_cast<uint8_t>(((i >> gun) & 1) * 42 + ((i >> (gun + 3)) & 1) * 21));
  const Bytes font = vgaFontBytes();
  out.insert(out.end(), font.begin(), font.end());
  const Bytes cells = binaryPage(random);
  out.insert(out.end(), cells.begin(), cells.end());
  return out;
}

Bytes iceDrawPage(std::mt19937& random) {
  // The size is given as the last column and last row counted from 0, here 79 and 199.
  Bytes out = {0x04, '1', '.', '4', 0, 0, 0, 0, 79, 0, kRows - 1, 0};
  for (int cells = 0; cells < kRows * 80;) {
    // Runs are counted over the whole page and may cross from one row to the next; the min makes
    // them end at exactly 200 * 80 = 16000 cells.
    const int run = std::min<int>(kRows * 80 - cells, 1 + static_cast<int>(random() % 16));
    const auto character = static_cast<uint8_t>(0xB0 + random() % 4);
    const auto attribute = static_cast<uint8_t>(random());
    // A run record takes six bytes, as much as three plain cells, so runs of one or two are
    // written plainly. Plain characters start at 0xB0, so none can be taken for the 0x01 that
    // opens a record.
    if (run > 2) {
      out.insert(out.end(), {0x01, 0x00, static_cast<uint8_t>(run), 0, character, attribute});
    } else {
      for (int i = 0; i < run; ++i) out.insert(out.end(), {character, attribute});
    }
    cells += run;
  }
  const Bytes font = vgaFontBytes();
  out.insert(out.end(), font.begin(), font.end());
  // The palette is stored with 6 bits a gun: 255 becomes 63 and 170 becomes 42.
  for (const textmode::Rgb& c : textmode::kVgaPalette)
    for (uint8_t v : {c.red, c.green, c.blue}) out.push_back(static_cast<uint8_t>(v >> 2));
  return out;
}

Bytes tundraPage(std::mt19937& random) {
  Bytes out = {0x18, 'T', 'U', 'N', 'D', 'R', 'A', '2', '4'};
  for (int cells = 0; cells < kRows * 80;) {
    const int run = 1 + static_cast<int>(random() % 8);
    const textmode::Rgb fg = textmode::vgaColour(static_cast<int>(random() % 16));
    const textmode::Rgb bg = textmode::vgaColour(static_cast<int>(random() % 8));
    // The record carries one character with both its colours, and the rest of the run follows as
    // bare characters in the same colours. They are letters, so they cannot be mistaken for a
    // command byte.
    out.insert(out.end(), {6, static_cast<uint8_t>(0xB0 + random() % 4), 0, fg.red, fg.green,
                           fg.blue, 0, bg.red, bg.green, bg.blue});
    for (int i = 1; i < run; ++i) out.push_back(static_cast<uint8_t>('a' + random() % 26));
    cells += run;
  }
  return out;
}

// Ties a generator to the extension its pages get, both in the path given to preparePage and in
// the names of the files given to the command.
struct Source {
  const char* name;
  const char* extension;
  Bytes (*make)(std::mt19937&);
};

}  // namespace

int main() {
  const Source sources[] = {
      {"binary text", ".bin", binaryPage},  {"ANSI", ".ans", ansiPage},
      {"XBin compressed", ".xb", xbinPage}, {"plain text", ".txt", textPage},
      {"page markup", ".page", markupPage}, {"ANSI 24-bit UTF8", ".ans", modernAnsiPage},
      {"PCBoard", ".pcb", pcboardPage},     {"Avatar", ".avt", avatarPage},
      {"Artworx ADF", ".adf", artworxPage}, {"iCE Draw IDF", ".idf", iceDrawPage},
      {"TundraDraw", ".tnd", tundraPage}};
  // One generator serves all the sources in turn, so adding, removing or moving a source changes
  // the pages of those after it.
  std::mt19937 random(1);
  std::printf("pages of %d rows, generated; figures are pages per second\n", kRows);
  std::printf("%-16s %14s %14s\n", "source", "in process", "screenbook pack");
  const auto folder = std::filesystem::temp_directory_path() / "sb-pack-bench";
  std::filesystem::create_directories(folder);
  for (const Source& source : sources) {
    std::vector<Bytes> pages;
    // 43 pieces: with the menu pack generates for them, a full book of 44 pages.
    for (int i = 0; i < 43; ++i) pages.push_back(source.make(random));

    // In process: import, fit and build books of 44 pages until a second has passed.
    std::size_t packed = 0, bytesBuilt = 0;
    const auto start = std::chrono::steady_clock::now();
    // Starts at zero, so the loop below builds at least one book even if that alone takes longer
    // than a second.
    std::chrono::duration<double> spent{};
    std::vector<std::string> warnings;
    author::PackOptions options;  // --force: bright backgrounds of today's art packed as such
    options.force = true;
    while (spent.count() < 1.0) {
      std::vector<author::Page> book;
      for (const Bytes& bytes : pages) {
        author::PageSource page;
        page.path = std::string("page") + source.extension;
        book.push_back(author::preparePage(bytes, page, options, warnings).page);
      }
      const auto container = author::buildContainer({}, book);
      // Counts the 43 pages prepared here. Time is looked at only after a whole book, so the rate
      // divides by the time really spent: 12 books in 1.05 s are 516 pages, or 491 a second.
      packed += book.size();
      bytesBuilt += container.size();
      spent = std::chrono::steady_clock::now() - start;
    }
    const double inProcess = static_cast<double>(packed) / spent.count();
    if (bytesBuilt == 0) return 1;

    // Through the command: one book of 43 page files and its menu, a few times over.
    std::string command =
        std::string(SCREENBOOK_BINARY) + " pack --force -o " + (folder / "B.EXE").string();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      std::string name = "p";
      name += std::to_string(i);
      name += source.extension;
      const auto path = folder / name;
      // The temporary stream is closed at the end of the statement, so the file is complete before
      // the command reads it. The two .ans sources use the same names; opening truncates, so the
      // later one replaces the earlier one's files.
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(pages[i].data()), pages[i].size());
      command += ' ';
      command += path.string();
    }
    const int runs = 5;
    const auto commandStart = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "pack_bench: %s failed\n", command.c_str());
        return 1;
      }
    const std::chrono::duration<double> commandSpent =
        std::chrono::steady_clock::now() - commandStart;
    // Includes starting the process and reading and writing files, which the in-process figure
    // does not. The menu is not counted: 5 runs of 43 pages in 2.15 s give 100 a second.
    const double throughCommand = static_cast<double>(runs * pages.size()) / commandSpent.count();
    std::printf("%-16s %14.0f %14.0f\n", source.name, inProcess, throughCommand);
  }

  // An art pack: a zip of 43 ANSI pieces of 200 rows, read in memory, and its generated menu.
  {
    // libarchive writes straight into this buffer and keeps its pointer, so the vector must not be
    // resized before the writer is closed. Its 64 MiB are the limit for the whole zip.
    std::vector<uint8_t> zip(64 << 20);
    std::size_t used = 0;
    struct archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_open_memory(writer, zip.data(), zip.size(), &used);
    for (int i = 0; i < 43; ++i) {
      const Bytes piece = ansiPage(random);
      archive_entry* entry = archive_entry_new();
      archive_entry_set_pathname(entry, ("PIECE" + std::to_string(i) + ".ANS").c_str());
      archive_entry_set_size(entry, static_cast<la_int64_t>(piece.size()));
      archive_entry_set_filetype(entry, AE_IFREG);
      archive_entry_set_perm(entry, 0644);
      // The name, size and type must be set before this, because the header is made from them, and
      // the data has to follow its own header.
      archive_write_header(writer, entry);
      archive_write_data(writer, piece.data(), piece.size());
      archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
    // Closing writes the zip's directory at the end, so `used` is final only now; cutting earlier
    // would lose it.
    zip.resize(used);
    const auto path = folder / "PACK.ZIP";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), static_cast<std::streamsize>(zip.size()));
    const std::string command = std::string(SCREENBOOK_BINARY) + " pack -o " +
                                (folder / "PACK.EXE").string() + " " + path.string();
    const int runs = 5;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i)
      if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "pack_bench: %s failed\n", command.c_str());
        return 1;
      }
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    // This figure is time per book and not pages per second: 5 runs in 0.75 s print 150.0 ms.
    std::printf("a zip of 43 ANSI pieces (%zu bytes) into a book with its menu: %.1f ms a pack\n",
                zip.size(), 1000.0 * spent.count() / runs);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
