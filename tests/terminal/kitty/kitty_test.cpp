// screenbook view in a real kitty, under an X server of its own: keys pressed and let go by
// xdotool as a person would (kitty reports the releases with its keyboard protocol), the
// screen read back with kitty's remote control.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/dos/dosbox.h"
#include "textmode/cp437.h"

namespace {

using namespace std::chrono_literals;
using dos_test::Process;
using dos_test::VirtualDisplay;

constexpr int kRowBytes = 160;

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path demoBook() {
  return std::filesystem::path(SCREENBOOK_BUILD_DIR) / "DEMO.EXE";
}

int entryRow(const std::vector<uint8_t>& book, int page) {
  const uint8_t* entry = book.data() + 12003 + (page - 1) * 5;
  return entry[0] | entry[1] << 8;
}

int pageRows(const std::vector<uint8_t>& book, int page) {
  return entryRow(book, page + 1) - entryRow(book, page);
}

// Row `row` (0-based) of page `page` as the terminal's text, trailing blanks dropped.
std::string rowText(const std::vector<uint8_t>& book, int page, int row) {
  std::string text;
  const std::size_t at = 12228 + static_cast<std::size_t>(entryRow(book, page) + row) * kRowBytes;
  for (int column = 0; column < 80; ++column) {
    const uint8_t code = book[at + static_cast<std::size_t>(column) * 2];
    textmode::appendUtf8(text, code == 0 || code == 0xFF ? U' ' : textmode::cp437ToUnicode(code));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    line.erase(line.find_last_not_of(' ') + 1);
    out.push_back(line);
  }
  return out;
}

class Kitty {
 public:
  Kitty() {
    socket_ = std::filesystem::temp_directory_path() /
              ("screenbook-kitty-" + std::to_string(getpid()) + ".sock");
    std::filesystem::remove(socket_);
    const std::string command = std::string(SCREENBOOK_BINARY) + " view " + demoBook().string() +
                                "; echo status=$?; exec sleep 600";
    setenv("DISPLAY", display_.name().c_str(), 1);
    kitty_.emplace(std::vector<std::string>{"kitty",
                                            "--config",
                                            "NONE",
                                            "-o",
                                            "allow_remote_control=yes",
                                            "-o",
                                            "remember_window_size=no",
                                            "-o",
                                            "initial_window_width=80c",
                                            "-o",
                                            "initial_window_height=25c",
                                            "-o",
                                            "window_padding_width=0",
                                            "-o",
                                            "placement_strategy=top-left",
                                            "--listen-on",
                                            "unix:" + socket_.string(),
                                            "sh",
                                            "-c",
                                            command});
  }
  ~Kitty() {
    kitty_.reset();
    std::filesystem::remove(socket_);
  }

  std::vector<std::string> screen() {
    std::string text;
    dos_test::run({"kitty", "@", "--to", "unix:" + socket_.string(), "get-text"}, &text,
                  display_.name());
    return lines(text);
  }
  // Keys and buttons through the X server's test extension, as from a real keyboard (so
  // that the server's auto-repeat runs while a key is held), into kitty, which has the
  // pointer and so the focus.
  void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "xdotool");
    dos_test::run(arguments, nullptr, display_.name());
  }
  void pointerTo(int x, int y) {
    if (window_.empty()) {
      std::string found;
      dos_test::run({"xdotool", "search", "--sync", "--class", "kitty"}, &found, display_.name());
      window_ = found.substr(0, found.find('\n'));
    }
    xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
  }
  // The top row of page `page` that kitty shows, or -1.
  int topShown(const std::vector<uint8_t>& book, int page = 1) {
    const std::vector<std::string> shown = screen();
    if (shown.size() < 25) return -1;
    for (int top = 0; top <= pageRows(book, page) - 25; ++top) {
      bool all = true;
      for (int row = 0; row < 25 && all; ++row) {
        all = shown[static_cast<std::size_t>(row)] == rowText(book, page, top + row);
      }
      if (all) return top;
    }
    return -1;
  }
  // Each look at the screen starts kitty's remote control client, which takes a while on a
  // loaded machine: the waits are generous, and end as soon as `done`.
  bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 20000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(50ms);
    }
    return done();
  }
  // The top row of page 1 shown once the screen has stopped moving (the same at two looks
  // 500 ms apart), or the last one seen after 20 s.
  int restingTop(const std::vector<uint8_t>& book) {
    const auto end = std::chrono::steady_clock::now() + 20s;
    int shown = topShown(book);
    for (;;) {
      std::this_thread::sleep_for(500ms);
      const int now = topShown(book);
      if ((now == shown && now >= 0) || std::chrono::steady_clock::now() > end) return now;
      shown = now;
    }
  }
  // The window's size in pixels, for a cell's position.
  std::pair<int, int> windowSize() {
    std::string text;
    dos_test::run({"xdotool", "getwindowgeometry", window_}, &text, display_.name());
    const std::size_t at = text.find("Geometry: ");
    if (at == std::string::npos) return {0, 0};
    int width = 0;
    int height = 0;
    std::sscanf(text.c_str() + at, "Geometry: %dx%d", &width, &height);
    return {width, height};
  }

 private:
  VirtualDisplay display_;
  std::filesystem::path socket_;
  std::optional<Process> kitty_;
  std::string window_;
};

TEST(Kitty, TapHoldReleaseAndEscBack) {
  const std::vector<uint8_t> book = readFile(demoBook());
  ASSERT_FALSE(book.empty());
  Kitty kitty;
  ASSERT_TRUE(kitty.waitFor([&] { return kitty.topShown(book) == 0; }, 20000ms))
      << "page 1 in kitty";
  kitty.pointerTo(40 * 8, 12 * 16);

  // A tap moves one row, a second tap one more.
  for (int tap = 1; tap <= 2; ++tap) {
    kitty.xdotool({"key", "Down"});
    EXPECT_TRUE(kitty.waitFor([&] { return kitty.topShown(book) == tap; }))
        << "tap " << tap << " shows row " << kitty.topShown(book);
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(kitty.topShown(book), tap) << "tap " << tap << ": nothing more";
  }

  // Three taps at once (as a quick finger on a busy machine: kitty reports them together):
  // a row each, and no more.
  kitty.xdotool({"key", "--delay", "0", "Down", "Down", "Down"});
  EXPECT_TRUE(kitty.waitFor([&] { return kitty.topShown(book) == 5; }))
      << "three taps at once show row " << kitty.topShown(book);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(kitty.topShown(book), 5) << "three taps at once: nothing more";

  // Taps of two keys at once: each seen, in turn.
  kitty.xdotool({"key", "--delay", "0", "Down", "Next"});
  EXPECT_TRUE(kitty.waitFor([&] { return kitty.topShown(book) == 7; }))
      << "Down and PgDn at once show row " << kitty.topShown(book);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(kitty.topShown(book), 7) << "Down and PgDn at once: nothing more";

  // Held for a second: it scrolls; let go, it stops: some 33 rows at the viewer's pace, well
  // before the end of the page (row 119), where a key that stayed down would take it.
  const int end = pageRows(book, 1) - 25;
  kitty.xdotool({"keydown", "Down"});
  std::this_thread::sleep_for(1000ms);
  kitty.xdotool({"keyup", "Down"});
  const int stopped = kitty.restingTop(book);
  EXPECT_GE(stopped, 7 + 10) << "a held key scrolls";
  EXPECT_LT(stopped, end) << "and stops when let go";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(kitty.topShown(book), stopped) << "and stays";

  // End, the link to page 2 on row 136 (columns 4 to 11), then Esc back to page 1 there.
  kitty.xdotool({"key", "End"});
  ASSERT_TRUE(kitty.waitFor([&] { return kitty.topShown(book) == end; })) << "End";
  const auto [width, height] = kitty.windowSize();
  ASSERT_GT(width, 0);
  const int linkRow = 136 - 1 - end;
  kitty.pointerTo(width * 7 / 160, height * (2 * linkRow + 1) / 50);
  std::this_thread::sleep_for(200ms);
  kitty.xdotool({"click", "1"});
  ASSERT_TRUE(kitty.waitFor([&] { return kitty.topShown(book, 2) == 0; })) << "page 2";
  kitty.xdotool({"key", "Escape"});
  EXPECT_TRUE(kitty.waitFor([&] { return kitty.topShown(book) == end; })) << "page 1 again";
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(kitty.topShown(book), end) << "Esc on page 2 returns, and the book goes on";

  // Esc on page 1 leaves, with status 0. The end gives the terminal back and the shell runs
  // on, which a loaded machine may take as long as the start: the same time is allowed.
  kitty.xdotool({"key", "Escape"});
  EXPECT_TRUE(kitty.waitFor(
      [&] {
        for (const std::string& line : kitty.screen()) {
          if (line == "status=0") return true;
        }
        return false;
      },
      20000ms))
      << "the shell's status line";
}

}  // namespace
