// Figures of the terminal front-end on the demo book (printed, never judged here):
//   - bytes the encoder writes for a one-row scroll, a page change and a full repaint of the
//     same frame;
//   - bytes on the wire per row while Down is held in `screenbook view`;
//   - rows one tap of Down and a held Down move in a terminal without key releases;
//   - time from a key's bytes reaching the terminal to the last byte of the frame it causes;
//   - CPU time of `screenbook view` while nobody touches anything for 10 seconds;
//   - bytes a one-row scroll writes in `screenbook view` against `less -R` in the same
//     terminal, on plain text and on colour art.
// SCREENBOOK_BENCH_LESS set: only the last figures. SCREENBOOK_BENCH_STEPS set: each scroll's
// bytes against less on standard error. SCREENBOOK_BENCH_DUMP set: the encoder's bytes of
// each scroll of the demo book on standard error.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "machine/terminal/colours.h"
#include "machine/terminal/screen_encoder.h"
#include "tests/terminal/vterm_session.h"

namespace {

using machine::terminal::ColourDepth;
using machine::terminal::ColourSettings;
using machine::terminal::ScreenEncoder;

constexpr int kRowBytes = 160;
// The offset of the cell at 0-based `row` and `column` in a frame of 160-byte rows.
std::size_t cellByte(int row, int column) {
  return static_cast<std::size_t>(row * kRowBytes + column * 2);
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int entryRow(const std::vector<uint8_t>& book, int page) {
  const uint8_t* entry = book.data() + 12003 + (page - 1) * 5;
  return entry[0] | entry[1] << 8;
}

// Rows `first`.. of page `page` with the pointer drawn where the driver puts it.
std::vector<uint8_t> window(const std::vector<uint8_t>& book, int page, int first, int column,
                            int row) {
  std::vector<uint8_t> frame(25 * kRowBytes);
  const std::size_t start =
      12228 + static_cast<std::size_t>(entryRow(book, page) + first) * kRowBytes;
  std::copy_n(book.begin() + static_cast<long>(start), frame.size(), frame.begin());
  uint8_t& attribute = frame[cellByte(row, column) + 1];
  attribute = static_cast<uint8_t>((attribute & 0x77) ^ 0x77);
  return frame;
}

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double cpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string field;
  double ticks = 0;
  for (int i = 1; i <= 15 && stat >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);  // utime, stime
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void encoderFigures(const std::vector<uint8_t>& book, ColourSettings colours, const char* name,
                    bool repeat = false) {
  const int menuRows = entryRow(book, 2) - entryRow(book, 1);
  ScreenEncoder encoder(colours);
  encoder.setRepeat(repeat);
  std::size_t scrollTotal = 0;
  std::size_t scrollWorst = 0;
  std::size_t fullTotal = 0;
  const int steps = menuRows - 25;
  encoder.encode(window(book, 1, 0, 40, 12).data(), 25);
  for (int top = 1; top <= steps; ++top) {
    const std::vector<uint8_t> frame = window(book, 1, top, 40, 12);
    const std::size_t bytes = encoder.encode(frame.data(), 25).size();
    scrollTotal += bytes;
    scrollWorst = std::max(scrollWorst, bytes);
    ScreenEncoder fresh(colours);
    fresh.setRepeat(repeat);
    fullTotal += fresh.encode(frame.data(), 25).size();
    if (std::getenv("SCREENBOOK_BENCH_DUMP") != nullptr) {
      // Every scroll's bytes on standard error, one a line, for a closer look.
      ScreenEncoder again(colours);
      again.setRepeat(repeat);
      again.encode(window(book, 1, top - 1, 40, 12).data(), 25);
      const std::string shown = again.encode(frame.data(), 25) + "\n";
      std::fwrite(shown.data(), 1, shown.size(), stderr);
    }
  }
  const std::vector<uint8_t> second = window(book, 2, 0, 6, 16);
  const std::size_t pageChange = encoder.encode(second.data(), 25).size();
  ScreenEncoder fresh(colours);
  fresh.setRepeat(repeat);
  const std::size_t pageFull = fresh.encode(second.data(), 25).size();
  std::printf(
      "%-10s one-row scroll, page 1 top to bottom (%d steps): mean %.1f, worst %zu bytes;"
      " full repaint of the same frames: mean %zu bytes\n",
      name, steps, static_cast<double>(scrollTotal) / steps, scrollWorst,
      fullTotal / static_cast<std::size_t>(steps));
  std::printf(
      "%-10s page change (page 1 at its end to page 2): %zu bytes; full repaint: %zu bytes\n", name,
      pageChange, pageFull);
}

// The top row of page 1 on the session's screen (by its printable characters), or 0.
int topRow(const std::vector<uint8_t>& book, const terminal_test::VtermSession& session) {
  for (int top = 1; top < 120; ++top) {
    const std::vector<uint8_t> frame = window(book, 1, top, 40, 12);
    bool same = true;
    for (int r = 0; r < 25 && same; ++r) {
      for (int c = 0; c < 80 && same; ++c) {
        const uint8_t code = frame[cellByte(r, c)];
        const char32_t shown = session.cell(r, c).character;
        if (code > 0x20 && code < 0x7F && shown != code) same = false;
      }
    }
    if (same) return top;
  }
  return 0;
}

// A terminal without releases: rows moved by one tap of Down, and by Down held for a second
// (the terminal's auto-repeat after 500 ms, every 33 ms).
void legacyKeyFigures(const std::vector<uint8_t>& book, const std::filesystem::path& demo) {
  terminal_test::SessionOptions options;
  options.arguments = {SCREENBOOK_BINARY, "view", demo.string()};
  terminal_test::VtermSession session(options);
  session.settle(300);
  session.type("\x1b[B");
  session.settle(700);
  const int tap = topRow(book, session);
  session.type("\x1b[B");
  session.pump(500);
  for (int i = 0; i < 15; ++i) {
    session.type("\x1b[B");
    session.pump(33);
  }
  const int atRelease = topRow(book, session);
  session.settle(300);
  const int held = topRow(book, session) - tap;
  std::printf(
      "no releases: one tap of Down moves %d rows; Down held 1 s (repeat every 33 ms) %d rows,"
      " %d of them after the last repeat\n",
      tap, held, topRow(book, session) - atRelease);
  session.type("\x1b");
  session.waitExit(3000);
}

}  // namespace

// Mean bytes written for each of `steps` one-row scrolls (`key` each) of the program
// `arguments` in an 80x25 libvterm terminal, after its first screen.
double scrollBytes(std::vector<std::string> arguments, const std::string& key, int steps) {
  terminal_test::SessionOptions options;
  options.arguments = std::move(arguments);
  terminal_test::VtermSession session(options);
  session.settle(500);
  session.takeNewOutput();
  std::size_t total = 0;
  for (int step = 0; step < steps; ++step) {
    session.type(key);
    session.settle(200);
    const std::string got = session.takeNewOutput();
    if (std::getenv("SCREENBOOK_BENCH_STEPS") != nullptr) {
      std::fprintf(stderr, "step %d: %zu bytes\n", step, got.size());
      // The bytes themselves, ESC, CR, LF and BS spelled out.
      std::string shown;
      for (const char ch : got) {
        switch (ch) {
          case '\x1b':
            shown += "\\e";
            break;
          case '\r':
            shown += "\\r";
            break;
          case '\n':
            shown += "\\n";
            break;
          case '\b':
            shown += "\\b";
            break;
          default:
            shown += ch;
        }
      }
      std::fprintf(stderr, "%s\n", shown.c_str());
    }
    total += got.size();
  }
  session.type("q");
  session.type("\x1b");
  session.waitExit(3000);
  return static_cast<double>(total) / steps;
}

// Plain text and colour art, each viewed by `screenbook view` and by `less -R`.
void againstLess(const std::filesystem::path& folder) {
  if (std::system("command -v less > /dev/null 2>&1") != 0) {
    std::printf("\nless not found: no comparison with it\n");
    return;
  }
  const std::filesystem::path text = folder / "plain.txt";
  const std::filesystem::path art = folder / "art.ans";
  {
    std::ofstream out(text);
    const char* words[] = {"the", "screen",  "book", "reads",    "of",    "rows",
                           "and", "colours", "a",    "terminal", "shows", "text"};
    for (int line = 0; line < 300; ++line) {
      std::string row;
      for (int word = 0; row.size() < static_cast<std::size_t>(30 + line % 35); ++word) {
        row += words[(line * 7 + word * 5) % 12];
        row += ' ';
      }
      out << row << "\n";
    }
    std::ofstream ansi(art);
    for (int line = 0; line < 300; ++line) {
      for (int block = 0; block < 9; ++block) {
        ansi << "\x1b[" << 30 + (line + block) % 8 << ";" << 40 + (line * 3 + block) % 8 << "m"
             << std::string(8, block % 2 ? '#' : '=');
      }
      ansi << "\x1b[0m\r\n";
    }
  }
  const int steps = 20;
  for (const auto& [name, file] : {std::pair{"plain text", text}, std::pair{"colour art", art}}) {
    // SCREENBOOK_BENCH_VIEWER: another build's screenbook, for a figure before a change.
    const char* other = std::getenv("SCREENBOOK_BENCH_VIEWER");
    const double ours = scrollBytes(
        {other != nullptr ? other : SCREENBOOK_BINARY, "view", file.string()}, "\x1b[B", steps);
    const double less = scrollBytes({"/usr/bin/less", "-R", file.string()}, "j", steps);
    std::printf(
        "%-10s one-row scroll, %d taps: screenbook view %.1f bytes, less -R %.1f bytes "
        "(%.2fx less)\n",
        name, steps, ours, less, less > 0 ? ours / less : 0.0);
  }
}

int main() {
  const std::filesystem::path demo = std::filesystem::path(SCREENBOOK_BUILD_DIR) / "DEMO.EXE";
  const std::vector<uint8_t> book = readFile(demo);
  if (book.size() < 12228) {
    std::fprintf(stderr, "terminal_bench: cannot read %s\n", demo.c_str());
    return 1;
  }
  if (std::getenv("SCREENBOOK_BENCH_LESS") != nullptr) {
    // Only the figures against less -R, for a quick look at a change.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("screenbook-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    againstLess(folder);
    std::filesystem::remove_all(folder);
    return 0;
  }
  std::printf("Encoder, demo book (pointer at its home cell):\n");
  encoderFigures(book, {ColourDepth::kAnsi16, false}, "16 colours");
  encoderFigures(book, {ColourDepth::kTrueColour, false}, "24-bit");
  std::printf("The same where the terminal repeats a glyph (REP):\n");
  encoderFigures(book, {ColourDepth::kAnsi16, false}, "16 colours", true);
  encoderFigures(book, {ColourDepth::kTrueColour, false}, "24-bit", true);
  if (std::getenv("SCREENBOOK_BENCH_DUMP") != nullptr) return 0;

  // On the wire: Down held with real releases, bytes per row moved.
  {
    terminal_test::SessionOptions options;
    options.arguments = {SCREENBOOK_BINARY, "view", demo.string()};
    options.kitty = true;
    terminal_test::VtermSession session(options);
    session.settle(300);
    const std::size_t startup = session.takeNewOutput().size();
    session.type("\x1b[1;1B");
    session.pump(1000);
    session.type("\x1b[1;1:3B");
    session.settle(300);
    const std::size_t held = session.takeNewOutput().size();
    const int moved = topRow(book, session);
    std::printf(
        "\nscreenbook view, 16 colours, kitty keys: start-up %zu bytes;"
        " Down held 1 s: %d rows in %zu bytes (%zu bytes a row)\n",
        startup, moved, held, moved > 0 ? held / static_cast<std::size_t>(moved) : 0);

    // Key to frame: End and Home in turn, each from its bytes to the last byte of its frame.
    std::vector<double> latencies;
    for (int i = 0; i < 10; ++i) {
      const bool end = i % 2 == 0;
      session.takeNewOutput();
      const double sent = nowMs();
      session.type(end ? "\x1b[1;1F" : "\x1b[1;1H");
      double last = sent;
      std::size_t seen = session.output().size();
      const double until = sent + 1000;
      while (nowMs() < until) {
        session.pump(1);
        if (session.output().size() != seen) {
          seen = session.output().size();
          last = nowMs();
        }
        if (last > sent && nowMs() - last > 100) break;
      }
      latencies.push_back(last - sent);
      session.type(end ? "\x1b[1;1:3F" : "\x1b[1;1:3H");
      session.settle(150);
    }
    std::sort(latencies.begin(), latencies.end());
    std::printf(
        "key to the frame's last byte (End/Home, 10 presses): median %.1f ms, worst %.1f ms\n",
        latencies[latencies.size() / 2], latencies.back());

    // Idle: nobody touches anything.
    session.settle(300);
    session.takeNewOutput();
    const double before = cpuSeconds(session.pid());
    const double start = nowMs();
    session.pump(10000);
    const double cpu = cpuSeconds(session.pid()) - before;
    const double wall = (nowMs() - start) / 1000.0;
    std::printf("idle for %.1f s: %.3f s of CPU, %.2f%% of a core; %zu bytes written\n", wall, cpu,
                100.0 * cpu / wall, session.takeNewOutput().size());
    session.type("\x1b[27u\x1b[27;1:3u");
    session.waitExit(3000);
  }
  legacyKeyFigures(book, demo);
  {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("screenbook-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf("\nAgainst less -R in the same 80x25 terminal (libvterm):\n");
    againstLess(folder);
    std::filesystem::remove_all(folder);
  }
  // Idle again in a terminal without the kitty protocol, the pointer resting mid-screen.
  {
    terminal_test::SessionOptions options;
    options.arguments = {SCREENBOOK_BINARY, "view", demo.string()};
    terminal_test::VtermSession session(options);
    session.settle(300);
    session.type("\x1b[<35;30;10M");
    session.settle(300);
    session.takeNewOutput();
    const double before = cpuSeconds(session.pid());
    const double start = nowMs();
    session.pump(10000);
    const double cpu = cpuSeconds(session.pid()) - before;
    const double wall = (nowMs() - start) / 1000.0;
    std::printf(
        "idle for %.1f s, legacy keys: %.3f s of CPU, %.2f%% of a core; %zu bytes written\n", wall,
        cpu, 100.0 * cpu / wall, session.takeNewOutput().size());
    session.type("\x1b");
    session.waitExit(3000);
  }
  return 0;
}
