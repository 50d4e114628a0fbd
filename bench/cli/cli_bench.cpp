// How long the commands that read a whole book take against the plain tools: `screenbook
// info` (text and JSON) against `cat BOOK`, `screenbook unpack` against `cp BOOK`, on a book
// of 44 pages of 500 rows (3.5 MB), one process a run, the tools taking turns; and the start
// of a process alone (`true`, `screenbook --version`), which the commands pay first. unpack
// --force flushes the files it replaces to disk (fsync, on a few threads at once), cp does not;
// it is timed over an earlier unpack of the same book (every file left alone) and of another
// book (every file replaced), the other book's files either just written (still in memory, as
// when the two unpacks follow each other at once) or flushed to disk first (as an unpack of
// some while ago: the files replaced are then freed on the disk, a discard where it is
// mounted with one). `screenbook cat` of a page of 500 rows is timed against `cat
// BOOK` of the whole file, and what it writes against the page's bytes.
//
// cli_bench SCREENBOOK [--rounds N]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/viewer_image.h"
#include "tests/support/command.h"
#include "tests/support/files.h"

namespace {

using Clock = std::chrono::steady_clock;

// Seconds one run of the program takes, its output thrown away.
double timed(const std::vector<std::string>& argv) {
  test_support::CommandOptions quiet;
  quiet.capture = false;
  const auto start = Clock::now();
  const int status = test_support::runProgram(argv, quiet).status;
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (status != 0 && status != 1)
    std::fprintf(stderr, "%s ended with %d\n", argv[0].c_str(), status);
  return seconds;
}

// 44 pages of 500 rows of art-like cells, each page linked from a row of the menu.
std::vector<uint8_t> bigBook(unsigned seed = 44) {
  std::mt19937 random(seed);
  std::vector<author::Page> pages;
  for (int p = 0; p < 44; ++p) {
    author::Page page;
    page.rows.resize(500 * author::kRowBytes);
    for (auto& byte : page.rows) byte = static_cast<uint8_t>(random());
    if (p > 0) page.link = {static_cast<uint8_t>(p), 1, 10};
    pages.push_back(std::move(page));
  }
  return author::buildContainer(author::viewerProgramImage(), pages);
}

// Every file of `folder` and the folder itself flushed to disk (fsync), as a folder written
// some while ago would be.
void flushFolder(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> paths = {folder};
  for (const auto& entry : std::filesystem::directory_iterator(folder)) paths.push_back(entry);
  for (const auto& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    (void)::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: cli_bench SCREENBOOK [--rounds N]\n", stderr);
    return 2;
  }
  const std::string screenbook = argv[1];
  int rounds = 20;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);

  const test_support::ScratchDir dir;
  const std::string book = dir.write("BIG.EXE", bigBook()).string();
  // Another book of the same size, whose unpack every page of BIG.EXE's replaces.
  const std::string other = dir.write("OTHER.EXE", bigBook(45)).string();
  std::printf("book: %ju bytes, 44 pages of 500 rows\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(book)));

  struct Tool {
    const char* name;
    std::vector<std::string> argv;
    int against;            // the tool it is measured against: its index, or -1
    bool replaces = false;  // run over the output of an earlier run instead of none
    // run over the unpack of another book (every file replaced) instead
    bool replacesOther = false;
    bool otherOnDisk = false;  // the other book's files flushed to disk first
    double seconds = 0;
  };
  const std::string out = (dir / "out").string();
  // The start of a process alone, for what the commands cost beyond it.
  std::vector<Tool> tools = {
      {"true", {"/bin/true"}, -1},
      {"screenbook --version", {screenbook, "--version"}, 0},
      {"cat BOOK", {"/bin/cat", book}, -1},
      {"screenbook info", {screenbook, "info", book}, 2},
      {"screenbook info --json", {screenbook, "info", "--json", book}, 2},
      {"cp BOOK", {"/bin/cp", book, out}, -1},
      {"screenbook unpack", {screenbook, "unpack", book, out}, 5},
      {"screenbook unpack --force", {screenbook, "unpack", "--force", book, out}, 5, true},
      {"unpack --force, all new", {screenbook, "unpack", "--force", book, out}, 5, false, true},
      {"  the old ones on disk",
       {screenbook, "unpack", "--force", book, out},
       5,
       false,
       true,
       true},
      // A page of 500 rows (every page of this book is one) as text with SGR colours.
      {"screenbook cat --page 2", {screenbook, "cat", "--page", "2", book}, 2},
      {"screenbook cat 256 colours",
       {screenbook, "cat", "--colours", "256", "--page", "2", book},
       2},
      {"screenbook cat 24-bit", {screenbook, "cat", "--colours", "24bit", "--page", "2", book}, 2},
  };
  for (int round = 0; round < rounds; ++round) {
    for (Tool& tool : tools) {
      std::error_code ignored;
      std::filesystem::remove_all(out, ignored);
      if (tool.replaces) timed(tool.argv);
      if (tool.replacesOther) timed({screenbook, "unpack", "--force", other, out});
      if (tool.otherOnDisk) flushFolder(out);
      tool.seconds += timed(tool.argv);
    }
  }
  for (const Tool& tool : tools) {
    std::printf("%-26s %7.2f ms a run", tool.name, 1e3 * tool.seconds / rounds);
    if (tool.against >= 0) {
      const Tool& base = tools[static_cast<std::size_t>(tool.against)];
      std::printf("  (%.2f x %s)", tool.seconds / base.seconds, base.name);
    }
    std::printf("\n");
  }
  // What cat writes of the page against the page's own bytes (160 a row).
  for (const char* depth : {"16", "256", "24bit"}) {
    const auto run =
        test_support::runProgram({screenbook, "cat", "--colours", depth, "--page", "2", book});
    std::printf(
        "cat --colours %-5s of a page of 500 rows: %zu bytes written, %.2f x the page's %u\n",
        depth, run.out.size(), static_cast<double>(run.out.size()) / (500.0 * 160), 500u * 160u);
  }
  return 0;
}
