// screenbook view as a person meets it: run on a pseudo-terminal whose other side is
// libvterm, typed into with keys and mouse reports, and judged by the cells and colours on
// libvterm's screen and by the state the terminal is left in.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/cp437.h"
#include "author/viewer_image.h"
#include "tests/terminal/vterm_session.h"
#include "textmode/cp437.h"
#include "textmode/vga_palette.h"

namespace {

using terminal_test::Cell;
using terminal_test::Rgb;
using terminal_test::SessionOptions;
using terminal_test::VtermSession;

constexpr int kRowBytes = 160;
// The offset of the cell at 0-based `row` and `column` in a frame of 160-byte rows.
std::size_t cellByte(int row, int column) {
  return static_cast<std::size_t>(row * kRowBytes + column * 2);
}
constexpr int kWindowBytes = 25 * kRowBytes;
// The reader left the book: the program's own 154 (DOS's low byte of 666) is a success here.
constexpr int kNormalEnd = 0;
const std::string kBanner1 = "screenbook 1.0 - self-displaying text screens";
const std::string kBanner2 = "this compiler/viewer was coded by tamsel ( tamsel@example.org )";

// --- books -----------------------------------------------------------------------------

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path demoBook() {
  return std::filesystem::path(SCREENBOOK_BUILD_DIR) / "DEMO.EXE";
}

// Rows `first` to `first` + 24 of page `page` of a book file, as text memory holds them.
std::vector<uint8_t> pageWindow(const std::vector<uint8_t>& book, int page, int first) {
  const auto entry = [&](int p) { return book.data() + 12003 + (p - 1) * 5; };
  const int firstRow = entry(page)[0] | entry(page)[1] << 8;
  const int endRow = entry(page + 1)[0] | entry(page + 1)[1] << 8;
  std::vector<uint8_t> window(kWindowBytes, 0);
  for (int row = 0; row < 25 && first + row < endRow - firstRow; ++row) {
    const std::size_t at = 12228 + static_cast<std::size_t>(firstRow + first + row) * kRowBytes;
    std::copy_n(book.begin() + static_cast<long>(at), kRowBytes, window.begin() + row * kRowBytes);
  }
  return window;
}

int pageRows(const std::vector<uint8_t>& book, int page) {
  const auto entry = [&](int p) { return book.data() + 12003 + (p - 1) * 5; };
  return (entry(page + 1)[0] | entry(page + 1)[1] << 8) - (entry(page)[0] | entry(page)[1] << 8);
}

// The mouse driver's text pointer: the character kept, the colours inverted.
void drawPointer(std::vector<uint8_t>& window, int column, int row) {
  uint8_t& attribute = window[cellByte(row, column) + 1];
  attribute = static_cast<uint8_t>((attribute & 0x77) ^ 0x77);
}

class TempBook {
 public:
  TempBook(const std::string& name, const std::vector<author::Page>& pages, std::size_t cut = 0,
           std::span<const uint8_t> program = {}) {
    path_ = std::filesystem::temp_directory_path() /
            ("screenbook-terminal-" + std::to_string(getpid()) + "-" + name);
    std::vector<uint8_t> bytes = author::buildContainer(program, pages);
    if (cut != 0) bytes.resize(bytes.size() - cut);
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
  }
  ~TempBook() { std::filesystem::remove(path_); }
  const std::filesystem::path& path() const { return path_; }
  std::vector<uint8_t> bytes() const { return readFile(path_); }

 private:
  std::filesystem::path path_;
};

author::Page blankPage(int rows, uint8_t attribute = 0x07) {
  author::Page page;
  page.rows.assign(static_cast<std::size_t>(rows) * kRowBytes, 0);
  for (std::size_t i = 0; i < page.rows.size(); i += 2) {
    page.rows[i] = ' ';
    page.rows[i + 1] = attribute;
  }
  return page;
}

// Rows 0-3 hold every character code (white on blue), rows 5-8 every attribute on a
// letter; the rest is blank. The pointer's home cell (40, 12) stays blank.
author::Page everyBytePage() {
  author::Page page = blankPage(25);
  for (int i = 0; i < 320; ++i) {
    page.rows[static_cast<std::size_t>(i) * 2] = static_cast<uint8_t>(i);
    page.rows[static_cast<std::size_t>(i) * 2 + 1] = 0x1F;
  }
  for (int i = 0; i < 320; ++i) {
    const std::size_t at = 5 * kRowBytes + static_cast<std::size_t>(i) * 2;
    page.rows[at] = static_cast<uint8_t>('A' + i % 26);
    page.rows[at + 1] = static_cast<uint8_t>(i);
  }
  return page;
}

// --- what the screen should show -------------------------------------------------------

// The palette as the terminal session reads its cells.
Rgb vga(int bios) {
  const textmode::Rgb colour = textmode::vgaColour(bios);
  return {colour.red, colour.green, colour.blue};
}

int ansi(int bios) { return textmode::ansiIndex(bios); }

struct Look {
  bool trueColour = false;
  bool ice = false;
  int top = 0;  // where the screen's top-left cell sits on the terminal
  int left = 0;
  int firstRow = 0;  // the screen rows shown: from this one (0-based)...
  int rows = 25;     // ...this many (fewer where the terminal has fewer rows)
};

// The number of cells of `window` that the terminal shows otherwise (reporting the first few).
int mismatches(const VtermSession& session, const std::vector<uint8_t>& window, Look look,
               bool report = true) {
  int wrong = 0;
  for (int row = look.firstRow; row < look.firstRow + look.rows; ++row) {
    for (int column = 0; column < 80; ++column) {
      const uint8_t code = window[cellByte(row, column)];
      const uint8_t attribute = window[cellByte(row, column) + 1];
      const Cell cell = session.cell(row - look.firstRow + look.top, column + look.left);
      const int foreground = attribute & 15;
      const int background = look.ice ? attribute >> 4 : (attribute >> 4) & 7;
      const bool blink = !look.ice && (attribute & 0x80) != 0;
      const char32_t glyph = (code == 0 || code == 0xFF) ? U' ' : author::cp437ToUnicode(code);
      const bool blank = glyph == U' ';
      bool ok = cell.character == glyph;
      if (look.trueColour) {
        ok = ok && cell.background == vga(background);
        if (!blank) ok = ok && cell.foreground == vga(foreground);
      } else {
        ok = ok && cell.backgroundIndex == ansi(background);
        if (!blank) ok = ok && cell.foregroundIndex == ansi(foreground);
      }
      if (!blank) ok = ok && cell.blink == blink;
      if (!ok && ++wrong <= 3 && report) {
        ADD_FAILURE() << "cell " << column << "," << row << ": code " << int(code) << " attribute "
                      << std::hex << int(attribute) << " shows U+" << uint32_t(cell.character)
                      << " fg " << std::dec << cell.foregroundIndex << " bg "
                      << cell.backgroundIndex << (cell.blink ? " blinking" : "");
      }
    }
  }
  return wrong;
}

bool shows(const VtermSession& session, const std::vector<uint8_t>& window, Look look = {}) {
  return mismatches(session, window, look, false) == 0;
}

// Waits until the terminal shows `window`; on failure reports what differs.
void expectShown(VtermSession& session, const std::vector<uint8_t>& window, Look look = {},
                 const std::string& context = "") {
  if (!session.waitFor([&] { return shows(session, window, look); }, 5000)) {
    ADD_FAILURE() << "the screen never showed " << context;
    mismatches(session, window, look);
  }
}

// Page 1 from its first row; no pointer, since the mouse has not moved over the terminal.
void expectFirstWindow(VtermSession& session, const std::vector<uint8_t>& book,
                       const std::string& context) {
  std::vector<uint8_t> first = pageWindow(book, 1, 0);
  expectShown(session, first, {}, context);
}

SessionOptions viewOf(const std::filesystem::path& book, std::vector<std::string> options = {}) {
  SessionOptions session;
  session.arguments = {SCREENBOOK_BINARY, "view"};
  for (std::string& option : options) session.arguments.push_back(std::move(option));
  session.arguments.push_back(book.string());
  return session;
}

// The terminal as the user had it: main screen, cursor shown, no mouse reports, the modes.
void expectGivenBack(const VtermSession& session, const std::string& context) {
  EXPECT_FALSE(session.altScreen()) << context;
  EXPECT_TRUE(session.cursorVisible()) << context;
  EXPECT_EQ(session.mouseMode(), 0) << context;
  const termios now = session.terminalModes();
  const termios& start = session.modesAtStart();
  EXPECT_EQ(now.c_iflag, start.c_iflag) << context;
  EXPECT_EQ(now.c_oflag, start.c_oflag) << context;
  EXPECT_EQ(now.c_lflag, start.c_lflag) << context;
  EXPECT_EQ(now.c_cflag, start.c_cflag) << context;
  EXPECT_EQ(now.c_cc[VMIN], start.c_cc[VMIN]) << context;
  const std::string& output = session.output();
  const std::size_t push = output.rfind("\x1b[>");
  if (push != std::string::npos) {
    EXPECT_NE(output.find("\x1b[<u", push), std::string::npos)
        << context << ": kitty flags pushed, never popped";
  }
}

int exitStatus(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

// The run ended with `status`, or by the signal `killedBy` when that is not 0.
void expectEnd(int waitStatus, int status, int killedBy, const std::string& context) {
  if (killedBy != 0) {
    EXPECT_TRUE(WIFSIGNALED(waitStatus) && WTERMSIG(waitStatus) == killedBy) << context;
  } else {
    EXPECT_EQ(exitStatus(waitStatus), status) << context;
  }
}

// The mouse: SGR reports with 1-based cells.
std::string mouse(int button, int column, int row, bool press) {
  return "\x1b[<" + std::to_string(button) + ";" + std::to_string(column + 1) + ";" +
         std::to_string(row + 1) + (press ? "M" : "m");
}
std::string moveTo(int column, int row) { return mouse(35, column, row, true); }
std::string click(int button, int column, int row) {
  return mouse(button, column, row, true) + mouse(button, column, row, false);
}

// --- the cases ---------------------------------------------------------------------------

TEST(TerminalView, DemoBookFirstWindow) {
  const std::vector<uint8_t> book = readFile(demoBook());
  ASSERT_FALSE(book.empty());
  for (const bool named : {true, false}) {
    SessionOptions options = viewOf(demoBook());
    if (!named) options.arguments.pop_back();  // `screenbook view` opens the demo book
    VtermSession session(options);
    std::vector<uint8_t> window = pageWindow(book, 1, 0);
    expectShown(session, window, {}, named ? "page 1 of DEMO.EXE" : "the demo book");
    EXPECT_TRUE(session.altScreen());
    EXPECT_FALSE(session.cursorVisible());
    EXPECT_EQ(session.mouseMode(), 3) << "any-motion mouse tracking";
    session.type("\x1b");
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd);
  }
}

TEST(TerminalView, ScrollingWithKeysAndTheMouse) {
  const std::vector<uint8_t> book = readFile(demoBook());
  const int last = pageRows(book, 1) - 25;
  struct Case {
    const char* name;
    bool kitty;
    std::string hold;   // what starts the scroll
    std::string let;    // what ends it (empty: the terminal sends nothing)
    bool pointerMoves;  // the pointer ends at 30,10 (else none is drawn: the mouse never moved)
  };
  const Case cases[] = {
      {"Down, legacy", false, "\x1b[B", "", false},
      {"PgDn, legacy", false, "\x1b[6~", "", false},
      {"Down, kitty", true, "\x1b[1;1B", "\x1b[1;1:3B", false},
      {"pointer on the bottom row", false, moveTo(30, 24), moveTo(30, 10), true},
      {"mouse wheel", false, mouse(65, 30, 10, true) + mouse(65, 30, 10, true), "", true},
  };
  for (const Case& c : cases) {
    SessionOptions options = viewOf(demoBook());
    options.kitty = c.kitty;
    VtermSession session(options);
    expectFirstWindow(session, book, c.name);
    session.type(c.hold);
    session.pump(300);
    if (!c.let.empty()) session.type(c.let);
    // The window stops within a fraction of a second and stays on whole page rows.
    session.settle(700);
    int top = -1;
    for (int candidate = 1; candidate <= last && top < 0; ++candidate) {
      std::vector<uint8_t> window = pageWindow(book, 1, candidate);
      if (c.pointerMoves) drawPointer(window, 30, 10);
      if (shows(session, window)) top = candidate;
    }
    EXPECT_GT(top, 0) << c.name << ": the window moved down by whole rows";
    session.takeNewOutput();
    session.pump(400);
    EXPECT_EQ(session.takeNewOutput(), "") << c.name << ": nothing is written once it stopped";
    session.type("\x1b");
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << c.name;
  }
}

// The top row (0-based) of page 1 that the terminal shows, with no pointer (the mouse has
// not moved); -1 when it shows none.
int topShown(const VtermSession& session, const std::vector<uint8_t>& book, int page = 1) {
  for (int top = 0; top <= pageRows(book, page) - 25; ++top) {
    std::vector<uint8_t> window = pageWindow(book, page, top);
    if (shows(session, window)) return top;
  }
  return -1;
}

TEST(TerminalView, TapsMoveOneRowAndHeldKeysScroll) {
  const std::vector<uint8_t> book = readFile(demoBook());
  struct Case {
    const char* name;
    bool kitty;
    std::string press;    // the key going down (and each auto-repeat, without releases)
    std::string repeat;   // an auto-repeat
    std::string release;  // the key coming up; empty where the terminal never says
  };
  const Case cases[] = {
      {"Down, no releases", false, "\x1b[B", "\x1b[B", ""},
      {"PgDn, no releases", false, "\x1b[6~", "\x1b[6~", ""},
      {"Down, kitty", true, "\x1b[1;1B", "\x1b[1;1:2B", "\x1b[1;1:3B"},
  };
  for (const Case& c : cases) {
    SessionOptions options = viewOf(demoBook());
    options.kitty = c.kitty;
    VtermSession session(options);
    ASSERT_TRUE(session.waitFor([&] { return topShown(session, book) == 0; }, 5000)) << c.name;
    // One tap, one row; a second tap, one more. With releases, a quick tap (a key down for
    // longer is down for more passes of the viewer's loop).
    for (int tap = 1; tap <= 2; ++tap) {
      // With releases the press and its release arrive together, as from a quick finger: a
      // gap between them on a busy machine would be a real, longer press.
      session.type(c.press + c.release);
      EXPECT_TRUE(session.waitFor([&] { return topShown(session, book) == tap; }, 3000))
          << c.name << ": tap " << tap << " shows row " << topShown(session, book);
      session.settle(400);
      EXPECT_EQ(topShown(session, book), tap) << c.name << ": tap " << tap << " moved more";
    }
    // Held for a second: the first press, then the terminal's auto-repeat after half a
    // second, every 33 ms.
    session.type(c.press);
    session.pump(500);
    for (int repeat = 0; repeat < 15; ++repeat) {
      session.type(c.repeat);
      session.pump(33);
    }
    if (!c.release.empty()) session.type(c.release);
    // Let go (without releases: the repeats stop), it stops: once the screen rests, well short
    // of the page's end (row 119), where a key that stayed down would take it however slowly
    // a loaded machine runs the viewer. The hold gives some 33 rows of Down (30 ms a row), 66
    // of PgDn (15 ms).
    session.settle(500, 20000);
    const int stopped = topShown(session, book);
    EXPECT_GE(stopped, 2 + 8) << c.name << ": a held key scrolls on";
    EXPECT_LT(stopped, pageRows(book, 1) - 25) << c.name << ": it stops when let go";
    session.takeNewOutput();
    session.pump(400);
    EXPECT_EQ(session.takeNewOutput(), "") << c.name << ": nothing moves once it stopped";
    EXPECT_EQ(topShown(session, book), stopped) << c.name;
    session.type(c.kitty ? "\x1b[27u" : "\x1b");
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << c.name;
  }
}

TEST(TerminalView, PointerAndLinkByMouse) {
  const std::vector<uint8_t> book = readFile(demoBook());
  const int end = pageRows(book, 1) - 25;  // End's top row, 0-based
  VtermSession session(viewOf(demoBook()));
  std::vector<uint8_t> window = pageWindow(book, 1, 0);
  expectShown(session, window, {}, "page 1");

  // The pointer follows the mouse: the old cell is back, the new one inverted.
  session.type(moveTo(10, 5));
  window = pageWindow(book, 1, 0);
  drawPointer(window, 10, 5);
  expectShown(session, window, {}, "the pointer at 10,5");

  // End, then the link on row 136, columns 4 to 11 (1-based), clicked at column 4.
  session.type("\x1b[F");
  window = pageWindow(book, 1, end);
  drawPointer(window, 10, 5);
  expectShown(session, window, {}, "page 1 at its end");
  session.settle(700);  // the End key's release
  const int linkRow = 136 - 1 - end;
  session.type(moveTo(3, linkRow));
  session.pump(100);
  session.type(click(0, 3, linkRow));
  std::vector<uint8_t> second = pageWindow(book, 2, 0);
  drawPointer(second, 3, linkRow);
  expectShown(session, second, {}, "page 2 after the click");

  // The right button goes back to page 1 where it was left.
  session.type(click(2, 3, linkRow));
  window = pageWindow(book, 1, end);
  drawPointer(window, 3, linkRow);
  expectShown(session, window, {}, "page 1 again, at its end");

  // And on page 1 it ends the viewer.
  session.type(click(2, 3, linkRow));
  EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd);
  expectGivenBack(session, "after the right button");
}

// A terminal with a row below the screen shows where the reader is there: the page (k of n,
// the title its link on the menu gives it), the rows shown of the page's rows, the keys; ?
// shows the keys over the window until the next key, which the viewer never sees.
TEST(TerminalView, StatusLineAndTheKeys) {
  const std::vector<uint8_t> book = readFile(demoBook());
  const int end = pageRows(book, 1) - 25;
  const int linkRow = 136 - 1 - end;
  SessionOptions options = viewOf(demoBook());
  options.rows = 26;
  VtermSession session(options);
  std::vector<uint8_t> window = pageWindow(book, 1, 0);
  expectShown(session, window, {}, "page 1");
  const auto statusHas = [&](const std::string& text) {
    return session.waitFor([&] { return session.rowText(25).find(text) != std::string::npos; },
                           5000);
  };
  const std::string rows1 = "rows 1-25 of " + std::to_string(pageRows(book, 1));
  EXPECT_TRUE(statusHas("page 1 of 2")) << session.rowText(25);
  EXPECT_TRUE(statusHas(rows1)) << session.rowText(25);
  EXPECT_TRUE(statusHas("? keys")) << session.rowText(25);
  // ?: the keys over the window; Down then only closes them.
  session.type("?");
  EXPECT_TRUE(session.waitFor(
      [&] {
        for (int row = 0; row < 25; ++row) {
          if (session.rowText(row).find("? or F1") != std::string::npos) return true;
        }
        return false;
      },
      5000))
      << "the keys over the window";
  session.type("\x1b[B");
  expectShown(session, window, {}, "the window again, where it was");
  session.settle(300);
  EXPECT_TRUE(shows(session, window)) << "the key that closed the keys did not scroll";
  // End: the last rows; the link: page 2, titled by its link's text on the menu.
  session.type("\x1b[F");
  window = pageWindow(book, 1, end);
  expectShown(session, window, {}, "page 1 at its end");
  EXPECT_TRUE(statusHas("rows " + std::to_string(end + 1) + "-" + std::to_string(end + 25) +
                        " of " + std::to_string(pageRows(book, 1))))
      << session.rowText(25);
  session.settle(700);
  std::string title;
  for (int column = 3; column <= 10; ++column) {
    const auto at = static_cast<std::size_t>(linkRow * kRowBytes + column * 2);
    textmode::appendUtf8(title, author::cp437ToUnicode(window[at]));
  }
  title.erase(0, title.find_first_not_of(' '));
  title.erase(title.find_last_not_of(' ') + 1);
  session.type(moveTo(3, linkRow));
  session.pump(100);
  session.type(click(0, 3, linkRow));
  EXPECT_TRUE(statusHas("page 2 of 2 \u00b7 " + title + " \u00b7 rows 1-25 of " +
                        std::to_string(pageRows(book, 2))))
      << "title '" << title << "': " << session.rowText(25);
  session.type("\x1b");
  session.settle(700);
  session.type("\x1b");
  EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd);
}

TEST(TerminalView, EscOnPageTwoGoesBackToTheMenu) {
  const std::vector<uint8_t> book = readFile(demoBook());
  const int end = pageRows(book, 1) - 25;
  const int linkRow = 136 - 1 - end;
  struct Case {
    const char* name;
    bool kitty;
    std::string esc;
    std::string release;
  };
  const Case cases[] = {
      {"no releases", false, "\x1b", ""},
      {"kitty, a quick tap", true, "\x1b[27u", "\x1b[27;1:3u"},
  };
  for (const Case& c : cases) {
    SessionOptions options = viewOf(demoBook());
    options.kitty = c.kitty;
    VtermSession session(options);
    expectFirstWindow(session, book, c.name);
    session.type(c.kitty ? "\x1b[1;1F" : "\x1b[F");
    if (c.kitty) session.type("\x1b[1;1:3F");
    std::vector<uint8_t> window = pageWindow(book, 1, end);
    expectShown(session, window, {}, std::string(c.name) + ": page 1 at its end");
    session.type(moveTo(3, linkRow));
    session.type(click(0, 3, linkRow));
    std::vector<uint8_t> second = pageWindow(book, 2, 0);
    drawPointer(second, 3, linkRow);
    expectShown(session, second, {}, std::string(c.name) + ": page 2");
    session.type(c.esc);
    if (!c.release.empty()) session.type(c.release);
    window = pageWindow(book, 1, end);
    drawPointer(window, 3, linkRow);
    expectShown(session, window, {}, std::string(c.name) + ": page 1 again, where it was left");
    session.settle(500);
    EXPECT_TRUE(shows(session, window)) << c.name << ": the book goes on";
    EXPECT_EQ(session.waitExit(100), -1) << c.name << ": still running";
    session.type(c.esc);
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << c.name;
  }
}

// Shift-Tab on a menu of three links: from no highlight back round to the last link, Tab
// then round to the first, and Shift-Tab from the first round to the last again, as terminals
// without releases send it: back-tab (CSI Z). The keys come further apart than the 100 ms
// within which a second press of a key is the terminal's auto-repeat, as a reader's do.
TEST(TerminalView, ShiftTabGoesRoundToTheLastLink) {
  struct Area {
    uint8_t row, first, last;  // 1-based, as the page table has them
  };
  const Area areas[] = {{4, 3, 10}, {9, 20, 31}, {14, 40, 55}};
  std::vector<author::Page> pages = {blankPage(25, 0x1E)};
  for (const Area& area : areas) {
    for (int column = area.first; column <= area.last; ++column)
      pages[0].rows[cellByte(area.row - 1, column - 1)] = static_cast<uint8_t>('a' + column % 26);
    author::Page page = blankPage(25);
    page.link = {area.row, area.first, area.last};
    pages.push_back(page);
  }
  const TempBook book("three-links.exe", pages);
  // Page 1 with the link of `area` highlighted: foreground and background swapped.
  const auto highlighted = [&](const Area& area) {
    std::vector<uint8_t> window = pages[0].rows;
    for (int column = area.first; column <= area.last; ++column) {
      uint8_t& attribute = window[cellByte(area.row - 1, column - 1) + 1];
      attribute = static_cast<uint8_t>(((attribute & 0x07) << 4) | ((attribute >> 4) & 0x07) |
                                       (attribute & 0x88));
    }
    return window;
  };
  struct Case {
    const char* name;
    bool kitty;
    std::string shiftTab;
    std::string tab;
  };
  const Case cases[] = {
      {"back-tab, no releases", false, "\x1b[Z", "\t"},
  };
  for (const Case& c : cases) {
    SessionOptions options = viewOf(book.path());
    options.kitty = c.kitty;
    VtermSession session(options);
    expectShown(session, pages[0].rows, {}, std::string(c.name) + ": the menu");
    session.type(c.shiftTab);
    expectShown(session, highlighted(areas[2]), {},
                std::string(c.name) + ": Shift-Tab without a highlight: the last link");
    session.settle(200);
    session.type(c.tab);
    expectShown(session, highlighted(areas[0]), {},
                std::string(c.name) + ": Tab from the last: round to the first");
    session.settle(200);
    session.type(c.shiftTab);
    expectShown(session, highlighted(areas[2]), {},
                std::string(c.name) + ": Shift-Tab from the first: round to the last");
    session.settle(200);
    session.type(c.shiftTab);
    expectShown(session, highlighted(areas[1]), {},
                std::string(c.name) + ": Shift-Tab again: the one before it");
    session.type(c.kitty ? "\x1b[27u\x1b[27;1:3u" : "\x1b");
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << c.name;
  }
}

// A menu page with three links (rows 4, 9 and 14, columns 3 to 10) to blank pages.
class ThreeLinks {
 public:
  explicit ThreeLinks(const std::string& name) : pages_(makePages()), book_(name, pages_) {}
  const std::filesystem::path& path() const { return book_.path(); }
  const std::vector<uint8_t>& menu() const { return pages_[0].rows; }
  // The page link `link` (0-based) opens (each different).
  const std::vector<uint8_t>& linked(int link) const {
    return pages_[static_cast<std::size_t>(link) + 1].rows;
  }
  // The menu with link `link` (0-based) highlighted: foreground and background swapped.
  std::vector<uint8_t> highlighted(int link) const {
    std::vector<uint8_t> window = menu();
    for (int column = 3; column <= 10; ++column) {
      uint8_t& attribute = window[cellByte(kRows[link] - 1, column - 1) + 1];
      attribute = static_cast<uint8_t>(((attribute & 0x07) << 4) | ((attribute >> 4) & 0x07) |
                                       (attribute & 0x88));
    }
    return window;
  }

 private:
  static constexpr uint8_t kRows[] = {4, 9, 14};
  static std::vector<author::Page> makePages() {
    std::vector<author::Page> pages = {blankPage(25, 0x1E)};
    for (const uint8_t row : kRows) {
      for (int column = 3; column <= 10; ++column)
        pages[0].rows[cellByte(row - 1, column - 1)] = 'L';
      // Each linked page says which it is: 'A', 'B', 'C' in its first cell.
      author::Page page = blankPage(25);
      page.rows[0] = static_cast<uint8_t>('A' + pages.size() - 1);
      page.link = {row, 3, 10};
      pages.push_back(page);
    }
    return pages;
  }
  std::vector<author::Page> pages_;
  TempBook book_;
};

// Shift-Tab as it reaches the reader: its sequences in one read with others or split over
// several, with the kitty keyboard protocol (Shift's own report, then CSI 9;2u) and without
// it (CSI Z). However the bytes come, the menu's highlight goes back, not forward: the viewer
// sees Shift go down before Tab.
TEST(TerminalView, ShiftTabHoweverItsBytesAreRead) {
  const ThreeLinks book("three-links-reads.exe");
  const auto highlighted = [&](int link) { return book.highlighted(link); };
  const std::string shift = "\x1b[57441;2u", shiftUp = "\x1b[57441;1:3u";
  const std::string shiftTab = "\x1b[9;2u", shiftTabUp = "\x1b[9;2:3u";
  const std::string tab = "\x1b[9u\x1b[9;1:3u", x = "\x1b[120u\x1b[120;1:3u";
  const std::string kittyShiftTab = shift + shiftTab + shiftTabUp + shiftUp;
  struct Case {
    const char* name;
    bool kitty;
    std::vector<std::string> reads;  // each typed at once, the program settled after it
    int link;                        // the link highlighted at the end (0-based)
    bool apart = true;  // false: typed one just after the other (a sequence cut in two)
  };
  const Case cases[] = {
      {"kitty, Shift-Tab in one read", true, {kittyShiftTab}, 2},
      {"kitty, Shift in a read of its own", true, {shift, shiftTab + shiftTabUp + shiftUp}, 2},
      {"kitty, a read for each sequence", true, {shift, shiftTab, shiftTabUp, shiftUp}, 2},
      {"kitty, writes cut inside a sequence",
       true,
       {shift + "\x1b[9", ";2u" + shiftTabUp + "\x1b[57441", ";1:3u"},
       2,
       false},
      {"back-tab, writes cut inside it", false, {"\x1b", "[", "Zx"}, 2, false},
      {"kitty, Shift-Tab and a key in one read", true, {kittyShiftTab + x}, 2},
      {"kitty, a key and Shift-Tab in one read", true, {x + kittyShiftTab}, 2},
      {"kitty, Tab, then Shift-Tab and Tab in one read", true, {tab, kittyShiftTab + tab}, 0},
      {"back-tab and a key in one read", false, {"\x1b[Zx"}, 2},
      {"a key and back-tab in one read", false, {"x\x1b[Z"}, 2},
      {"Tab, then back-tab and a key in one read", false, {"\t", "\x1b[Zx"}, 2},
      // Shift went down before the viewer started: kitty says so only in Tab's own report.
      {"kitty, Shift held from before the start", true, {shiftTab + shiftTabUp}, 2},
      {"kitty, Shift held from before, then let go, then Tab",
       true,
       {shiftTab + shiftTabUp, shiftUp, tab},
       0},
      {"kitty, Shift held from before, Shift-Tab twice in one read",
       true,
       {shiftTab + shiftTabUp + shiftTab + shiftTabUp},
       1},
  };
  for (const Case& c : cases) {
    SessionOptions options = viewOf(book.path());
    options.kitty = c.kitty;
    VtermSession session(options);
    expectShown(session, book.menu(), {}, std::string(c.name) + ": the menu");
    for (const std::string& read : c.reads) {
      session.type(read);
      // Further apart than a terminal's auto-repeat.
      if (c.apart) session.settle(200);
    }
    session.settle(200);
    expectShown(session, highlighted(c.link), {}, c.name);
    session.type(c.kitty ? "\x1b[27u\x1b[27;1:3u" : "\x1b");
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << c.name;
  }
}

// Keys tapped so close together that the reader gets them in one read (a quick finger, a
// busy machine): each tap is seen, in order, a row or a link each, and no more (the viewer
// keeps only the last scan code its handler stored).
struct TapsInOneRead {
  const char* name;
  bool onMenu;                     // the three links' book, else the demo book
  std::vector<std::string> reads;  // typed one just after the other
  std::vector<uint8_t> shown;      // the screen at the end
  bool kitty = true;
  bool opensALink = false;  // ends on a linked page, one Esc from the menu
};

void expectEachTapSeen(const TapsInOneRead& c, const std::vector<uint8_t>& demo,
                       const ThreeLinks& menu) {
  SessionOptions options = viewOf(c.onMenu ? menu.path() : demoBook());
  options.kitty = c.kitty;
  VtermSession session(options);
  expectShown(session, c.onMenu ? menu.menu() : pageWindow(demo, 1, 0), {},
              std::string(c.name) + ": the first window");
  for (const std::string& read : c.reads) session.type(read);
  expectShown(session, c.shown, {}, c.name);
  session.settle(400);
  EXPECT_TRUE(shows(session, c.shown)) << c.name << ": and no more";
  // Esc (back to the menu from a link's page, then once more to leave).
  const std::string esc = c.kitty ? "\x1b[27u\x1b[27;1:3u" : "\x1b";
  if (c.opensALink) {
    session.type(esc);
    session.settle();
  }
  session.type(esc);
  EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << c.name;
}

// Taps of one key, or a press that comes while the release before it still waits for the
// viewer.
TEST(TerminalView, TapsOfOneKeyInOneReadAreEachSeen) {
  const std::vector<uint8_t> demo = readFile(demoBook());
  const ThreeLinks menu("three-links-taps.exe");
  const std::string down = "\x1b[1;1B", downUp = "\x1b[1;1:3B";
  const std::string pgDn = "\x1b[6;1~", pgDnUp = "\x1b[6;1:3~";
  const std::string tab = "\x1b[9u", tabUp = "\x1b[9;1:3u";
  const auto withPointer = [](std::vector<uint8_t> window) {
    drawPointer(window, 30, 10);
    return window;
  };
  const std::string notch = mouse(65, 30, 10, true);
  const TapsInOneRead cases[] = {
      {"two taps of Down", false, {down + downUp + down + downUp}, pageWindow(demo, 1, 2)},
      {"three taps of Down",
       false,
       {down + downUp + down + downUp + down + downUp},
       pageWindow(demo, 1, 3)},
      {"a press while the release before it waits",
       false,
       {down + downUp + down, downUp},
       pageWindow(demo, 1, 2)},
      {"two taps of PgDn", false, {pgDn + pgDnUp + pgDn + pgDnUp}, pageWindow(demo, 1, 2)},
      {"two taps of Down, then one more",
       false,
       {down + downUp + down + downUp, down + downUp},
       pageWindow(demo, 1, 3)},
      {"two taps of Tab", true, {tab + tabUp + tab + tabUp}, menu.highlighted(1)},
      {"three taps of Tab", true, {tab + tabUp + tab + tabUp + tab + tabUp}, menu.highlighted(2)},
      {"two notches of the wheel, kitty",
       false,
       {notch + notch},
       withPointer(pageWindow(demo, 1, 2))},
      {"two notches of the wheel, no releases",
       false,
       {notch + notch},
       withPointer(pageWindow(demo, 1, 2)),
       false},
  };
  for (const TapsInOneRead& c : cases) expectEachTapSeen(c, demo, menu);
}

// Taps of different keys: each is seen before the next key goes down.
TEST(TerminalView, TapsOfDifferentKeysInOneReadAreEachSeen) {
  const std::vector<uint8_t> demo = readFile(demoBook());
  const ThreeLinks menu("three-links-keys.exe");
  const std::string down = "\x1b[1;1B", downUp = "\x1b[1;1:3B";
  const std::string up = "\x1b[1;1A", upUp = "\x1b[1;1:3A";
  const std::string pgDn = "\x1b[6;1~", pgDnUp = "\x1b[6;1:3~";
  const std::string tab = "\x1b[9u", tabUp = "\x1b[9;1:3u";
  const std::string enter = "\x1b[13u", enterUp = "\x1b[13;1:3u";
  const TapsInOneRead cases[] = {
      {"Down, Down, Up",
       false,
       {down + downUp + down + downUp + up + upUp},
       pageWindow(demo, 1, 1)},
      {"Down, PgDn", false, {down + downUp + pgDn + pgDnUp}, pageWindow(demo, 1, 2)},
      {"Down, PgDn, Down",
       false,
       {down + downUp + pgDn + pgDnUp + down + downUp},
       pageWindow(demo, 1, 3)},
      {"Tab, Enter", true, {tab + tabUp + enter + enterUp}, menu.linked(0), true, true},
      {"Tab, Tab, Enter",
       true,
       {tab + tabUp + tab + tabUp + enter + enterUp},
       menu.linked(1),
       true,
       true},
      {"no releases: Down, PgDn", false, {"\x1b[B\x1b[6~"}, pageWindow(demo, 1, 2), false},
      {"no releases: Tab, Enter", true, {"\t\r"}, menu.linked(0), false, true},
  };
  for (const TapsInOneRead& c : cases) expectEachTapSeen(c, demo, menu);
}

TEST(TerminalView, GlyphAndColourTables) {
  const TempBook book("every-byte.exe", {everyBytePage()});
  const std::vector<uint8_t> bytes = book.bytes();
  // A book whose viewer turns blinking off: bright backgrounds without being asked.
  ASSERT_FALSE(author::viewerProgramImage(true).empty()) << "this build has the DOS viewer";
  const TempBook bright("every-byte-bright.exe", {everyBytePage()}, 0,
                        author::viewerProgramImage(true));
  struct Case {
    const char* name;
    std::string colorterm;
    bool ice;  // --ice
    bool kitty;
    bool synchronized;
    bool brightBook = false;
  };
  const Case cases[] = {
      {"16 colours, blink", "", false, false, false},
      {"16 colours, iCE", "", true, false, false},
      {"24-bit, blink", "truecolor", false, true, true},
      {"24-bit (24bit), iCE", "24bit", true, false, true},
      {"16 colours, a bright-background book", "", false, false, false, true},
      {"24-bit, a bright-background book", "truecolor", false, true, false, true},
  };
  for (const Case& c : cases) {
    SessionOptions options =
        viewOf(c.brightBook ? bright.path() : book.path(),
               c.ice ? std::vector<std::string>{"--ice"} : std::vector<std::string>{});
    options.colorterm = c.colorterm;
    options.kitty = c.kitty;
    options.synchronizedOutput = c.synchronized;
    VtermSession session(options);
    std::vector<uint8_t> window = pageWindow(bytes, 1, 0);
    expectShown(session, window, {!c.colorterm.empty(), c.ice || c.brightBook}, c.name);
    session.settle(200);
    // Nothing of the page reached the terminal as a control: still on the alternate
    // screen, cursor hidden, and no byte below 20h but ESC, CR and LF.
    EXPECT_TRUE(session.altScreen()) << c.name;
    EXPECT_FALSE(session.cursorVisible()) << c.name;
    for (const char byte : session.output()) {
      const auto u = static_cast<uint8_t>(byte);
      if (u < 0x20 && u != 0x1B && u != '\r' && u != '\n') {
        ADD_FAILURE() << c.name << ": control byte " << int(u) << " written";
        break;
      }
    }
    const bool wrapped = session.output().find("\x1b[?2026h") != std::string::npos;
    EXPECT_EQ(wrapped, c.synchronized) << c.name << ": synchronized output only where answered";
    session.type(c.kitty ? "\x1b[27u" : "\x1b");
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << c.name;
    expectGivenBack(session, c.name);
  }
}

// 70 rows of colour art: runs of a glyph (box lines, blocks, ASCII) in a new pen each, a few
// blanks in their own background, each row ending in blanks of one background; every tenth
// row a box line to the cell before the last and a glyph in another colour after it.
author::Page colourArtPage() {
  author::Page page = blankPage(70);
  const std::array<uint8_t, 6> glyphs = {0xCD, 0xDB, '=', 0xB1, '#', ' '};
  for (int row = 0; row < 70; ++row) {
    const int end = 50 + (row * 13) % 31;
    const auto tail = static_cast<uint8_t>(((row * 5) % 8) << 4);
    for (int column = 0; column < 80; ++column) {
      const int run = column / (3 + row % 6);
      uint8_t* cell = page.rows.data() + cellByte(row, column);
      cell[0] = column < end ? glyphs[static_cast<std::size_t>((row + run) % 6)] : ' ';
      cell[1] = column < end
                    ? static_cast<uint8_t>((row * 3 + run * 7) % 128 + (run % 5 == 0) * 128)
                    : tail;
    }
    if (row % 10 == 3) {
      for (int column = 0; column < 80; ++column) {
        uint8_t* cell = page.rows.data() + cellByte(row, column);
        cell[0] = column < 79 ? 0xCD : 'X';
        cell[1] = column < 79 ? 0x1E : 0x4F;
      }
    }
  }
  return page;
}

TEST(TerminalView, ColourArtScrollsRowByRow) {
  // Down tapped row by row through the art, then Up: after each the terminal shows exactly
  // the page's rows. libvterm repeats a glyph after REP (a UTF-8 one too), which the start-up
  // test finds: the runs of one glyph are sent as one and a repeat.
  const TempBook book("colour-art.exe", {colourArtPage()});
  const std::vector<uint8_t> bytes = book.bytes();
  for (const std::string colorterm : {"", "truecolor"}) {
    SessionOptions options = viewOf(book.path());
    options.colorterm = colorterm;
    options.kitty = true;
    VtermSession session(options);
    const Look look{!colorterm.empty()};
    expectShown(session, pageWindow(bytes, 1, 0), look, "the art's first rows");
    const auto utf8 = [](uint8_t code) {
      std::string out;
      textmode::appendUtf8(out, textmode::cp437ToUnicode(code));
      return out;
    };
    // A box line and a block, each followed by a repeat (CSI n b).
    for (const uint8_t code : {uint8_t{0xCD}, uint8_t{0xDB}}) {
      const std::string& start = session.output();
      bool repeated = false;
      for (std::size_t at = start.find(utf8(code) + "\x1b["); at != std::string::npos && !repeated;
           at = start.find(utf8(code) + "\x1b[", at + 1)) {
        std::size_t end = at + utf8(code).size() + 2;
        while (end < start.size() && std::isdigit(static_cast<unsigned char>(start[end]))) ++end;
        repeated = end < start.size() && start[end] == 'b';
      }
      EXPECT_TRUE(repeated) << colorterm << ": code " << int(code) << " repeated";
    }
    std::vector<int> tops;
    for (int top = 1; top <= 20; ++top) tops.push_back(top);
    for (int top = 19; top >= 15; --top) tops.push_back(top);
    int previous = 0;
    for (const int top : tops) {
      // Taps with their releases (the kitty protocol), each one row.
      session.type(top > previous ? "\x1b[1;1B\x1b[1;1:3B" : "\x1b[1;1A\x1b[1;1:3A");
      expectShown(session, pageWindow(bytes, 1, top), look,
                  colorterm + " row " + std::to_string(top) + " at the top");
      if (HasFailure()) break;
      previous = top;
    }
    session.settle(300);
    expectShown(session, pageWindow(bytes, 1, tops.back()), look, colorterm + " at the end");
    session.type("\x1b[27u\x1b[27;1:3u");
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << colorterm;
  }
}

bool messageShown(const VtermSession& session) {
  for (int row = 0; row < 5; ++row) {
    if (session.rowText(row).find("screenbook needs a terminal") != std::string::npos ||
        session.rowText(row).find("Needs 80x12") != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(TerminalView, SmallTerminalMessageAndALargerTerminal) {
  const std::vector<uint8_t> book = readFile(demoBook());
  std::vector<uint8_t> window = pageWindow(book, 1, 0);
  SessionOptions options = viewOf(demoBook());
  options.rows = 20;
  options.columns = 70;
  VtermSession session(options);
  EXPECT_TRUE(session.waitFor([&] { return messageShown(session); }, 5000))
      << "the message in a 70x20 terminal";
  EXPECT_NE(session.rowText(1).find("Esc or q to leave"), std::string::npos)
      << "it says how to leave: " << session.rowText(1);
  // Larger: the screen in the middle, the mouse following it.
  session.resize(30, 100);
  expectShown(session, window, {false, false, 2, 10}, "the view in 100x30, centred");
  EXPECT_EQ(session.rowText(0), "") << "nothing above the view";
  EXPECT_EQ(session.rowText(28), "") << "nothing below the view";
  session.type(moveTo(10 + 20, 2 + 5));
  window = pageWindow(book, 1, 0);
  drawPointer(window, 20, 5);
  expectShown(session, window, {false, false, 2, 10}, "the pointer on cell 20,5");
  // Fewer rows: the view shows the screen's first rows, and follows the viewer to its last
  // when it scrolls down (the new row in view), back to its first when it scrolls up.
  session.resize(24, 80);
  expectShown(session, window, {false, false, 0, 0, 0, 24}, "rows 1-24 in 80x24");
  session.type("\x1b[B");
  window = pageWindow(book, 1, 1);
  drawPointer(window, 20, 5);
  expectShown(session, window, {false, false, 0, 0, 1, 24}, "Down: rows 2-25 in 80x24");
  session.resize(12, 80);
  expectShown(session, window, {false, false, 0, 0, 13, 12}, "the last 12 rows in 80x12");
  session.type("\x1b[A");
  window = pageWindow(book, 1, 0);
  drawPointer(window, 20, 5);
  expectShown(session, window, {false, false, 0, 0, 0, 12}, "Up: the first 12 rows in 80x12");
  session.resize(11, 80);
  EXPECT_TRUE(session.waitFor([&] { return messageShown(session); }, 5000))
      << "the message in 80x11";
  EXPECT_NE(session.rowText(0).find("80x12"), std::string::npos)
      << "it says the size needed: " << session.rowText(0);
  session.resize(25, 80);
  expectShown(session, window, {}, "the view back in 80x25");
  session.type("\x1b");
  EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd);
  expectGivenBack(session, "after resizing");
}

TEST(TerminalView, LeavingFromTheSmallTerminalMessage) {
  struct Case {
    const char* name;
    int rows;
    int columns;
    bool kitty;
    std::string key;
    int status;    // or -1
    int killedBy;  // the signal that ended it, or 0
  };
  const Case cases[] = {
      {"Esc", 20, 70, false, "\x1b", 0, 0},
      {"q", 20, 70, false, "q", 0, 0},
      {"Ctrl-C", 20, 70, false, "\x03", -1, SIGINT},
      {"Esc, kitty", 20, 70, true, "\x1b[27u", 0, 0},
      {"q, kitty", 20, 70, true, "\x1b[113u", 0, 0},
      {"Ctrl-C, kitty", 20, 70, true, "\x1b[57442;5u\x1b[99;5u", -1, SIGINT},
      {"q in 20x5", 5, 20, false, "q", 0, 0},
  };
  for (const Case& c : cases) {
    SessionOptions options = viewOf(demoBook());
    options.rows = c.rows;
    options.columns = c.columns;
    options.kitty = c.kitty;
    VtermSession session(options);
    ASSERT_TRUE(session.waitFor([&] { return messageShown(session); }, 5000)) << c.name;
    if (c.rows == 5) {
      EXPECT_EQ(session.rowText(0).rfind("Needs 80x12", 0), 0u)
          << c.name << ": the first line is there: " << session.rowText(0);
      std::string all;
      for (int row = 0; row < c.rows; ++row) all += session.rowText(row) + " ";
      EXPECT_NE(all.find("Esc/q to leave"), std::string::npos) << c.name << ": " << all;
    }
    session.type(c.key);
    const int status = session.waitExit(5000);
    ASSERT_GE(status, 0) << c.name << ": still running";
    expectEnd(status, c.status, c.killedBy, c.name);
    expectGivenBack(session, c.name);
  }
}

TEST(TerminalView, EveryWayOfLeaving) {
  const TempBook book("leaving.exe", {blankPage(30, 0x1E)});
  // Too short to hold a page table: the start-up ends with the failure report.
  const TempBook cut("cut.exe", {blankPage(1)}, 12228 + kRowBytes - 12100);
  struct Case {
    const char* name;
    bool kitty;
    std::string input;               // typed once the first window is up
    int signal;                      // sent instead, when not 0
    int status;                      // exit status, or -1
    int killedBy;                    // the signal that ended it, or 0
    std::vector<std::string> lines;  // what the user's screen shows afterwards
  };
  const Case cases[] = {
      {"Esc", false, "\x1b", 0, kNormalEnd, 0, {kBanner1, kBanner2}},
      {"Esc, kitty", true, "\x1b[27u", 0, kNormalEnd, 0, {kBanner1, kBanner2}},
      {"right button", false, click(2, 5, 5), 0, kNormalEnd, 0, {kBanner1, kBanner2}},
      {"failure report", false, "", 0, 100, 0, {"Runtime error 100 at"}},
      {"SIGTERM", true, "", SIGTERM, -1, SIGTERM, {}},
      {"SIGHUP", false, "", SIGHUP, -1, SIGHUP, {}},
      {"SIGINT", false, "", SIGINT, -1, SIGINT, {}},
      {"crash", true, "", SIGSEGV, -1, SIGSEGV, {}},
      {"SIGQUIT", false, "", SIGQUIT, -1, SIGQUIT, {}},
      {"SIGUSR2", false, "", SIGUSR2, -1, SIGUSR2, {}},
      {"SIGPIPE", true, "", SIGPIPE, -1, SIGPIPE, {}},
      {"SIGALRM", false, "", SIGALRM, -1, SIGALRM, {}},
      {"SIGXCPU", false, "", SIGXCPU, -1, SIGXCPU, {}},
      {"SIGXFSZ", false, "", SIGXFSZ, -1, SIGXFSZ, {}},
      {"SIGVTALRM", false, "", SIGVTALRM, -1, SIGVTALRM, {}},
      {"SIGPROF", false, "", SIGPROF, -1, SIGPROF, {}},
      {"SIGSTKFLT", false, "", SIGSTKFLT, -1, SIGSTKFLT, {}},
      {"SIGPWR", false, "", SIGPWR, -1, SIGPWR, {}},
      {"SIGIO", false, "", SIGIO, -1, SIGIO, {}},
      {"SIGRTMIN", true, "", SIGRTMIN, -1, SIGRTMIN, {}},
      {"SIGRTMIN+5", false, "", SIGRTMIN + 5, -1, SIGRTMIN + 5, {}},
      {"SIGRTMAX", false, "", SIGRTMAX, -1, SIGRTMAX, {}},
      {"abort", false, "", SIGABRT, -1, SIGABRT, {}},
  };
  for (const Case& c : cases) {
    const bool failing = c.status == 100;
    // A malformed book runs as DOS would only with --force.
    SessionOptions options = failing ? viewOf(cut.path(), {"--force"}) : viewOf(book.path());
    options.kitty = c.kitty;
    VtermSession session(options);
    std::vector<uint8_t> window(blankPage(25, 0x1E).rows);
    if (!failing) expectShown(session, window, {}, c.name);
    if (c.signal != 0) {
      session.signal(c.signal);
    } else {
      session.type(c.input);
    }
    const int status = session.waitExit(5000);
    ASSERT_GE(status, 0) << c.name << ": still running";
    expectEnd(status, c.status, c.killedBy, c.name);
    expectGivenBack(session, c.name);
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(session.rowText(static_cast<int>(i)).substr(0, c.lines[i].size()), c.lines[i])
          << c.name << ": line " << i;
    }
  }
}

TEST(TerminalView, AButtonWhoseReleaseNeverComesIsLetGo) {
  // The viewer waits out a held button; a press whose release the terminal can no longer
  // report (the button let go outside the window) must not hold it there for ever.
  const TempBook book("button.exe", {blankPage(30, 0x1E)});
  struct Case {
    const char* name;
    bool kitty;
    std::string then;  // what the terminal sends after the press; then Esc
  };
  const Case cases[] = {
      {"the window loses the focus", false, "\x1b[O"},
      {"a key is pressed", false, "\x1b[B"},
      {"a key is pressed, kitty", true, "\x1b[1;1B\x1b[1;1:3B"},
      {"the mouse moves with no button down", false, moveTo(20, 8)},
  };
  for (const Case& c : cases) {
    SessionOptions options = viewOf(book.path());
    options.kitty = c.kitty;
    VtermSession session(options);
    std::vector<uint8_t> window(blankPage(25, 0x1E).rows);
    expectShown(session, window, {}, c.name);
    session.type(mouse(2, 40, 12, true));  // the right button: on page 1 it ends the viewer
    session.pump(200);
    EXPECT_EQ(session.waitExit(50), -1) << c.name << ": waits for the release";
    session.type(c.then);
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << c.name << ": let go, it ends";
    expectGivenBack(session, c.name);
  }
}

TEST(TerminalView, ABurstOfInputIsNotReplayedLongAfter) {
  // Pasted or flooded input: each click and key holds only until the next comes, so an Esc
  // typed after a burst of 300 is seen at once, not after 300 holds (18 s at 60 ms).
  const TempBook book("burst.exe", {blankPage(30, 0x1E)});
  struct Case {
    const char* name;
    bool kitty;
    std::string one;  // one item of the burst
  };
  const Case cases[] = {
      {"clicks", false, click(0, 10, 10)},
      {"keys, kitty", true, "\x1b[120u\x1b[120;1:3u"},
  };
  for (const Case& c : cases) {
    SessionOptions options = viewOf(book.path());
    options.kitty = c.kitty;
    VtermSession session(options);
    std::vector<uint8_t> window(blankPage(25, 0x1E).rows);
    expectShown(session, window, {}, c.name);
    std::string burst;
    for (int i = 0; i < 300; ++i) burst += c.one;
    session.type(burst + (c.kitty ? "\x1b[27u" : "\x1b"));
    EXPECT_EQ(exitStatus(session.waitExit(3000)), kNormalEnd) << c.name << ": Esc seen soon";
  }
}

TEST(TerminalView, SuspendAndResume) {
  const std::vector<uint8_t> book = readFile(demoBook());
  std::vector<uint8_t> window = pageWindow(book, 1, 0);
  for (const bool kitty : {false, true}) {
    SessionOptions options = viewOf(demoBook());
    options.kitty = kitty;
    VtermSession session(options);
    expectShown(session, window, {}, "before Ctrl-Z");
    session.type(kitty ? "\x1b[122;5u" : "\x1a");
    EXPECT_TRUE(session.waitFor([&] { return !session.altScreen(); }, 5000));
    const auto stopped = [&] {
      std::ifstream stat("/proc/" + std::to_string(session.pid()) + "/stat");
      std::string pid, name, state;
      stat >> pid >> name >> state;
      return state == "T";
    };
    EXPECT_TRUE(session.waitFor(stopped, 5000)) << "the process stops";
    expectGivenBack(session, "suspended");
    session.signal(SIGCONT);
    EXPECT_TRUE(session.waitFor([&] { return session.altScreen(); }, 5000));
    expectShown(session, window, {}, "after the resume, drawn anew");
    session.type(kitty ? "\x1b[27u" : "\x1b");
    EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd);
    expectGivenBack(session, "after the resume");
  }
}

TEST(TerminalView, NoTerminalToShowTheBookIn) {
  // Without a controlling terminal (a new session), and on a terminal that cannot draw.
  const std::string command = std::string("setsid -w ") + SCREENBOOK_BINARY + " view " +
                              demoBook().string() + " </dev/null 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  const int status = pclose(pipe);
  EXPECT_EQ(exitStatus(status), 2);
  EXPECT_NE(text.find("there is no terminal to show the book in"), std::string::npos) << text;

  SessionOptions options = viewOf(demoBook());
  options.term = "dumb";
  VtermSession session(options);
  EXPECT_EQ(exitStatus(session.waitExit(5000)), 2);
  EXPECT_NE(session.output().find("TERM=dumb"), std::string::npos) << session.output();
  EXPECT_EQ(session.output().find("\x1b"), std::string::npos) << "nothing drawn";
}

}  // namespace

namespace {

// A page's own palette and font (page facts): the terminal writes the palette's colours as
// 24-bit colour, or the nearest of its 16, and says once at the end that it could not load
// the font.
TEST(TerminalView, APagesOwnPaletteAndFont) {
  // Colour c as the background of column c and the foreground of a full block in column
  // 20 + c.
  author::Page page = blankPage(25);
  for (int c = 0; c < 16; ++c) {
    page.rows[2 * static_cast<std::size_t>(c) + 1] = static_cast<uint8_t>(c << 4 & 0x70);
    page.rows[2 * static_cast<std::size_t>(20 + c)] = 0xDB;
    page.rows[2 * static_cast<std::size_t>(20 + c) + 1] = static_cast<uint8_t>(c);
  }
  author::PagePalette palette{};
  std::array<textmode::Rgb, 16> colours{};
  // Colours the DAC's 6 bits a channel hold exactly (level six as six << 2 | six >> 4).
  const auto level = [](std::size_t six) { return static_cast<uint8_t>(six << 2 | six >> 4); };
  for (std::size_t c = 0; c < 16; ++c) {
    colours[c] = {level(4 + 3 * c), level(60 - 3 * c), level(c % 2 ? 12 : 48)};
    palette[3 * c] = colours[c].red;
    palette[3 * c + 1] = colours[c].green;
    palette[3 * c + 2] = colours[c].blue;
  }
  page.facts.palette = palette;
  author::Page withFont = page;
  withFont.facts.font = author::PageFont{8, 256, std::vector<uint8_t>(8 * 256, 0x5A)};
  const auto program = author::viewerProgramImage(false);
  const TempBook coloured("own-palette.exe", {page}, 0, program);
  const TempBook fonted("own-font.exe", {withFont}, 0, program);
  for (const bool trueColour : {true, false}) {
    for (const bool font : {false, true}) {
      const std::string name =
          std::string(trueColour ? "24-bit" : "16 colours") + (font ? ", a font of its own" : "");
      SessionOptions options = viewOf(font ? fonted.path() : coloured.path());
      options.colorterm = trueColour ? "truecolor" : "";
      VtermSession session(options);
      ASSERT_TRUE(session.waitFor([&] { return session.cell(0, 20).character == U'█'; }, 5000))
          << name;
      session.settle(200);
      for (std::size_t c = 0; c < 16; ++c) {
        const auto foreground = session.cell(0, 20 + static_cast<int>(c)).foreground;
        const auto background = session.cell(0, static_cast<int>(c)).background;
        if (trueColour) {
          const terminal_test::Rgb wanted{colours[c].red, colours[c].green, colours[c].blue};
          EXPECT_EQ(foreground, wanted) << name << ": foreground " << c;
          if (c < 8) {
            EXPECT_EQ(background, wanted) << name << ": background " << c;
          }
        } else {
          const int nearest = textmode::ansiIndex(textmode::nearestVgaColour(colours[c]));
          EXPECT_EQ(session.cell(0, 20 + static_cast<int>(c)).foregroundIndex, nearest)
              << name << ": foreground " << c;
        }
      }
      session.type("\x1b");
      EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd) << name;
      const bool said = session.output().find("a page has a font of its own") != std::string::npos;
      EXPECT_EQ(said, font) << name;
      expectGivenBack(session, name);
    }
  }
}

}  // namespace

namespace {

// A book of 44 pages with a SAUCE record a file list appended is judged from its head and its
// end, and shown; each page's rows are read when the page is opened, so that a page written
// over after the first window shows its new rows.
TEST(TerminalView, EachPageIsReadWhenItIsOpened) {
  const auto write = [](author::Page& page, int row, const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i)
      page.rows[static_cast<std::size_t>(row) * kRowBytes + 2 * i] = static_cast<uint8_t>(text[i]);
  };
  std::vector<author::Page> pages = {blankPage(25)};
  for (int p = 2; p <= 44; ++p) {
    if (p <= 26) write(pages[0], p - 2, "to page " + std::to_string(p));
    author::Page page = blankPage(100, 0x1E);
    for (int row = 0; row < 100; ++row)
      write(page, row, "page " + std::to_string(p) + " row " + std::to_string(row + 1));
    if (p <= 26) page.link = {static_cast<uint8_t>(p - 1), 1, 80};
    pages.push_back(std::move(page));
  }
  const TempBook temp("each-page.exe", pages, 0, author::viewerProgramImage());
  std::vector<uint8_t> record(128, 0);
  const std::string mark = "SAUCE00listed by a BBS";
  std::copy(mark.begin(), mark.end(), record.begin());
  std::ofstream(temp.path(), std::ios::binary | std::ios::app)
      .write(reinterpret_cast<const char*>(record.data()), static_cast<long>(record.size()));
  const std::vector<uint8_t> before = temp.bytes();

  VtermSession session(viewOf(temp.path()));
  expectFirstWindow(session, before, "page 1 of a book with a SAUCE record appended");
  // Page 26's rows written over in place, the file's size kept.
  author::Page later = blankPage(100, 0x4F);
  for (int row = 0; row < 100; ++row)
    write(later, row, "written later, row " + std::to_string(row + 1));
  {
    std::fstream file(temp.path(), std::ios::binary | std::ios::in | std::ios::out);
    const auto entry = before.data() + 12003 + 25 * 5;
    file.seekp(12228 + static_cast<long>(entry[0] | entry[1] << 8) * kRowBytes);
    file.write(reinterpret_cast<const char*>(later.rows.data()),
               static_cast<long>(later.rows.size()));
  }
  const std::vector<uint8_t> after = temp.bytes();
  ASSERT_EQ(after.size(), before.size());
  session.type(moveTo(3, 24));
  session.pump(100);
  session.type(click(0, 3, 24));
  std::vector<uint8_t> shown = pageWindow(after, 26, 0);
  drawPointer(shown, 3, 24);
  expectShown(session, shown, {}, "page 26 as the file holds it when it is opened");
  session.type("\x1b");
  std::vector<uint8_t> menu = pageWindow(after, 1, 0);
  drawPointer(menu, 3, 24);
  expectShown(session, menu, {}, "the menu again");
  session.type(moveTo(3, 0));
  session.pump(100);
  session.type(click(0, 3, 0));
  shown = pageWindow(after, 2, 0);
  drawPointer(shown, 3, 0);
  expectShown(session, shown, {}, "page 2");
  session.type("\x1b");
  session.pump(100);
  session.type("\x1b");
  EXPECT_EQ(exitStatus(session.waitExit(5000)), kNormalEnd);
  expectGivenBack(session, "after the book");
}

}  // namespace
