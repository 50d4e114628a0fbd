// Rendering figures: PNGs drawn per second in the process on a set of generated pages (and
// at every zlib level, with the bytes each makes), `screenbook render` against ansilove on
// the same files, one process a file, in one run (time and file sizes), and the peak memory
// of `screenbook render` on tall pages; many files in one `screenbook render` against
// `xargs -P N ansilove`; the bytes of pages of few colours.
//
// render_bench SCREENBOOK [ANSILOVE] [--seconds S] [--rounds N]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "author/render.h"
#include "tests/support/command.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds (user and system) of this process's children that have ended, their own
// children included: a tool's CPU time is the difference across its run.
double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// A page that looks like text-mode art: runs of shaded blocks and line drawing in a few
// colours, lines of text, a frame; the same for the same seed.
std::vector<uint8_t> generatePage(unsigned rows, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> page(rows * author::kRowBytes);
  const uint8_t art[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xC4, 0xB3, 0xDA, 0xBF, 0x20};
  for (unsigned row = 0; row < rows; ++row) {
    uint8_t* cells = page.data() + row * author::kRowBytes;
    const bool text = random() % 4 == 0;
    unsigned column = 0;
    while (column < 80) {
      const auto run = static_cast<unsigned>(1 + random() % 12);
      const uint8_t code =
          text ? static_cast<uint8_t>(0x20 + random() % 95) : art[random() % sizeof art];
      const uint8_t attribute = static_cast<uint8_t>(random() % 256);
      for (unsigned i = 0; i < run && column < 80; ++i, ++column) {
        cells[2 * column] = text ? static_cast<uint8_t>(0x20 + random() % 95) : code;
        cells[2 * column + 1] = attribute;
      }
    }
  }
  return page;
}

// The exit status of a program run with its output thrown away; -1 when it cannot start.
int runQuietly(const std::vector<std::string>& words) {
  test_support::CommandOptions quiet;
  quiet.capture = false;
  try {
    return test_support::runProgram(words, quiet).status;
  } catch (const std::runtime_error&) {
    return -1;
  }
}

// runQuietly, with the largest resident set the program reached, in kilobytes (0 when it
// cannot be told). The program is started by GNU time from a small process of its own: a
// child of this process would count this process's memory too, which it shares until exec.
int runMeasuringPeak(const std::vector<std::string>& words, long* peakKilobytes,
                     const std::filesystem::path& dir) {
  *peakKilobytes = 0;
  const auto report = dir / "peak.txt";
  std::vector<std::string> timed = {"/usr/bin/time", "-f", "%M", "-o", report.string()};
  timed.insert(timed.end(), words.begin(), words.end());
  if (!std::filesystem::exists(timed.front())) return runQuietly(words);
  const int status = runQuietly(timed);
  std::ifstream(report) >> *peakKilobytes;
  return status;
}

struct Page {
  std::filesystem::path file;
  std::vector<uint8_t> rows;
};

// PNGs per second drawn and encoded in this process, over the pages in turn, for at least
// `seconds`; returns the bytes of one PNG of each page.
std::size_t inProcess(const std::vector<Page>& pages, const author::RenderOptions& options,
                      const char* label, double seconds,
                      const author::PngCompression& compression = author::kPngCompression) {
  std::size_t images = 0, rows = 0, bytes = 0, once = 0;
  const auto start = Clock::now();
  while (secondsSince(start) < seconds) {
    for (const Page& page : pages) {
      std::size_t size = 0;
      author::writePng(
          page.rows, options, [&size](std::span<const uint8_t> part) { size += part.size(); },
          author::vgaFont(), compression);
      if (images < pages.size()) once += size;
      bytes += size;
      rows += page.rows.size() / author::kRowBytes;
      ++images;
    }
  }
  const double elapsed = secondsSince(start);
  std::printf("in process, %-12s %8.1f PNGs/s  %9.0f rows/s  %6.1f MB PNG/s  %8zu bytes a set\n",
              label, static_cast<double>(images) / elapsed, static_cast<double>(rows) / elapsed,
              static_cast<double>(bytes) / elapsed / 1e6, once);
  return once;
}

// Wall time of one process a page, each tool over the same files, taking turns page by page
// so that both meet the same machine; `rounds` times over the set. Each writes a new file
// (the last one removed, untimed) or over the file it wrote last (`overwrite`): screenbook
// flushes a file to disk before it replaces another, so that a crash cannot leave neither.
void againstAnsilove(const std::vector<Page>& pages, const std::string& screenbook,
                     const std::string& ansilove, const std::filesystem::path& out, bool nine,
                     unsigned rounds, bool overwrite) {
  double ours = 0, theirs = 0;
  std::uintmax_t ourBytes = 0, theirBytes = 0;
  for (unsigned round = 0; round < rounds; ++round) {
    for (const Page& page : pages) {
      std::vector<std::string> render = {screenbook, "render", page.file.string(), "-o",
                                         (out / "screenbook.png").string()};
      if (nine) render.push_back("--nine");
      const std::vector<std::string> other = {ansilove,
                                              "-q",
                                              "-c",
                                              "80",
                                              "-b",
                                              nine ? "9" : "8",
                                              page.file.string(),
                                              "-o",
                                              (out / "ansilove.png").string()};
      std::error_code ignored;
      if (!overwrite) std::filesystem::remove(out / "screenbook.png", ignored);
      auto start = Clock::now();
      if (runQuietly(render) != 0)
        std::fprintf(stderr, "screenbook failed on %s\n", page.file.c_str());
      ours += secondsSince(start);
      if (!overwrite) std::filesystem::remove(out / "ansilove.png", ignored);
      start = Clock::now();
      if (runQuietly(other) != 0)
        std::fprintf(stderr, "ansilove failed on %s\n", page.file.c_str());
      theirs += secondsSince(start);
      if (round == 0) {
        ourBytes += std::filesystem::file_size(out / "screenbook.png", ignored);
        theirBytes += std::filesystem::file_size(out / "ansilove.png", ignored);
      }
    }
  }
  const double files = static_cast<double>(pages.size()) * rounds;
  std::printf(
      "%s cells, %u x %zu files, %s: screenbook render %.2f ms/file (%.1f files/s), "
      "ansilove %.2f ms/file (%.1f files/s), ansilove time / screenbook time = %.2f\n",
      nine ? "9-pixel" : "8-pixel", rounds, pages.size(),
      overwrite ? "each over the last" : "new files", 1e3 * ours / files, files / ours,
      1e3 * theirs / files, files / theirs, theirs / ours);
  if (overwrite) return;  // the same bytes as new files
  std::printf(
      "%s cells, PNG bytes for the set: screenbook %ju, ansilove %ju, screenbook / ansilove = "
      "%.3f\n",
      nine ? "9-pixel" : "8-pixel", ourBytes, theirBytes,
      static_cast<double>(ourBytes) / static_cast<double>(theirBytes));
}

// Many files a second: ansilove through `xargs -P N` (a process a file, N at a time) against
// one `screenbook render FILE... --jobs N -o DIR`, over the same files, taking turns `rounds`
// times, with the CPU time each takes a file; screenbook's again over the pictures it has
// just written; and the PNG bytes each makes of them.
void batchAgainstAnsilove(const std::vector<Page>& pages, const std::string& screenbook,
                          const std::string& ansilove, const std::filesystem::path& dir,
                          unsigned workers, unsigned rounds) {
  const auto list = dir / "batch-list.txt";
  {
    std::ofstream names(list);
    for (const Page& page : pages) names << page.file.string() << "\n";
  }
  const auto ourDir = dir / "batch-screenbook";
  const auto theirDir = dir / "batch-ansilove";
  double ours = 0, theirs = 0, ourCpu = 0, theirCpu = 0, again = 0;
  std::uintmax_t ourBytes = 0, theirBytes = 0;
  for (unsigned round = 0; round < rounds; ++round) {
    std::error_code ignored;
    std::filesystem::remove_all(ourDir, ignored);
    std::filesystem::remove_all(theirDir, ignored);
    std::filesystem::create_directories(theirDir);
    std::vector<std::string> render = {screenbook, "render"};
    for (const Page& page : pages) render.push_back(page.file.string());
    render.insert(render.end(), {"--jobs", std::to_string(workers), "-o", ourDir.string()});
    double cpu = childrenCpuSeconds();
    auto start = Clock::now();
    if (runQuietly(render) != 0) std::fprintf(stderr, "screenbook failed on the batch\n");
    ours += secondsSince(start);
    ourCpu += childrenCpuSeconds() - cpu;
    // The same again over the pictures just written, as a rerun over a folder meets them.
    start = Clock::now();
    if (runQuietly(render) != 0) std::fprintf(stderr, "screenbook failed on the batch again\n");
    again += secondsSince(start);
    // ansilove -o names each output; xargs hands it one file at a time.
    const std::string script = "xargs -P " + std::to_string(workers) + " -I{} sh -c '" + ansilove +
                               " -q -c 80 -b 8 \"$1\" -o " + theirDir.string() +
                               "/\"$(basename \"$1\")\".png' _ {} < " + list.string();
    cpu = childrenCpuSeconds();
    start = Clock::now();
    if (runQuietly({"/bin/sh", "-c", script}) != 0)
      std::fprintf(stderr, "ansilove failed on the batch\n");
    theirs += secondsSince(start);
    theirCpu += childrenCpuSeconds() - cpu;
    if (round == 0) {
      for (const Page& page : pages) {
        const auto name = page.file.filename().string() + ".png";
        ourBytes += std::filesystem::file_size(ourDir / name, ignored);
        theirBytes += std::filesystem::file_size(theirDir / name, ignored);
      }
    }
  }
  const double files = static_cast<double>(pages.size()) * rounds;
  std::printf(
      "many files, %u workers, %u x %zu files: screenbook render FILE... %.1f files/s, "
      "xargs -P %u ansilove %.1f files/s, screenbook / ansilove = %.2f; CPU a file "
      "%.2f ms against %.2f ms (%.2f); again over its own pictures %.1f files/s; PNG bytes "
      "screenbook / ansilove = %.3f\n",
      workers, rounds, pages.size(), files / ours, workers, files / theirs, theirs / ours,
      1e3 * ourCpu / files, 1e3 * theirCpu / files, theirCpu / ourCpu, files / again,
      static_cast<double>(ourBytes) / static_cast<double>(theirBytes));
}

// PNG bytes of pages of few colours (grey letters on black; the same with a bright white
// heading and a blue frame), which are written at 1 and 2 bits a pixel, against ansilove's.
void fewColours(const std::string& screenbook, const std::string& ansilove,
                const std::filesystem::path& dir) {
  std::mt19937 random(5);
  for (const bool framed : {false, true}) {
    std::vector<uint8_t> rows(200 * author::kRowBytes);
    for (std::size_t i = 0; i < rows.size(); i += 2) {
      const std::size_t column = (i / 2) % 80, row = i / author::kRowBytes;
      rows[i] = random() % 6 == 0 ? 0x20 : static_cast<uint8_t>('a' + random() % 26);
      rows[i + 1] = 0x07;
      if (framed && row % 25 == 0) rows[i + 1] = 0x0F;
      if (framed && (column == 0 || column == 79)) rows[i] = 0xB3, rows[i + 1] = 0x01;
    }
    const auto file = dir / (framed ? "few-framed.bin" : "few-grey.bin");
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(rows.data()),
               static_cast<std::streamsize>(rows.size()));
    std::error_code ignored;
    runQuietly({screenbook, "render", file.string(), "-o", (dir / "few.png").string()});
    const auto ours = std::filesystem::file_size(dir / "few.png", ignored);
    std::printf("200 rows, %s: screenbook %ju bytes", framed ? "4 colours" : "2 colours", ours);
    if (!ansilove.empty()) {
      runQuietly({ansilove, "-q", "-c", "80", "-b", "8", file.string(), "-o",
                  (dir / "few-ansilove.png").string()});
      const auto theirs = std::filesystem::file_size(dir / "few-ansilove.png", ignored);
      std::printf(", ansilove %ju, screenbook / ansilove = %.3f", theirs,
                  static_cast<double>(ours) / static_cast<double>(theirs));
    }
    std::printf("\n");
  }
}

// Peak memory of one `screenbook render` (and of ansilove, where it takes the page) on
// tall pages: the image must not be held whole.
void tallPages(const std::string& screenbook, const std::string& ansilove,
               const std::filesystem::path& dir) {
  for (const unsigned rows : {500u, 5000u, 20000u, 65535u}) {
    // As a book of one page, and as binary text (a page source, read as pack reads it, and
    // for ansilove).
    const auto file = dir / ("tall" + std::to_string(rows) + ".exe");
    const auto binary = dir / ("tall" + std::to_string(rows) + ".bin");
    {
      const auto rowsBytes = generatePage(rows, rows);
      std::vector<uint8_t> book(author::kRowDataOffset, 0);
      book[0] = 'M';
      book[1] = 'Z';
      book[author::kPageTableOffset + 1] = 0x4E;
      book[author::kPageTableOffset + 2] = 1;                                  // pageCount
      book[author::kPageTableOffset + 8] = static_cast<uint8_t>(rows & 0xFF);  // sentinel firstRow
      book[author::kPageTableOffset + 9] = static_cast<uint8_t>(rows >> 8);
      book.insert(book.end(), rowsBytes.begin(), rowsBytes.end());
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(book.data()),
                 static_cast<std::streamsize>(book.size()));
      std::ofstream(binary, std::ios::binary)
          .write(reinterpret_cast<const char*>(rowsBytes.data()),
                 static_cast<std::streamsize>(rowsBytes.size()));
    }
    long ours = 0, theirs = 0;
    auto start = Clock::now();
    const int status = runMeasuringPeak(
        {screenbook, "render", file.string(), "-o", (dir / "tall.png").string()}, &ours, dir);
    const double ourSeconds = secondsSince(start);
    std::error_code ignored;
    const auto ourBytes = std::filesystem::file_size(dir / "tall.png", ignored);
    std::printf("%5u rows (a book): screenbook render peak %6.1f MB, %.2f s, %ju bytes%s", rows,
                static_cast<double>(ours) / 1024.0, ourSeconds, ourBytes,
                status == 0 ? "" : " (FAILED)");
    long asSource = 0;
    start = Clock::now();
    const int sourceStatus = runMeasuringPeak(
        {screenbook, "render", binary.string(), "-o", (dir / "tall-source.png").string()},
        &asSource, dir);
    std::printf("; as binary text peak %6.1f MB, %.2f s%s", static_cast<double>(asSource) / 1024.0,
                secondsSince(start), sourceStatus == 0 ? "" : " (FAILED)");
    if (!ansilove.empty() && rows <= 5000) {
      start = Clock::now();
      runMeasuringPeak({ansilove, "-q", "-c", "80", "-b", "8", binary.string(), "-o",
                        (dir / "tall-ansilove.png").string()},
                       &theirs, dir);
      std::printf("; ansilove peak %6.1f MB, %.2f s, %ju bytes",
                  static_cast<double>(theirs) / 1024.0, secondsSince(start),
                  std::filesystem::file_size(dir / "tall-ansilove.png", ignored));
    }
    std::printf("\n");
    std::filesystem::remove(file, ignored);
    std::filesystem::remove(binary, ignored);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: render_bench SCREENBOOK [ANSILOVE] [--seconds S] [--rounds N]\n", stderr);
    return 2;
  }
  const std::string screenbook = argv[1];
  std::string ansilove;
  double seconds = 3;
  unsigned rounds = 3;  // times over the set, each tool a process a file
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (word == "--rounds" && i + 1 < argc) {
      rounds = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
    } else {
      ansilove = word;
    }
  }

  char pattern[] = "/tmp/screenbook-render-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const std::filesystem::path dir = pattern;
  // 24 pages: a screenful, a few screens, and long pages up to the viewer's 500 rows.
  const unsigned sizes[] = {25, 25, 50, 80, 100, 144, 200, 500};
  std::vector<Page> pages;
  std::size_t totalRows = 0;
  for (unsigned i = 0; i < 24; ++i) {
    Page page;
    page.rows = generatePage(sizes[i % std::size(sizes)], 1000 + i);
    page.file = dir / ("page" + std::to_string(i + 1) + ".bin");
    std::ofstream(page.file, std::ios::binary)
        .write(reinterpret_cast<const char*>(page.rows.data()),
               static_cast<std::streamsize>(page.rows.size()));
    totalRows += page.rows.size() / author::kRowBytes;
    pages.push_back(std::move(page));
  }
  std::printf("pages: %zu generated, %zu rows in all (25 to 500 rows a page)\n", pages.size(),
              totalRows);

  inProcess(pages, {}, "8-pixel", seconds);
  inProcess(pages, {.nineDotCells = true}, "9-pixel", seconds);
  inProcess(pages, {.nineDotCells = true, .brightBackgrounds = true}, "9-pixel iCE", seconds);
  // A screenful alone, the common case of a menu page.
  inProcess({pages.front()}, {}, "25 rows", seconds);
  // What each zlib level costs and saves, 8-pixel cells, and the match search tuned around
  // level 6 (good, lazy, nice, chain: deflateTune's limits); the first tuned line is render's.
  for (int level = 1; level <= 9; ++level) {
    const std::string label = "level " + std::to_string(level);
    inProcess(pages, {}, label.c_str(), seconds / 3, {.level = level});
  }
  const author::PngCompression tunings[] = {
      author::kPngCompression,
      {.level = 6, .goodLength = 8, .maxLazy = 64, .niceLength = 258, .maxChain = 128},
      {.level = 6, .goodLength = 8, .maxLazy = 258, .niceLength = 258, .maxChain = 128},
      {.level = 6, .goodLength = 8, .maxLazy = 258, .niceLength = 258, .maxChain = 192},
      {.level = 6, .goodLength = 8, .maxLazy = 258, .niceLength = 258, .maxChain = 256},
      {.level = 6, .goodLength = 4, .maxLazy = 258, .niceLength = 258, .maxChain = 512},
      {.level = 9, .goodLength = 32, .maxLazy = 258, .niceLength = 258, .maxChain = 4096},
  };
  for (const auto& tuning : tunings) {
    const std::string label =
        std::to_string(tuning.goodLength) + "," + std::to_string(tuning.maxLazy) + "," +
        std::to_string(tuning.niceLength) + "," + std::to_string(tuning.maxChain);
    inProcess(pages, {}, label.c_str(), seconds / 3, tuning);
  }

  if (ansilove.empty()) {
    std::puts("ansilove: not found, no comparison");
  } else {
    for (const bool overwrite : {false, true}) {
      againstAnsilove(pages, screenbook, ansilove, dir, false, rounds, overwrite);
      againstAnsilove(pages, screenbook, ansilove, dir, true, rounds, overwrite);
    }
    // The corpus for many files: the pages over again, 240 files, at 1 worker and at the
    // cores.
    std::vector<Page> corpus;
    for (unsigned copy = 0; copy < 10; ++copy) {
      for (const Page& page : pages) {
        Page again;
        again.file = dir / ("batch" + std::to_string(copy) + "-" + page.file.filename().string());
        std::filesystem::copy_file(page.file, again.file,
                                   std::filesystem::copy_options::overwrite_existing);
        corpus.push_back(std::move(again));
      }
    }
    for (const unsigned workers : {1u, std::max(1u, std::thread::hardware_concurrency())})
      batchAgainstAnsilove(corpus, screenbook, ansilove, dir, workers, rounds);
  }
  fewColours(screenbook, ansilove, dir);
  tallPages(screenbook, ansilove, dir);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
