// Pages packed per second, on generated pages of every source format. Prints figures only.
#include <archive.h>
#include <archive_entry.h>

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

namespace {

constexpr int kRows = 200;  // rows of each generated page

using Bytes = std::vector<uint8_t>;

Bytes binaryPage(std::mt19937& random) {
  Bytes out(kRows * 160);
  for (std::size_t i = 0; i < out.size(); i += 2) {
    out[i] = static_cast<uint8_t>(random());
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
  Bytes out = {'X', 'B', 'I', 'N', 0x1A, 80, 0, kRows & 0xFF, kRows >> 8, 16, 0x04};
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < 80;) {
      const int run = std::min<int>(80 - column, 1 + random() % 16);
      out.push_back(static_cast<uint8_t>(0xC0 | (run - 1)));
      out.push_back(static_cast<uint8_t>(random()));
      out.push_back(static_cast<uint8_t>(random() & 0x7F));
      column += run;
    }
  return out;
}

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
    for (int i = 0; i < 8; ++i) line += (random() % 2 ? "{a}" : "{b}") + std::string("╔═══╗ ");
    out += line + "{}\n";
  }
  return Bytes(out.begin(), out.end());
}

struct Source {
  const char* name;
  const char* extension;
  Bytes (*make)(std::mt19937&);
};

}  // namespace

int main() {
  const Source sources[] = {{"binary text", ".bin", binaryPage},
                            {"ANSI", ".ans", ansiPage},
                            {"XBin compressed", ".xb", xbinPage},
                            {"plain text", ".txt", textPage},
                            {"page markup", ".page", markupPage}};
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
    std::chrono::duration<double> spent{};
    std::vector<std::string> warnings;
    while (spent.count() < 1.0) {
      std::vector<author::Page> book;
      for (const Bytes& bytes : pages) {
        author::PageSource page;
        page.path = std::string("page") + source.extension;
        book.push_back(author::preparePage(bytes, page, {}, warnings).page);
      }
      const auto container = author::buildContainer({}, book);
      packed += book.size();
      bytesBuilt += container.size();
      spent = std::chrono::steady_clock::now() - start;
    }
    const double inProcess = packed / spent.count();
    if (bytesBuilt == 0) return 1;

    // Through the command: one book of 43 page files and its menu, a few times over.
    std::string command =
        std::string(SCREENBOOK_BINARY) + " pack -o " + (folder / "B.EXE").string();
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const auto path = folder / ("p" + std::to_string(i) + source.extension);
      std::ofstream(path, std::ios::binary)
          .write(reinterpret_cast<const char*>(pages[i].data()), pages[i].size());
      command += " " + path.string();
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
    const double throughCommand = runs * pages.size() / commandSpent.count();
    std::printf("%-16s %14.0f %14.0f\n", source.name, inProcess, throughCommand);
  }

  // An art pack: a zip of 43 ANSI pieces of 200 rows, read in memory, and its generated menu.
  {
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
      archive_write_header(writer, entry);
      archive_write_data(writer, piece.data(), piece.size());
      archive_entry_free(entry);
    }
    archive_write_close(writer);
    archive_write_free(writer);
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
    std::printf("a zip of 43 ANSI pieces (%zu bytes) into a book with its menu: %.1f ms a pack\n",
                zip.size(), 1000.0 * spent.count() / runs);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
