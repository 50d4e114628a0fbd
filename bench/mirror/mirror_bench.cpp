// Mirror figures over a generated tree of packs (YEAR/PACK.zip, 5 to 40 pieces a pack: ANSI
// with SAUCE, binary text, now and then a tall piece, a DIZ): `screenbook mirror` making the
// whole site against `xargs -P N ansilove` making only the PNGs of the same pieces, with the
// same N; an unchanged rerun against the first run; the peak memory of the run; the site's
// size against the packs'; and the time for 5,500 packs projected from them.
//
// mirror_bench SCREENBOOK [ANSILOVE] [--packs N] [--jobs N]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/mirror/tree.h"
#include "tests/support/command.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Elapsed time comes from the steady clock, so a change of the system's time during a long run
// cannot bend a figure.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A piece that looks like ANSI art: runs of blocks and shades in changing colours, lines of
// words, colour codes as a drawing program writes them.
std::vector<uint8_t> ansiArt(unsigned rows, std::mt19937& random) {
  std::string out;
  // Single bytes of the DOS character set, not UTF-8: each string is one cell on the screen, which
  // is why the block loop below adds one column per string appended.
  const char* blocks[] = {"\xDB", "\xDC", "\xDF", "\xB0", "\xB1", "\xB2", " ", "\xC4", "\xB3"};
  const char* words[] = {"ACiD", "iCE", "fire", "blocks", "greets", "to", "the", "scene", "1996"};
  for (unsigned row = 0; row < rows; ++row) {
    unsigned column = 0;
    while (column < 79) {
      // Drawn before the choice between a word and blocks, so it takes a number from the generator
      // even when a word is written and the run length goes unused.
      const auto run = static_cast<unsigned>(1 + random() % 10);
      out += "\x1b[" + std::to_string(30 + random() % 8) + ";" + std::to_string(40 + random() % 8) +
             (random() % 3 == 0 ? ";1" : "") + "m";
      if (random() % 5 == 0) {
        const std::string word = words[random() % 9];
        out += word + " ";
        column += static_cast<unsigned>(word.size()) + 1;
      } else {
        const char* block = blocks[random() % 9];
        for (unsigned i = 0; i < run && column < 79; ++i, ++column) out += block;
      }
    }
    // The colours are reset before the line ends, so that the last background of one row does not
    // carry into the next.
    out += "\x1b[0m\r\n";
  }
  return {out.begin(), out.end()};
}

// Reads the single number that time's %M format wrote. A report that is absent or starts with
// other text gives 0, which is then printed as a peak of 0.0 MB.
long peakKilobytes(const fs::path& report) {
  long kilobytes = 0;
  std::ifstream(report) >> kilobytes;
  return kilobytes;
}

// Adds up the lengths of the files, not the disk blocks they fill. The iterator throws if the
// folder does not exist, so it must be called after the folder has been made.
std::uintmax_t folderBytes(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

// Runs a program from its list of words with capturing switched off. A non-zero status is only
// handed back: the caller decides whether it matters.
int run(const std::vector<std::string>& words) {
  test_support::CommandOptions quiet;
  quiet.capture = false;
  return test_support::runProgram(words, quiet).status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: mirror_bench SCREENBOOK [ANSILOVE] [--packs N] [--jobs N]\n", stderr);
    return 2;
  }
  const std::string screenbook = argv[1];
  std::string ansilove;
  unsigned packCount = 300;
  // hardware_concurrency may return 0 when the count is not known; the max keeps at least one
  // worker.
  unsigned jobs = std::max(1u, std::thread::hardware_concurrency());
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--packs" && i + 1 < argc)
      packCount = static_cast<unsigned>(std::atoi(argv[++i]));
    else if (word == "--jobs" && i + 1 < argc)
      jobs = static_cast<unsigned>(std::atoi(argv[++i]));
    else
      ansilove = word;
  }

  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/screenbook-mirror-bench-XXXXXX";
  if (!mkdtemp(pattern)) return 1;
  const fs::path dir = pattern;
  const fs::path tree = dir / "tree", pieces = dir / "pieces";
  fs::create_directories(pieces);
  // The fixed seed makes each run of the same build with the same pack count draw the same pieces,
  // so that figures can be compared between runs.
  std::mt19937 random(1996);
  std::size_t pieceCount = 0;
  for (unsigned p = 0; p < packCount; ++p) {
    // Packs go round the twelve years 1990 to 2001: packs 0, 12 and 24 land in 1990, pack 13 in
    // 1991.
    const std::string year = std::to_string(1990 + p % 12);
    const std::string name = "pack" + std::to_string(p);
    std::vector<mirror_test::Member> members;
    members.push_back(
        {"FILE_ID.DIZ", mirror_test::bytesOf("pack " + std::to_string(p) + " of the bench\r\n")});
    const auto count = static_cast<unsigned>(5 + random() % 36);
    for (unsigned i = 0; i < count; ++i) {
      const bool tall = random() % 12 == 0;
      // About one piece in twelve is tall, with 100 to 399 rows; the others have 25 to 64.
      const auto rows = static_cast<unsigned>(tall ? 100 + random() % 300 : 25 + random() % 40);
      std::vector<uint8_t> art = ansiArt(rows, random);
      art = mirror_test::withSauce(std::move(art), "piece " + std::to_string(i),
                                   "artist" + std::to_string(random() % 40),
                                   "group" + std::to_string(p % 25), year + "0101");
      // The pack number is part of the name because the pieces of all packs also share one flat
      // folder: piece 3 of pack 7 is P007-03.ANS and cannot overwrite piece 3 of another pack.
      char member[32];
      std::snprintf(member, sizeof member, "P%03u-%02u.ANS", p, i);
      // The same piece as a file of its own, for ansilove.
      test_support::writeBytes(pieces / member, art);
      // The move gives the art away, so the copy for ansilove has to be written before this.
      members.push_back({member, std::move(art)});
      ++pieceCount;
    }
    fs::create_directories(tree / year);
    test_support::writeBytes(tree / year / (name + ".zip"), mirror_test::zip(members));
  }
  const std::uintmax_t treeBytes = folderBytes(tree);
  std::printf("tree: %u packs, %zu pieces, %.1f MB of zips; %u workers\n", packCount, pieceCount,
              static_cast<double>(treeBytes) / 1e6, jobs);

  const fs::path site = dir / "site", report = dir / "peak.txt";
  // time writes the peak resident memory of the command, in kilobytes, to the report. Each run
  // with these words overwrites it, so the first run's figure must be read before the rerun
  // starts.
  const std::vector<std::string> mirror = {
      "/usr/bin/time", "-f",          "%M", "-o",          report.string(), screenbook,
      "mirror",        tree.string(), "-o", site.string(), "--jobs",        std::to_string(jobs)};
  auto start = Clock::now();
  const int status = run(mirror);
  const double first = secondsSince(start);
  const long peak = peakKilobytes(report);
  start = Clock::now();
  run(mirror);
  const double again = secondsSince(start);
  // One pack changed (a piece more): made again alone, with the indexes.
  {
    // Pack 0 falls in 1990 by the year rule above, so this path names a zip that the first run has
    // already seen.
    const fs::path changed = tree / "1990" / "pack0.zip";
    std::vector<mirror_test::Member> members = {
        {"NEW.ANS", mirror_test::withSauce(ansiArt(30, random), "new piece", "newcomer", "group0",
                                           "19900101")}};
    test_support::writeBytes(changed, mirror_test::zip(members));
  }
  start = Clock::now();
  run(mirror);
  const double changedRun = secondsSince(start);
  const std::uintmax_t siteBytes = folderBytes(site);
  const double ours = static_cast<double>(pieceCount) / first;
  std::printf(
      "screenbook mirror: %.2f s, %.0f pieces/s (books, PNGs, thumbnails, pages, "
      "indexes)%s\n",
      first, ours, status == 0 ? "" : " (FAILED)");
  std::printf("unchanged rerun: %.3f s, %.1f %% of the first run (goal under 5 %%)\n", again,
              100 * again / first);
  std::printf("one pack changed: %.3f s, %.1f %% of the first run\n", changedRun,
              100 * changedRun / first);
  // The goal grows with the workers: with 8 of them it is 100 + 50 * 8 = 500 MB.
  std::printf("peak memory: %.1f MB with %u workers (goal under %u MB)\n",
              static_cast<double>(peak) / 1024.0, jobs, 100 + 50 * jobs);
  std::printf("site: %.1f MB for %.1f MB of packs (%.2fx)\n", static_cast<double>(siteBytes) / 1e6,
              static_cast<double>(treeBytes) / 1e6,
              static_cast<double>(siteBytes) / static_cast<double>(treeBytes));

  if (!ansilove.empty()) {
    const fs::path out = dir / "ansilove";
    fs::create_directories(out);
    // One ansilove process is started per piece, at most `jobs` at a time. The cd makes ls give
    // bare names, so that {} can serve both as the input and as the stem of the output, as in
    // P007-03.ANS.png.
    const std::string script = "cd " + pieces.string() + " && ls | xargs -P " +
                               std::to_string(jobs) + " -I{} " + ansilove + " -q {} -o " +
                               out.string() + "/{}.png";
    start = Clock::now();
    run({"/bin/sh", "-c", script});
    const double theirs = secondsSince(start);
    const double rate = static_cast<double>(pieceCount) / theirs;
    // Both rates count the same pieces, so 200 pieces a second against 100 prints 2.00: above 1
    // the mirror is the faster.
    std::printf(
        "xargs -P %u ansilove (PNGs only): %.2f s, %.0f pieces/s; mirror / ansilove = "
        "%.2f (goal 2)\n",
        jobs, theirs, rate, ours / rate);
  } else {
    std::puts("ansilove: not found, no comparison");
  }
  // A straight-line projection from the first run, fixed costs included: 300 packs in 30 s are 0.1
  // s a pack, so 5,500 packs take 550 s, or 9.2 minutes.
  const double perPack = first / packCount;
  std::printf("5,500 packs projected: %.0f s (%.1f min) at %.3f s a pack\n", perPack * 5500,
              perPack * 5500 / 60, perPack);
  // With an error code remove_all does not throw on a file it cannot delete, so a failed clean-up
  // does not spoil a finished bench.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}
