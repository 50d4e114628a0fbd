// screenbook mirror ARCHIVE|FOLDER... -o SITE: a static web site of a tree of art packs.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "site/mirror.h"

namespace cli {

namespace {

// From two minutes on, the fraction is cut off, not rounded: 150.7 gives "2 min 30 s", while 90
// gives "90.0 s".
std::string duration(double seconds) {
  char text[32];
  if (seconds < 120)
    std::snprintf(text, sizeof text, "%.1f s", seconds);
  else
    std::snprintf(text, sizeof text, "%d min %02d s", static_cast<int>(seconds) / 60,
                  static_cast<int>(seconds) % 60);
  return text;
}

}  // namespace

// Checks the whole command line before any work starts. Packs counted as failed in the summary
// leave the exit status at 0; an exception makes it 1.
int mirrorCommand(const CommandLine& line) {
  site::MirrorOptions options;
  for (const auto& word : line.words()) options.inputs.emplace_back(word);
  const auto output = line.value("--output");
  if (const auto jobs = line.value("--jobs")) {
    unsigned count = 0;
    const auto [end, error] = std::from_chars(jobs->data(), jobs->data() + jobs->size(), count);
    // from_chars stops at the first character that is no digit, so comparing `end` is what refuses
    // "8x". Zero and counts above 1024 are refused too.
    if (error != std::errc() || end != jobs->data() + jobs->size() || count == 0 || count > 1024)
      return usageError("--jobs wants a number of workers from 1, not '" + *jobs + "'");
    options.jobs = count;
  }
  if (options.inputs.empty()) return usageError("no ARCHIVE or FOLDER given");
  if (!output) return usageError("no site folder given (-o SITE)");
  if (output->empty()) return usageError("-o wants a folder");
  options.site = *output;

  // A progress line on a terminal; nothing but the summary otherwise.
  const bool terminal = ::isatty(STDERR_FILENO) != 0;
  // Remembers that a progress line is on the screen, so that the code after the run clears or ends
  // it only if there is one.
  bool drew = false;
  const auto progress = [&](const site::MirrorProgress& p) {
    if (!terminal) return;
    const double rate = p.seconds > 0 ? static_cast<double>(p.pieces) / p.seconds : 0;
    // Scales the time spent by the bytes left over the bytes done: 30 s for 100 of 400 bytes
    // leaves 30 * 300 / 100 = 90 s. It stays 0 until some bytes are done, which avoids a division
    // by zero.
    const double left = p.bytesDone > 0 && p.bytes > p.bytesDone
                            ? p.seconds * static_cast<double>(p.bytes - p.bytesDone) /
                                  static_cast<double>(p.bytesDone)
                            : 0;
    // Returns to the first column and erases the line, with no line end, so each call redraws in
    // place.
    std::fprintf(stderr,
                 "\r\x1b[Kscreenbook mirror: %zu of %zu packs, %zu pieces, %.0f pieces/s, %s left",
                 p.packsDone, p.packs, p.pieces, rate, duration(left).c_str());
    drew = true;
  };
  try {
    const site::MirrorSummary summary = site::mirror(options, progress);
    if (drew) std::fputs("\r\x1b[K", stderr);
    char text[512];
    std::snprintf(text, sizeof text,
                  "%zu packs: %zu made, %zu unchanged, %zu failed, %zu skipped; %zu pieces drawn, "
                  "%zu refused; %s%s (log: %s)",
                  summary.packs, summary.made, summary.unchanged, summary.failed, summary.skipped,
                  summary.pieces, summary.refused, duration(summary.seconds).c_str(),
                  summary.indexesWritten ? ", indexes written" : "",
                  (options.site / "mirror-log.jsonl").c_str());
    say(text);
  } catch (const std::exception& failure) {
    // The progress line is kept on a failure, showing how far the run came; the line end puts the
    // message below it.
    if (drew) std::fputs("\n", stderr);
    say(failure.what());
    return 1;
  }
  return 0;
}

}  // namespace cli
