// A user's shell session in tmux: `screenbook view` takes the window, Esc gives it back, and
// the shell goes on under the banner with the viewer's exit status (0 for a normal end).
// tmux sends no key releases: a tap must move one row, a held key scroll and stop.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "author/book.h"
#include "textmode/cp437.h"

namespace {

std::string run(const std::string& command) {
  std::string output;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return output;
  std::array<char, 4096> buffer{};
  std::size_t got = 0;
  while ((got = fread(buffer.data(), 1, buffer.size(), pipe.get())) > 0)
    output.append(buffer.data(), got);
  return output;
}

class Tmux {
 public:
  Tmux() : tmux_("tmux -L screenbook-test-" + std::to_string(getpid()) + " -f /dev/null ") {
    // An interactive shell, so that it does job control (Ctrl-Z, bg, fg).
    run(tmux_ +
        "new-session -d -x 80 -y 25 -s user \"env -i PATH=/usr/bin:/bin TERM=xterm-256color "
        "HOME=/tmp PS1='$ ' bash --norc --noprofile -i\" 2>&1");
  }
  ~Tmux() { run(tmux_ + "kill-server 2>&1"); }
  void keys(const std::string& keys) { run(tmux_ + "send-keys -t user " + keys + " 2>&1"); }
  void resize(int columns, int rows) {
    run(tmux_ + "resize-window -t user -x " + std::to_string(columns) + " -y " +
        std::to_string(rows) + " 2>&1");
  }
  std::string screen() { return run(tmux_ + "capture-pane -p -t user 2>&1"); }
  // The pane's lines, without the line ends.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(screen());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // Runs a shell command line with `TMUX` standing for this server's tmux command.
  void shell(const std::string& script) {
    std::string line = script;
    for (std::size_t at; (at = line.find("TMUX")) != std::string::npos;) {
      line.replace(at, 4, tmux_);
    }
    run(line);
  }
  // The pane's lines once they differ from `before` and have stopped changing (the same at
  // two looks 400 ms apart), or the last seen after 20 s: how a loaded machine's slow redraw
  // is waited for.
  std::vector<std::string> restingAfter(const std::vector<std::string>& before) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<std::string> shown = lines();
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      std::vector<std::string> now = lines();
      if ((now == shown && now != before) || std::chrono::steady_clock::now() > end) return now;
      shown = std::move(now);
    }
  }
  // Within 20 s, as long as a start or an end may take on a loaded machine.
  bool waitFor(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      if (screen().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return screen().find(text) != std::string::npos;
  }

 private:
  std::string tmux_;
};

TEST(TmuxSession, EndsWithTheBannerAndAWorkingShell) {
  ASSERT_NE(run("command -v tmux"), "") << "tmux is needed for this check";
  Tmux tmux;
  ASSERT_TRUE(tmux.waitFor("$")) << tmux.screen();
  tmux.keys(std::string("'clear; ") + SCREENBOOK_BINARY + " view' Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << "the demo book's first window:\n" << tmux.screen();
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.waitFor("self-displaying text screens")) << tmux.screen();
  tmux.keys("'echo status=$? shell=$((6*7))' Enter");
  ASSERT_TRUE(tmux.waitFor("status=0 shell=42")) << tmux.screen();
  const std::string screen = tmux.screen();
  const std::size_t banner = screen.find(
      "screenbook 1.0 - self-displaying text screens\n"
      "this compiler/viewer was coded by tamsel ( "
      "tamsel@example.org )\n$ echo status");
  EXPECT_NE(banner, std::string::npos) << "banner, then the prompt:\n" << screen;
  EXPECT_EQ(screen.find("To read on"), std::string::npos) << "nothing of the viewer is left:\n"
                                                          << screen;
}

// The number of rows the view moved down from `before` to `after` (0 to 24), or -1.
int rowsMoved(const std::vector<std::string>& before, const std::vector<std::string>& after) {
  if (before.size() < 25 || after.size() < 25) return -1;
  for (std::size_t shift = 0; shift < 25; ++shift) {
    bool same = true;
    for (std::size_t row = 0; row + shift < 25 && same; ++row)
      same = after[row] == before[row + shift];
    if (same) return static_cast<int>(shift);
  }
  return -1;
}

TEST(TmuxSession, TapsMoveOneRowAndAHeldKeyScrolls) {
  ASSERT_NE(run("command -v tmux"), "") << "tmux is needed for this check";
  Tmux tmux;
  ASSERT_TRUE(tmux.waitFor("$")) << tmux.screen();
  tmux.keys(std::string("'clear; ") + SCREENBOOK_BINARY + " view' Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << tmux.screen();
  const auto settled = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return tmux.lines();
  };
  std::vector<std::string> before = settled();
  for (int tap = 1; tap <= 2; ++tap) {
    tmux.keys("Down");
    const std::vector<std::string> after = tmux.restingAfter(before);
    EXPECT_EQ(rowsMoved(before, after), 1) << "tap " << tap << ":\n" << tmux.screen();
    before = after;
  }
  // Held: the first press, then the auto-repeat after half a second, every 33 ms.
  tmux.shell(
      "TMUX send-keys -t user Down; sleep 0.5; for i in $(seq 20); do "
      "TMUX send-keys -t user Down; sleep 0.033; done");
  const std::vector<std::string> held = tmux.restingAfter(before);
  const int moved = rowsMoved(before, held);
  EXPECT_TRUE(moved < 0 || moved > 8) << "a held key scrolls on: " << moved << " rows";
  EXPECT_EQ(rowsMoved(held, settled()), 0) << "and stops when the repeat stops";
  // Stopped short of the page's end, where a key that stayed down would have gone.
  tmux.keys("End");
  EXPECT_NE(rowsMoved(held, tmux.restingAfter(held)), 0) << "End still moves on";
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.waitFor("self-displaying text screens")) << tmux.screen();
  tmux.keys("'echo status=$?' Enter");
  EXPECT_TRUE(tmux.waitFor("status=0")) << tmux.screen();
}

TEST(TmuxSession, EscOnPageTwoGoesBackToTheMenu) {
  ASSERT_NE(run("command -v tmux"), "") << "tmux is needed for this check";
  Tmux tmux;
  ASSERT_TRUE(tmux.waitFor("$")) << tmux.screen();
  tmux.keys(std::string("'clear; ") + SCREENBOOK_BINARY + " view' Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << tmux.screen();
  tmux.keys("End");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<std::string> menuEnd = tmux.lines();
  // The link on the menu's row 136, columns 4 to 11: on screen row 17 once at the end. The
  // mouse reports as the terminal would send them (tmux passes them through literally).
  tmux.shell(
      "TMUX send-keys -t user -l \"$(printf '\\033[<35;4;17M')\"; sleep 0.1; "
      "TMUX send-keys -t user -l \"$(printf '\\033[<0;4;17M\\033[<0;4;17m')\"");
  ASSERT_TRUE(tmux.waitFor("Text-mode art, and a screenbook of your own")) << "page 2:\n"
                                                                           << tmux.screen();
  tmux.keys("Escape");
  const auto backAtTheEnd = [&] { return tmux.lines() == menuEnd; };
  bool back = false;
  for (int i = 0; i < 100 && !back; ++i) {
    back = backAtTheEnd();
    if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(back) << "page 1 again, where it was left:\n" << tmux.screen();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_TRUE(backAtTheEnd()) << "and the book goes on:\n" << tmux.screen();
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.waitFor("self-displaying text screens")) << tmux.screen();
  tmux.keys("'echo status=$?' Enter");
  EXPECT_TRUE(tmux.waitFor("status=0")) << tmux.screen();
}

// The process's state letter and its CPU time in clock ticks, from /proc.
std::pair<char, long> processState(const std::string& pid) {
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return {'?', 0};
  std::istringstream fields(text.substr(close + 2));
  std::vector<std::string> field;
  for (std::string word; fields >> word;) field.push_back(word);
  if (field.size() < 13) return {'?', 0};
  return {field[0][0], std::stol(field[11]) + std::stol(field[12])};  // utime + stime
}

TEST(TmuxSession, StartedInTheBackgroundWithTtouIgnoredWaitsStopped) {
  ASSERT_NE(run("command -v tmux"), "") << "tmux is needed for this check";
  Tmux tmux;
  ASSERT_TRUE(tmux.waitFor("$")) << tmux.screen();
  tmux.keys(std::string("'clear; trap \"\" TTOU; ") + SCREENBOOK_BINARY +
            " view & echo pid=$!' Enter");
  ASSERT_TRUE(tmux.waitFor("pid=")) << tmux.screen();
  const std::string screen = tmux.screen();
  const std::size_t at = screen.find("pid=");
  const std::string pid = screen.substr(at + 4, screen.find('\n', at) - at - 4);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const auto [state, ticks] = processState(pid);
  EXPECT_EQ(state, 'T') << "stopped while in the background";
  EXPECT_LT(ticks, 20) << "no busy wait: " << ticks << " ticks of CPU in a second";
  EXPECT_EQ(tmux.screen().find("To read on"), std::string::npos) << tmux.screen();
  tmux.keys("fg Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << "in the foreground:\n" << tmux.screen();
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.waitFor("self-displaying text screens")) << tmux.screen();
}

TEST(TmuxSession, SuspendedAndStartedInTheBackground) {
  ASSERT_NE(run("command -v tmux"), "") << "tmux is needed for this check";
  Tmux tmux;
  ASSERT_TRUE(tmux.waitFor("$")) << tmux.screen();
  // Started with &, it waits stopped instead of drawing over the shell.
  tmux.keys(std::string("'clear; ") + SCREENBOOK_BINARY + " view &' Enter");
  tmux.keys("'echo re\"\"ady' Enter");
  ASSERT_TRUE(tmux.waitFor("\nready")) << tmux.screen();
  EXPECT_EQ(tmux.screen().find("To read on"), std::string::npos) << tmux.screen();
  tmux.keys("fg Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << "in the foreground:\n" << tmux.screen();
  // Ctrl-Z gives the shell back; fg draws the view anew.
  tmux.keys("C-z");
  ASSERT_TRUE(tmux.waitFor("Stopped")) << tmux.screen();
  EXPECT_EQ(tmux.screen().find("To read on"), std::string::npos) << tmux.screen();
  tmux.keys("fg Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << "resumed:\n" << tmux.screen();
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.waitFor("self-displaying text screens")) << tmux.screen();
  tmux.keys("'echo status=$?' Enter");
  EXPECT_TRUE(tmux.waitFor("status=0")) << tmux.screen();
}

// Smaller windows: 80x24 shows the screen's first 24 rows and follows the viewer to its last
// when a key scrolls down (the new row in view); 60x20 is too narrow and says what it needs.
TEST(TmuxSession, SmallerWindows) {
  ASSERT_NE(run("command -v tmux"), "") << "tmux is needed for this check";
  Tmux tmux;
  ASSERT_TRUE(tmux.waitFor("$")) << tmux.screen();
  tmux.keys(std::string("'clear; ") + SCREENBOOK_BINARY + " view' Enter");
  ASSERT_TRUE(tmux.waitFor("To read on")) << tmux.screen();
  const auto settled = [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    return tmux.lines();
  };
  const std::vector<std::string> full = settled();
  ASSERT_EQ(full.size(), 25u) << tmux.screen();
  tmux.resize(80, 24);
  std::vector<std::string> shown = settled();
  ASSERT_EQ(shown.size(), 24u) << tmux.screen();
  for (std::size_t row = 0; row < 24; ++row) {
    EXPECT_EQ(shown[row], full[row]) << "80x24, row " << row << ":\n" << tmux.screen();
  }
  // Down scrolls the window a row: the view shows its rows 2-25, page rows 3-26.
  tmux.keys("Down");
  shown = settled();
  ASSERT_EQ(shown.size(), 24u) << tmux.screen();
  for (std::size_t row = 0; row + 2 < 25; ++row) {
    EXPECT_EQ(shown[row], full[row + 2]) << "after Down, row " << row << ":\n" << tmux.screen();
  }
  EXPECT_NE(shown[23], full[24]) << "the row scrolled in is in view:\n" << tmux.screen();
  tmux.resize(60, 20);
  EXPECT_TRUE(tmux.waitFor("80x12")) << "60x20 says the size needed:\n" << tmux.screen();
  EXPECT_EQ(tmux.screen().find("To read on"), std::string::npos) << tmux.screen();
  tmux.resize(80, 25);
  EXPECT_TRUE(tmux.waitFor("To read on")) << tmux.screen();
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.waitFor("self-displaying text screens")) << tmux.screen();
  tmux.keys("'echo status=$?' Enter");
  EXPECT_TRUE(tmux.waitFor("status=0")) << tmux.screen();
}

// 60 rows of art in 80 columns: runs of ASCII glyphs (which tmux repeats after REP) and of a
// box line (which it does not), a new pen each, rows ending in blanks; every tenth row a run
// of one glyph to the cell before the last and another glyph after it.
std::vector<uint8_t> artRows() {
  constexpr int kRows = 60;
  std::vector<uint8_t> rows(kRows * 160);
  const std::array<uint8_t, 5> glyphs = {'=', '#', 0xCD, '+', 'o'};
  for (int row = 0; row < kRows; ++row) {
    const int end = 50 + (row * 13) % 31;
    for (int column = 0; column < 80; ++column) {
      const int run = column / (3 + row % 6);
      uint8_t* cell = rows.data() + row * 160 + column * 2;
      if (row % 10 == 3) {
        cell[0] = column < 79 ? '=' : 'X';
        cell[1] = column < 79 ? 0x1E : 0x4F;
      } else {
        cell[0] = column < end ? glyphs[static_cast<std::size_t>((row + run) % 5)] : ' ';
        cell[1] = static_cast<uint8_t>(column < end ? 1 + (row * 3 + run * 7) % 126 : 0x10);
      }
    }
  }
  return rows;
}

// Row `row` of `rows` as tmux's capture-pane gives it: UTF-8, trailing blanks left out.
std::string rowText(const std::vector<uint8_t>& rows, int row) {
  std::string text;
  for (int column = 0; column < 80; ++column) {
    textmode::appendUtf8(
        text, textmode::cp437ToUnicode(rows[static_cast<std::size_t>(row * 160 + column * 2)]));
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

TEST(TmuxSession, ColourArtScrollsRowByRow) {
  ASSERT_NE(run("command -v tmux"), "") << "tmux is needed for this check";
  author::Page page;
  page.rows = artRows();
  const std::vector<author::Page> pages = {page};
  const std::vector<uint8_t> book = author::buildContainer({}, pages);
  const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                     ("screenbook-tmux-art-" + std::to_string(getpid()) + ".exe");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(book.data()), static_cast<long>(book.size()));
  Tmux tmux;
  ASSERT_TRUE(tmux.waitFor("$")) << tmux.screen();
  tmux.keys(std::string("'clear; ") + SCREENBOOK_BINARY + " view " + path.string() + "' Enter");
  ASSERT_TRUE(tmux.waitFor(rowText(page.rows, 1))) << tmux.screen();
  for (int top = 0; top <= 12; ++top) {
    if (top > 0) tmux.keys("Down");
    // Each tap one row: the screen holds the art's rows from `top`.
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i) {
      const std::vector<std::string> lines = tmux.lines();
      shown = lines.size() >= 25;
      for (int row = 0; row < 25 && shown; ++row) {
        shown = lines[static_cast<std::size_t>(row)] == rowText(page.rows, top + row);
      }
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(shown) << "the art from row " << top << ":\n" << tmux.screen();
    if (!shown) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  tmux.keys("Escape");
  EXPECT_TRUE(tmux.waitFor("self-displaying text screens")) << tmux.screen();
  std::filesystem::remove(path);
}

}  // namespace
