// How long `screenbook view BOOK` takes from its start to page 1's first window in a terminal,
// for a book of one page of 500 rows and a book of 44 such pages (3.5 MB), the two taking
// turns in one run (each first in every other round). The terminal is a pseudo-terminal whose far
// side answers the start-up queries at once (as a VT220 class terminal) and watches for the last
// row of the first window; Esc then leaves the book. Prints the median and the mean of each, and
// the ratio of the large book's to the small one's.
//
//   start_bench SCREENBOOK [--rounds N]
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/viewer_image.h"
#include "tests/support/files.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRows = 500;

// "p01r0001" ... at the start of each row: no two cells alike side by side that a terminal
// encoder could fold, so the row's text reaches the terminal as it stands.
std::string rowMark(int page, int row) {
  char text[16];
  std::snprintf(text, sizeof text, "p%02dr%04d", page, row);
  return text;
}

// `pages` pages of 500 rows, each row its mark then letters, each page linked from a row of
// the menu (page 1).
std::vector<uint8_t> book(int pages) {
  std::vector<author::Page> out;
  for (int p = 1; p <= pages; ++p) {
    author::Page page;
    page.rows.resize(kRows * author::kRowBytes);
    for (int row = 0; row < kRows; ++row) {
      const std::string mark = rowMark(p, row + 1);
      for (std::size_t column = 0; column < author::kColumns; ++column) {
        const std::size_t at = static_cast<std::size_t>(row) * author::kRowBytes + 2 * column;
        page.rows[at] =
            column < mark.size()
                ? static_cast<uint8_t>(mark[column])
                : static_cast<uint8_t>('a' + (column + static_cast<std::size_t>(row)) % 26);
        page.rows[at + 1] = static_cast<uint8_t>(0x17 + (row % 6) * 0x10);
      }
    }
    if (p > 1) page.link = {static_cast<uint8_t>(p), 1, 8};
    out.push_back(std::move(page));
  }
  return author::buildContainer(author::viewerProgramImage(), out);
}

// Milliseconds from the start of `screenbook view BOOK` to page 1's first window (its 25th
// row's mark on the terminal), or a negative number when it did not come.
double startMs(const std::string& screenbook, const std::string& path) {
  winsize size{};
  size.ws_row = 25;
  size.ws_col = 80;
  int master = -1;
  const auto begin = Clock::now();
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) return -1;
  if (pid == 0) {
    setenv("TERM", "xterm", 1);
    unsetenv("COLORTERM");
    execl(screenbook.c_str(), screenbook.c_str(), "view", path.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string mark = rowMark(1, 25);
  std::string seen;
  bool answered = false;
  double ms = -1;
  const auto give = begin + std::chrono::seconds(10);
  while (Clock::now() < give) {
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, 100) <= 0) continue;
    char buffer[65536];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    seen.append(buffer, static_cast<std::size_t>(got));
    if (!answered && seen.find("\x1b[c") != std::string::npos) {
      answered = true;
      const char reply[] = "\x1b[?62;22c";
      [[maybe_unused]] const ssize_t put = write(master, reply, sizeof reply - 1);
    }
    if (seen.find(mark) != std::string::npos) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      break;
    }
  }
  // Esc on the menu page leaves; whatever is left of the run is read away until it ends.
  [[maybe_unused]] const ssize_t put = write(master, "\x1b", 1);
  const auto end = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
    pollfd in{master, POLLIN, 0};
    if (poll(&in, 1, 10) > 0) {
      char buffer[65536];
      if (read(master, buffer, sizeof buffer) <= 0) usleep(1000);
    }
  }
  close(master);
  return ms;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: start_bench SCREENBOOK [--rounds N]\n", stderr);
    return 2;
  }
  const std::string screenbook = argv[1];
  int rounds = 30;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--rounds") rounds = std::atoi(argv[i + 1]);

  const test_support::ScratchDir dir;
  struct Book {
    int pages;
    std::string path;
    std::vector<double> ms;
  };
  std::vector<Book> books = {{1, dir.write("ONE.EXE", book(1)).string(), {}},
                             {44, dir.write("BIG.EXE", book(44)).string(), {}}};
  startMs(screenbook, books[0].path);  // the program and its libraries into the page cache
  int missed = 0;
  for (int round = 0; round < rounds; ++round) {
    // Each book first in every other round, so that neither pays for coming first.
    for (std::size_t i = 0; i < books.size(); ++i) {
      Book& b = books[round % 2 ? books.size() - 1 - i : i];
      const double ms = startMs(screenbook, b.path);
      if (ms < 0)
        ++missed;
      else
        b.ms.push_back(ms);
    }
  }
  if (std::FILE* load = std::fopen("/proc/loadavg", "r")) {
    char text[64] = {};
    if (std::fgets(text, sizeof text, load) != nullptr) std::printf("load average: %s", text);
    std::fclose(load);
  }
  if (missed) std::printf("%d run(s) never showed page 1's first window\n", missed);
  for (const Book& b : books) {
    if (b.ms.empty()) return 1;
    std::printf(
        "screenbook view, %2d page(s) of 500 rows (%7ju bytes): start to page 1's first window "
        "median %6.2f ms, mean %6.2f ms (%zu runs)\n",
        b.pages, static_cast<std::uintmax_t>(std::filesystem::file_size(b.path)), median(b.ms),
        std::accumulate(b.ms.begin(), b.ms.end(), 0.0) / static_cast<double>(b.ms.size()),
        b.ms.size());
  }
  std::printf("44 pages against one: %.2f x (median)\n", median(books[1].ms) / median(books[0].ms));
  return 0;
}
