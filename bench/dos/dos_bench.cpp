// Figures of the DOS viewer: the executable's size and the conventional memory it needs to
// start, from its MZ header; in DOSBox (under Xvfb) the time from DOSBox's start to the demo
// book's first window, the time a held Down takes across a 500-row page, and the cost of page
// loads: the first window of a book of one 500-row page and of 44 such pages, and a 500-row
// page load, at DOSBox's usual pace and at a 16 MHz 386SX's (cycles=fixed 2000); and the same
// page load when the page carries a font and a palette of its own (the glyphs DOSBox's own
// font showed in the calibration book and the VGA's 16 colours, so that the screen still
// reads back as the page: the viewer does all the work of loading them).
//
//   dos_bench [VIEWER.EXE]   (another viewer executable, to compare; the build's by default)
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/dos/dosbox.h"
#include "textmode/vga_palette.h"

namespace {

using namespace dos_test;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

unsigned word(const std::vector<uint8_t>& bytes, std::size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8;
}

struct Directory {
  fs::path path;
  Directory() {
    char pattern[] = "/tmp/screenbook-dos-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~Directory() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

Screen windowOf(const std::vector<uint8_t>& book, int firstRow, int top) {
  const auto begin = book.begin() + 12228 + 160 * (firstRow + top - 1);
  return screenOfRows({begin, begin + 4000});
}

double seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// Waits for `expected` (the pointer allowed); the time it appeared, or a negative one.
double timeTo(DosBox& dosbox, const GlyphTable& glyphs, const Screen& expected,
              Clock::time_point start, std::chrono::seconds timeout) {
  const Screen seen = waitForScreen(
      dosbox, glyphs, [&](const Screen& s) { return matchesWithPointer(glyphs, s, expected); },
      timeout);
  return matchesWithPointer(glyphs, seen, expected) ? seconds(Clock::now() - start) : -1;
}

// A book of `pages` pages of 500 numbered rows behind `exe`, made by hand (the pages as the
// viewer reads them, whatever the packer would add).
std::vector<uint8_t> longBook(const std::vector<uint8_t>& exe, int pages) {
  std::vector<uint8_t> book = exe;
  book.resize(12000, 0);
  std::vector<uint8_t> table(228, 0);
  table[1] = 0x4E;
  table[2] = static_cast<uint8_t>(pages);
  for (std::size_t entry = 1; entry <= static_cast<std::size_t>(pages) + 1; ++entry) {
    const std::size_t first = (entry - 1) * 500;
    table[5 * entry - 2] = static_cast<uint8_t>(first);
    table[5 * entry - 1] = static_cast<uint8_t>(first >> 8);
  }
  book.insert(book.end(), table.begin(), table.end());
  for (int page = 1; page <= pages; ++page) {
    for (int row = 1; row <= 500; ++row) {
      char text[128];
      std::snprintf(text, sizeof text, " page %02d row %04d%64s", page, row, "");
      for (int column = 0; column < 80; ++column) {
        book.push_back(static_cast<uint8_t>(text[column]));
        book.push_back(static_cast<uint8_t>(0x17 + (row % 6) * 0x10));
      }
    }
  }
  return book;
}

// `book` (of one page) with a page facts block giving page 1 a 256-character font of 16 lines
// and a palette: the glyphs learnt and the VGA's colours, so that it looks as before.
std::vector<uint8_t> withFontAndPalette(std::vector<uint8_t> book, const GlyphTable& glyphs) {
  book[0x1F] |= 0x02;
  const uint32_t fontAt = static_cast<uint32_t>(book.size()) + 8 + 16;
  const uint32_t paletteAt = fontAt + 256 * 16;
  const std::vector<uint8_t> header = {'S', 'B', 'F', '1', 1, 0, 16, 0, 0x06, 16, 0, 0};
  book.insert(book.end(), header.begin(), header.end());
  for (const uint32_t at : {fontAt, paletteAt})
    for (int i = 0; i < 4; ++i) book.push_back(static_cast<uint8_t>(at >> (8 * i)));
  book.insert(book.end(), 4, 0);
  for (int code = 0; code < 256; ++code) {
    const std::vector<uint8_t> rows = glyphs.glyphRows(code);
    book.insert(book.end(), rows.begin(), rows.end());
  }
  for (const auto& colour : textmode::kVgaPalette)
    book.insert(book.end(), {colour.red, colour.green, colour.blue});
  return book;
}

// The top row of the window of the 500-row page 1 on the screen, 0 for none.
int topRowShown(const std::vector<uint8_t>& book, const GlyphTable& glyphs, const Screen& s) {
  for (int top = 1; top <= 476; ++top) {
    if (matchesWithPointer(glyphs, s, windowOf(book, 0, top))) return top;
  }
  return 0;
}

// Seconds a pass of the loop takes while the pointer rests on the bottom row (edge scrolling,
// 30 ms a pass) and, with `reload`, R is held too, so that every pass also loads the page
// again: the window moves a row a pass, so passes are counted in rows.
double secondsAPass(DosBox& dosbox, const GlyphTable& glyphs, const std::vector<uint8_t>& book,
                    bool reload, std::chrono::milliseconds hold) {
  dosbox.key("Home");
  std::this_thread::sleep_for(300ms);
  if (reload) dosbox.keyDown("r");
  dosbox.pointAt(40, 24);
  std::this_thread::sleep_for(hold);
  dosbox.pointAt(40, 12);
  if (reload) dosbox.keyUp("r");
  std::this_thread::sleep_for(300ms);
  const int top = topRowShown(book, glyphs, glyphs.decode(dosbox.picture()));
  if (top <= 1) return -1;
  return std::chrono::duration<double>(hold).count() / (top - 1);
}

// Start to first window, then the cost of a page load, for a book of `pages` 500-row pages.
void pageLoadFigures(const VirtualDisplay& display, const GlyphTable& glyphs,
                     const fs::path& folder, const std::vector<uint8_t>& exe, int pages,
                     const std::string& cycles, std::chrono::milliseconds hold,
                     bool ownScreen = false) {
  const std::vector<uint8_t> book =
      ownScreen ? withFontAndPalette(longBook(exe, pages), glyphs) : longBook(exe, pages);
  const std::string name = (ownScreen ? "OWN" : "LONG") + std::to_string(pages) + ".EXE";
  writeFile(folder / name, book);
  const auto begin = Clock::now();
  DosBox dosbox(display, folder, {name}, cycles);
  const double first = timeTo(dosbox, glyphs, windowOf(book, 0, 1), begin, 120s);
  std::printf(
      "[cycles=%s] %d page(s) of 500 rows%s (%zu bytes): DOSBox start to the first "
      "window %.2f s\n",
      cycles.c_str(), pages, ownScreen ? " with a font and palette of their own" : "", book.size(),
      first);
  if (first < 0) return;
  const double edge = secondsAPass(dosbox, glyphs, book, false, hold);
  const double both = secondsAPass(dosbox, glyphs, book, true, hold);
  std::printf(
      "[cycles=%s]   a pass with the pointer on the bottom row %.1f ms (%.1f rows a "
      "second); with R held too %.1f ms: a 500-row page load %.1f ms\n",
      cycles.c_str(), edge * 1000, edge > 0 ? 1 / edge : 0.0, both * 1000, (both - edge) * 1000);
  if (cycles != "fixed 20000") {
    dosbox.key("Home");
    std::this_thread::sleep_for(300ms);
    dosbox.keyDown("Down");
    std::this_thread::sleep_for(hold);
    dosbox.keyUp("Down");
    std::this_thread::sleep_for(300ms);
    const int top = topRowShown(book, glyphs, glyphs.decode(dosbox.picture()));
    std::printf("[cycles=%s]   Down held %.1f s: %d rows, %.1f rows a second\n", cycles.c_str(),
                std::chrono::duration<double>(hold).count(), top - 1,
                (top - 1) / std::chrono::duration<double>(hold).count());
  }
  dosbox.key("Escape");
  dosbox.waitForExit(120s);
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path viewer = argc > 1 ? fs::path(argv[1]) : fs::path(DOS_VIEWER_EXE);
  const std::vector<uint8_t> exe = readFile(viewer);
  std::printf("viewer: %s\n", viewer.c_str());
  const unsigned lastPage = word(exe, 2), pages = word(exe, 4), header = word(exe, 8);
  const unsigned minimum = word(exe, 10);
  const unsigned image = pages * 512 - (lastPage != 0 ? 512 - lastPage : 0) - header * 16;
  // DOS gives a program its PSP, its load image (in whole paragraphs) and the header's
  // minimum; the viewer then wants 160000 bytes free.
  const unsigned start = 256 + (image + 15) / 16 * 16 + minimum * 16;
  std::printf("executable: %zu bytes (load image %u, header %u)\n", exe.size(), image, header * 16);
  std::printf("memory to start: %u bytes (PSP, image, minimum of %u paragraphs) + 160000 = %u\n",
              start, minimum, start + 160000);

  if (run({"sh", "-c", "command -v dosbox"}) != 0) {
    std::printf("dosbox is not installed: no DOSBox figures\n");
    return 0;
  }
  VirtualDisplay display;
  GlyphTable glyphs;
  Directory work;
  writeFile(work.path / "calib.bin", GlyphTable::calibrationRows());
  run({SCREENBOOK_BINARY, "pack", "--format", "bin", "-o", (work.path / "CALIB.EXE").string(),
       (work.path / "calib.bin").string()});
  {
    DosBox dosbox(display, work.path, {"CALIB.EXE"});
    std::string problem;
    const auto end = Clock::now() + 30s;
    while (!glyphs.learn(dosbox.picture(), &problem) && Clock::now() < end) {
      std::this_thread::sleep_for(200ms);
    }
    if (!glyphs.learn(dosbox.picture(), &problem)) {
      std::printf("glyphs not learnt: %s\n", problem.c_str());
      return 1;
    }
    dosbox.key("Escape");
    dosbox.waitForExit(10s);
  }

  const std::vector<uint8_t> demo = readFile(DEMO_BOOK);
  fs::copy_file(DEMO_BOOK, work.path / "DEMO.EXE");
  for (int run = 1; run <= 3; ++run) {
    const auto begin = Clock::now();
    DosBox dosbox(display, work.path, {"DEMO.EXE"});
    const double first = timeTo(dosbox, glyphs, windowOf(demo, 0, 1), begin, 30s);
    std::printf("DOSBox start to the demo book's first window, run %d: %.2f s\n", run, first);
    dosbox.key("Escape");
    dosbox.waitForExit(10s);
  }

  std::vector<uint8_t> rows;
  for (int row = 1; row <= 500; ++row) {
    char text[128];
    std::snprintf(text, sizeof text, " row %04d%72s", row, "");
    for (int column = 0; column < 80; ++column) {
      rows.push_back(static_cast<uint8_t>(text[column]));
      rows.push_back(static_cast<uint8_t>(0x17 + (row % 6) * 0x10));
    }
  }
  writeFile(work.path / "long.bin", rows);
  run({SCREENBOOK_BINARY, "pack", "--format", "bin", "-o", (work.path / "LONG.EXE").string(),
       (work.path / "long.bin").string()});
  const std::vector<uint8_t> book = readFile(work.path / "LONG.EXE");
  DosBox dosbox(display, work.path, {"LONG.EXE"});
  if (timeTo(dosbox, glyphs, windowOf(book, 0, 1), Clock::now(), 30s) < 0) {
    std::printf("the 500-row page did not appear\n");
    return 1;
  }
  const auto begin = Clock::now();
  dosbox.keyDown("Down");
  const double across = timeTo(dosbox, glyphs, windowOf(book, 0, 476), begin, 120s);
  dosbox.keyUp("Down");
  std::printf(
      "Down held from the first window to the last of a 500-row page (475 rows): "
      "%.2f s, %.1f ms a row (the loop's own delay is 30 ms)\n",
      across, across * 1000 / 475);
  dosbox.key("Escape");
  dosbox.waitForExit(10s);

  for (const int count : {1, 44}) {
    pageLoadFigures(display, glyphs, work.path, exe, count, "fixed 20000", 4000ms);
  }
  pageLoadFigures(display, glyphs, work.path, exe, 1, "fixed 20000", 4000ms, true);
  pageLoadFigures(display, glyphs, work.path, exe, 1, "fixed 2000", 8000ms);
  pageLoadFigures(display, glyphs, work.path, exe, 1, "fixed 2000", 8000ms, true);
  return 0;
}
