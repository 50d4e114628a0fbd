// The viewer as a real DOS program, in DOSBox: books from `screenbook pack` and the demo book
// are started from a batch file, driven with keys and the mouse, and judged by the screen
// DOSBox shows and the error level the batch file catches.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <span>
#include <sstream>
#include <thread>

#include "tests/dos/dosbox.h"

namespace dos_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kProgramRegion = 12000;
constexpr std::size_t kRowArea = 12228;
constexpr std::size_t kRowBytes = 160;
constexpr int kRowSlots = 500;
constexpr int kClearedSlots = 250;

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

bool haveDosBox() { return run({"sh", "-c", "command -v dosbox"}) == 0; }

// A book as the viewer reads it: the table at 12000, rows from 12228.
struct Book {
  std::vector<uint8_t> bytes;
  int firstRow(int entry) const {
    const std::size_t at = kProgramRegion + 5 * static_cast<std::size_t>(entry) - 2;
    return bytes.at(at) | bytes.at(at + 1) << 8;
  }
  // What the row store holds for `page` after loading it: its rows from slot 1, at most 500,
  // then zero slots up to slot 250.
  std::vector<uint8_t> slots(int page) const {
    const int first = firstRow(page);
    const int rows = std::min(firstRow(page + 1) - first, kRowSlots);
    const auto span =
        std::span(bytes).subspan(kRowArea + static_cast<std::size_t>(first) * kRowBytes,
                                 static_cast<std::size_t>(rows) * kRowBytes);
    std::vector<uint8_t> slots(span.begin(), span.end());
    if (rows < kClearedSlots) slots.resize(kClearedSlots * kRowBytes, 0);
    return slots;
  }
  int rowEnd(int page) const {
    return std::min(firstRow(page + 1) - firstRow(page), kRowSlots) + 1;
  }
  int lastTopRow(int page) const { return std::max(1, rowEnd(page) - kRows); }
  Screen window(int page, int topRow) const {
    const std::vector<uint8_t> all = slots(page);
    const auto begin = all.begin() + (topRow - 1) * static_cast<std::ptrdiff_t>(kRowBytes);
    return screenOfRows({begin, begin + kRows * static_cast<std::ptrdiff_t>(kRowBytes)});
  }
};

// A page of `rows` rows, each telling its number, in changing colours.
std::vector<uint8_t> numberedRows(int rows) {
  std::vector<uint8_t> bytes;
  for (int row = 1; row <= rows; ++row) {
    char text[128];
    std::snprintf(text, sizeof text, " row %04d of %04d%64s", row, rows, "");
    for (int column = 0; column < kColumns; ++column) {
      bytes.push_back(static_cast<uint8_t>(text[column]));
      bytes.push_back(static_cast<uint8_t>(0x10 * (row % 7 + 1) + (column + row) % 16));
    }
  }
  return bytes;
}

class Workspace {
 public:
  Workspace() {
    char pattern[] = "/tmp/screenbook-dos-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
  }
  ~Workspace() {
    std::error_code ignored;
    fs::remove_all(directory_, ignored);
  }
  const fs::path& directory() const { return directory_; }
  fs::path operator/(const std::string& name) const { return directory_ / name; }

 private:
  fs::path directory_;
};

int pack(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{SCREENBOOK_BINARY, "pack"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run(command);
}

Book demoBook() { return {readFile(DEMO_BOOK)}; }

class DosBoxTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!haveDosBox()) return;
    try {
      display_ = new VirtualDisplay();
      glyphs_ = new GlyphTable();
      learnGlyphs();
    } catch (const std::exception& error) {
      learnProblem_ = new std::string(error.what());
    }
  }

  static void TearDownTestSuite() {
    delete glyphs_;
    delete display_;
    delete learnProblem_;
    glyphs_ = nullptr;
    display_ = nullptr;
    learnProblem_ = nullptr;
  }

  // The calibration book shows every character code and colour in known places.
  static void learnGlyphs() {
    Workspace workspace;
    std::vector<uint8_t> rows = GlyphTable::calibrationRows();
    writeFile(workspace / "calib.bin", rows);
    if (pack({"--format", "bin", "-o", (workspace / "CALIB.EXE").string(),
              (workspace / "calib.bin").string()}) != 0) {
      learnProblem_ = new std::string("screenbook pack refused the calibration page");
      return;
    }
    DosBox dosbox(*display_, workspace.directory(), {"CALIB.EXE"});
    std::string problem = "no picture";
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      if (glyphs_->learn(dosbox.picture(), &problem)) {
        // Learnt from what the viewer showed: it must read back as the page itself.
        const Screen seen = glyphs_->decode(dosbox.picture());
        if (matchesWithPointer(*glyphs_, seen, screenOfRows(rows))) {
          dosbox.key("Escape");
          dosbox.waitForExit(10s);
          return;
        }
        problem = "the calibration page does not read back as itself:\n" + describe(seen);
      }
      std::this_thread::sleep_for(200ms);
    }
    learnProblem_ = new std::string(problem);
  }

  void SetUp() override {
    if (!haveDosBox()) GTEST_SKIP() << "dosbox is not installed: the DOS tests do not run";
    ASSERT_EQ(learnProblem_, nullptr) << "glyphs not learnt: " << *learnProblem_;
  }

  const GlyphTable& glyphs() const { return *glyphs_; }
  const VirtualDisplay& display() const { return *display_; }

  // The top row of `page`'s window that `screen` shows (the pointer may be on it), or 0.
  static int topRowShown(const Book& book, int page, const Screen& screen) {
    for (int top = 1; top <= book.lastTopRow(page); ++top) {
      if (matchesWithPointer(*glyphs_, screen, book.window(page, top))) return top;
    }
    return 0;
  }

  // Waits for a window of `page` that `accept` takes; returns its top row, 0 if none came.
  int waitForWindow(DosBox& dosbox, const Book& book, int page,
                    const std::function<bool(int)>& accept, std::string* seen,
                    std::chrono::milliseconds timeout = 20s) {
    int top = 0;
    const Screen screen = waitForScreen(
        dosbox, glyphs(),
        [&](const Screen& s) {
          top = topRowShown(book, page, s);
          return top != 0 && accept(top);
        },
        timeout);
    *seen = describe(screen);
    return top != 0 && accept(top) ? top : 0;
  }

  // Taps `key` (press and release at once) until `done`. A tap that the viewer's loop did not
  // see between its two bytes, so that the screen is still as `before` describes it, is tried
  // again, up to three times.
  bool tapUntil(DosBox& dosbox, const std::string& key, const std::function<bool()>& done,
                const std::function<bool()>& before) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      dosbox.tap(key);
      if (done()) return true;
      if (!before()) return false;
    }
    return false;
  }

  int waitForLevel(const DosBox& dosbox, const std::string& name) {
    for (int i = 0; i < 100 && dosbox.errorLevel(name) < 0; ++i) {
      std::this_thread::sleep_for(100ms);
    }
    return dosbox.errorLevel(name);
  }

  static VirtualDisplay* display_;
  static GlyphTable* glyphs_;
  static std::string* learnProblem_;
};

VirtualDisplay* DosBoxTest::display_ = nullptr;
GlyphTable* DosBoxTest::glyphs_ = nullptr;
std::string* DosBoxTest::learnProblem_ = nullptr;

unsigned word(const std::vector<uint8_t>& bytes, std::size_t at) {
  return bytes.at(at) | bytes.at(at + 1) << 8;
}

// The executable as DOS will see it: the MZ header declares exactly the file's bytes as the
// image, so in a book DOS loads the viewer and leaves the pages on disk.
TEST(DosExecutable, HeaderDeclaresExactlyTheImageAndEveryBookCarriesIt) {
  const std::vector<uint8_t> exe = readFile(DOS_VIEWER_EXE);
  ASSERT_GE(exe.size(), 32u);
  EXPECT_EQ(exe[0], 'M');
  EXPECT_EQ(exe[1], 'Z');
  const unsigned lastPage = word(exe, 2), pages = word(exe, 4);
  EXPECT_EQ(pages * 512 - (lastPage != 0 ? 512 - lastPage : 0), exe.size());
  EXPECT_EQ(word(exe, 6), 0u) << "relocations";
  EXPECT_EQ(word(exe, 8) * 16u, 32u) << "header size";
  EXPECT_EQ(word(exe, 0x0E), 0xFFF0u) << "SS: the PSP's segment";
  EXPECT_EQ(word(exe, 0x16), 0xFFF0u) << "CS: the PSP's segment";
  EXPECT_EQ(word(exe, 0x14), 0x0100u) << "IP: the start of the image";
  // Globals and the 16384-byte stack lie behind the image, within the minimum.
  EXPECT_GE(word(exe, 0x10), 0x100u + exe.size() - 32 + 16384) << "SP";
  EXPECT_GE(word(exe, 0x0A) * 16u, 16384u) << "minimum allocation";
  EXPECT_LE(exe.size(), kProgramRegion);

  const std::vector<uint8_t> book = readFile(DEMO_BOOK);
  ASSERT_GE(book.size(), kRowArea);
  EXPECT_TRUE(std::equal(exe.begin(), exe.end(), book.begin())) << "the demo book's program";
  EXPECT_TRUE(std::all_of(book.begin() + static_cast<std::ptrdiff_t>(exe.size()),
                          book.begin() + static_cast<std::ptrdiff_t>(kProgramRegion),
                          [](uint8_t byte) { return byte == 0; }));
}

TEST_F(DosBoxTest, DemoBookFirstWindowAndScrollKeys) {
  Workspace workspace;
  const Book book = demoBook();
  ASSERT_EQ(book.bytes.size(), 45828u);
  fs::copy_file(DEMO_BOOK, workspace / "DEMO.EXE");
  DosBox dosbox(display(), workspace.directory(), {"DEMO.EXE", "SAVELEVEL DEMO"});
  std::string seen;

  ASSERT_EQ(waitForWindow(
                dosbox, book, 1, [](int top) { return top == 1; }, &seen),
            1)
      << "the first window of page 1 did not appear:\n"
      << seen;

  // Down held: one row a pass, 30 ms a pass, so some rows but never a window at once.
  dosbox.keyDown("Down");
  std::this_thread::sleep_for(300ms);
  dosbox.keyUp("Down");
  std::this_thread::sleep_for(200ms);
  const int afterDown = waitForWindow(
      dosbox, book, 1, [](int top) { return top > 1; }, &seen);
  EXPECT_GT(afterDown, 1) << seen;
  EXPECT_LT(afterDown, 1 + 25) << "Down moved a whole window";

  // PgDn moves one row a pass too, not 25.
  dosbox.keyDown("Next");
  std::this_thread::sleep_for(100ms);
  dosbox.keyUp("Next");
  std::this_thread::sleep_for(200ms);
  const int afterPgDn = waitForWindow(
      dosbox, book, 1, [&](int top) { return top > afterDown; }, &seen);
  EXPECT_GT(afterPgDn, afterDown) << seen;
  EXPECT_LT(afterPgDn, afterDown + 25) << "PgDn moved a whole window";

  dosbox.key("End");
  EXPECT_EQ(waitForWindow(
                dosbox, book, 1, [&](int top) { return top == 120; }, &seen),
            120)
      << "End: the window ending with page 1's last row:\n"
      << seen;
  dosbox.key("Home");
  EXPECT_EQ(waitForWindow(
                dosbox, book, 1, [](int top) { return top == 1; }, &seen),
            1)
      << "Home: the first window:\n"
      << seen;

  dosbox.key("Escape");
  EXPECT_TRUE(dosbox.waitForExit(20s));
  EXPECT_EQ(dosbox.errorLevel("DEMO"), 154);
}

TEST_F(DosBoxTest, DemoBookLinkToPage2AndEscBackToWherePage1WasLeft) {
  Workspace workspace;
  const Book book = demoBook();
  fs::copy_file(DEMO_BOOK, workspace / "DEMO.EXE");
  DosBox dosbox(display(), workspace.directory(), {"DEMO.EXE", "SAVELEVEL DEMO"});
  std::string seen;
  ASSERT_EQ(waitForWindow(
                dosbox, book, 1, [](int top) { return top == 1; }, &seen),
            1)
      << seen;
  dosbox.key("End");
  ASSERT_EQ(waitForWindow(
                dosbox, book, 1, [](int top) { return top == 120; }, &seen),
            120)
      << seen;

  // The link is on row 136 of page 1, columns 4 to 11: screen row 16 with the window at 120.
  const int linkScreenRow = 136 - 120;
  struct Click {
    int column;  // 1-based
    bool hits;
  };
  for (const Click click : {Click{12, false}, Click{3, false}, Click{11, true}, Click{4, true}}) {
    SCOPED_TRACE("click on column " + std::to_string(click.column));
    dosbox.pointAt(click.column - 1, linkScreenRow);
    dosbox.click(1);
    if (!click.hits) {
      std::this_thread::sleep_for(500ms);
      EXPECT_EQ(topRowShown(book, 1, glyphs().decode(dosbox.picture())), 120)
          << "a click beside the link changed the window";
      continue;
    }
    EXPECT_EQ(waitForWindow(
                  dosbox, book, 2, [](int top) { return top == 1; }, &seen),
              1)
        << "page 2 did not open:\n"
        << seen;
    // A tap, tried again only if DOSBox dropped it.
    const bool back = tapUntil(
        dosbox, "Escape",
        [&] {
          return waitForWindow(
                     dosbox, book, 1, [](int top) { return top == 120; }, &seen, 3s) == 120;
        },
        [&] { return topRowShown(book, 2, glyphs().decode(dosbox.picture())) == 1; });
    EXPECT_TRUE(back) << "Esc did not bring page 1 back where it was left:\n" << seen;
  }
  // Esc held as a person holds it, not tapped: page 1 comes back where it was left once the
  // key is up, and the book runs on.
  dosbox.pointAt(4, linkScreenRow);
  dosbox.click(1);
  ASSERT_EQ(waitForWindow(
                dosbox, book, 2, [](int top) { return top == 1; }, &seen),
            1)
      << "page 2 did not open:\n"
      << seen;
  // Off the link row before going back, so that nothing but the keys acts.
  dosbox.pointAt(40, 10);

  dosbox.keyDown("Escape");
  std::this_thread::sleep_for(150ms);
  dosbox.keyUp("Escape");
  EXPECT_EQ(waitForWindow(
                dosbox, book, 1, [](int top) { return top == 120; }, &seen),
            120)
      << "Esc held 150 ms did not bring page 1 back where it was left:\n"
      << seen;
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(dosbox.errorLevel("DEMO"), -1) << "the viewer ended after going back";

  dosbox.key("Up");
  const int afterUp = waitForWindow(
      dosbox, book, 1, [](int top) { return top < 120; }, &seen);
  EXPECT_GT(afterUp, 0) << "the book did not react to Up after going back:\n" << seen;
  dosbox.key("Escape");
  EXPECT_TRUE(dosbox.waitForExit(20s));
  EXPECT_EQ(dosbox.errorLevel("DEMO"), 154);
}

// A link highlighted as the viewer draws it on the screen: each cell's foreground and
// background swapped (with blinking on, the foreground's brightness and the blink bit kept);
// a cell of one colour on itself gets the background turned round instead.
Screen withHighlight(Screen screen, int screenRow, int first, int last) {
  for (int column = first; column <= last; ++column) {
    Cell& cell = screen[static_cast<std::size_t>(screenRow * kColumns + column - 1)];
    const uint8_t was = cell.attribute;
    uint8_t now = static_cast<uint8_t>(((was & 0x07) << 4) | ((was >> 4) & 0x07) | (was & 0x88));
    if (now == was) now = static_cast<uint8_t>(was ^ 0x70);
    cell.attribute = now;
  }
  return screen;
}

class LinkKeysTest : public DosBoxTest {
 protected:
  bool waitForExactly(DosBox& dosbox, const Screen& expected, std::string* seen,
                      std::chrono::milliseconds timeout = 20s) {
    const Screen screen = waitForScreen(
        dosbox, glyphs(),
        [&](const Screen& s) { return matchesWithPointer(glyphs(), s, expected); }, timeout);
    *seen = describe(screen) + "\nexpected:\n" + describe(glyphs().canonical(expected));
    return matchesWithPointer(glyphs(), screen, expected);
  }

  // Taps `key` until the screen is `after`, tried again while it is still `before`.
  bool tapTo(DosBox& dosbox, const std::string& key, const Screen& before, const Screen& after,
             std::string* seen) {
    return tapUntil(
        dosbox, key, [&] { return waitForExactly(dosbox, after, seen, 3s); },
        [&] { return matchesWithPointer(glyphs(), glyphs().decode(dosbox.picture()), before); });
  }
};

TEST_F(LinkKeysTest, TabAndEnterOpenTheDemosPage2AndEscBringsTheMenuBackHighlighted) {
  Workspace workspace;
  const Book book = demoBook();
  fs::copy_file(DEMO_BOOK, workspace / "DEMO.EXE");
  DosBox dosbox(display(), workspace.directory(), {"DEMO.EXE", "SAVELEVEL DEMO"});
  std::string seen;
  const Screen first = book.window(1, 1);
  ASSERT_TRUE(waitForExactly(dosbox, first, &seen)) << seen;

  // The link (row 136, columns 4 to 11) comes into view on the bottom row, highlighted.
  const Screen tabbed = withHighlight(book.window(1, 136 - 24), 24, 4, 11);
  ASSERT_TRUE(tapTo(dosbox, "Tab", first, tabbed, &seen)) << "Tab:\n" << seen;
  const Screen page2 = book.window(2, 1);
  ASSERT_TRUE(tapTo(dosbox, "Return", tabbed, page2, &seen)) << "Enter:\n" << seen;
  ASSERT_TRUE(tapTo(dosbox, "Escape", page2, tabbed, &seen)) << "Esc:\n" << seen;

  dosbox.key("Escape");
  EXPECT_TRUE(dosbox.waitForExit(20s));
  EXPECT_EQ(dosbox.errorLevel("DEMO"), 154);
}

TEST_F(LinkKeysTest, ShiftTabGoesRoundFromTheFirstLinkToTheLast) {
  Workspace workspace;
  writeFile(workspace / "menu.bin", numberedRows(60));
  for (const char* name : {"p2.bin", "p3.bin", "p4.bin"})
    writeFile(workspace / name, numberedRows(30));
  // In the order of the page: page 3's link (row 5), page 4's (row 5, further right), page 2's
  // (row 40, below the first window).
  ASSERT_EQ(
      pack({"--format", "bin", "-o", (workspace / "LINKS.EXE").string(),
            (workspace / "menu.bin").string(), (workspace / "p2.bin@40:5-12").string(),
            (workspace / "p3.bin@5:20-30").string(), (workspace / "p4.bin@5:50-60").string()}),
      0);
  const Book book{readFile(workspace / "LINKS.EXE")};
  DosBox dosbox(display(), workspace.directory(), {"LINKS.EXE", "SAVELEVEL LINKS"});
  std::string seen;
  const Screen first = book.window(1, 1);
  ASSERT_TRUE(waitForExactly(dosbox, first, &seen)) << seen;

  const Screen onFirst = withHighlight(first, 4, 20, 30);
  ASSERT_TRUE(tapTo(dosbox, "Tab", first, onFirst, &seen)) << "Tab:\n" << seen;
  // Shift held as a person holds it, well before the Tab.
  dosbox.keyDown("Shift_L");
  std::this_thread::sleep_for(200ms);
  const Screen onLast = withHighlight(book.window(1, 40 - 24), 24, 5, 12);
  const bool round = tapTo(dosbox, "Tab", onFirst, onLast, &seen);
  std::this_thread::sleep_for(100ms);
  dosbox.keyUp("Shift_L");
  ASSERT_TRUE(round) << "Shift-Tab:\n" << seen;
  ASSERT_TRUE(tapTo(dosbox, "Return", onLast, book.window(2, 1), &seen)) << "Enter:\n" << seen;

  dosbox.key("Escape");
  ASSERT_TRUE(waitForExactly(dosbox, onLast, &seen)) << "Esc:\n" << seen;
  dosbox.key("Escape");
  EXPECT_TRUE(dosbox.waitForExit(20s));
  EXPECT_EQ(dosbox.errorLevel("LINKS"), 154);
}

// A book written under a name DOS cannot hold: pack says the name DOS shows, and DOS starts
// the book by that name.
TEST_F(DosBoxTest, TheNamePackSaysDosShowsStartsTheBook) {
  Workspace workspace;
  writeFile(workspace / "page.bin", numberedRows(30));
  const fs::path book = workspace / "my art pack.exe";
  std::string said;
  ASSERT_EQ(run({"sh", "-c", "\"$0\" pack --format bin -o \"$1\" \"$2\" 2>&1", SCREENBOOK_BINARY,
                 book.string(), (workspace / "page.bin").string()},
                &said),
            0)
      << said;
  const std::string lead = "DOS will show it as ";
  const auto at = said.find(lead);
  ASSERT_NE(at, std::string::npos) << said;
  const std::string name = said.substr(at + lead.size(), said.find('\n', at) - at - lead.size());
  ASSERT_FALSE(name.empty());
  const Book expected{readFile(book)};
  DosBox dosbox(display(), workspace.directory(), {name, "SAVELEVEL NAMED"});
  std::string seen;
  EXPECT_EQ(waitForWindow(
                dosbox, expected, 1, [](int top) { return top == 1; }, &seen),
            1)
      << "DOS did not start " << name << ":\n"
      << seen;
  dosbox.key("Escape");
  EXPECT_TRUE(dosbox.waitForExit(20s));
  EXPECT_EQ(dosbox.errorLevel("NAMED"), 154);
}

// A tall piece's parts read through on DOS: Down at the bottom of part 1 shows the top of
// part 2, Up there the bottom of part 1 again.
TEST_F(LinkKeysTest, DownAtTheBottomOfAPartGoesOnToTheNext) {
  Workspace workspace;
  writeFile(workspace / "tall.bin", numberedRows(1200));
  ASSERT_EQ(pack({"--format", "bin", "-o", (workspace / "TALL.EXE").string(),
                  (workspace / "tall.bin").string()}),
            0);
  const Book book{readFile(workspace / "TALL.EXE")};
  DosBox dosbox(display(), workspace.directory(), {"TALL.EXE", "SAVELEVEL TALL"});
  std::string seen;
  const Screen menu = book.window(1, 1);
  ASSERT_TRUE(waitForExactly(dosbox, menu, &seen)) << seen;
  // Part 1 is page 2: its link is entry 2's (table bytes 10 to 12).
  const int first = book.bytes.at(kProgramRegion + 10), last = book.bytes.at(kProgramRegion + 11);
  const int linkRow = book.bytes.at(kProgramRegion + 12);
  ASSERT_LE(linkRow, 25);
  const Screen tabbed = withHighlight(menu, linkRow - 1, first, last);
  ASSERT_TRUE(tapTo(dosbox, "Tab", menu, tabbed, &seen)) << "Tab:\n" << seen;
  ASSERT_TRUE(tapTo(dosbox, "Return", tabbed, book.window(2, 1), &seen)) << "Enter:\n" << seen;
  dosbox.key("End");
  const int bottom = book.lastTopRow(2);
  ASSERT_EQ(waitForWindow(
                dosbox, book, 2, [&](int top) { return top == bottom; }, &seen),
            bottom)
      << seen;
  ASSERT_TRUE(tapTo(dosbox, "Down", book.window(2, bottom), book.window(3, 1), &seen))
      << "Down at the bottom of part 1:\n"
      << seen;
  ASSERT_TRUE(tapTo(dosbox, "Up", book.window(3, 1), book.window(2, bottom), &seen))
      << "Up at the top of part 2:\n"
      << seen;
  dosbox.key("Escape");
  ASSERT_TRUE(waitForExactly(dosbox, tabbed, &seen)) << "Esc:\n" << seen;
  dosbox.key("Escape");
  EXPECT_TRUE(dosbox.waitForExit(20s));
  EXPECT_EQ(dosbox.errorLevel("TALL"), 154);
}

// A screen of text lines in attribute 7, as `cls` and `echo` leave it.
Screen textScreen(const std::vector<std::string>& lines) {
  Screen screen;
  screen.fill({' ', 0x07});
  for (std::size_t row = 0; row < lines.size(); ++row) {
    for (std::size_t column = 0; column < lines[row].size(); ++column) {
      screen[row * kColumns + column].character = static_cast<uint8_t>(lines[row][column]);
    }
  }
  return screen;
}

// The cell under the DOS prompt's blinking cursor is left out of comparisons.
bool matchesButCursor(const GlyphTable& glyphs, Screen screen, Screen expected, int column,
                      int row) {
  expected = glyphs.canonical(expected);
  screen[cellAt(row, column)] = expected[cellAt(row, column)] = {};
  return screen == expected;
}

TEST_F(DosBoxTest, EscOnPage1GivesBackTheUsersScreenWithTheBanner) {
  Workspace workspace;
  const Book book = demoBook();
  fs::copy_file(DEMO_BOOK, workspace / "DEMO.EXE");
  fs::copy_file(DOS_PROBE_EXE, workspace / "PROBE.EXE");
  DosBox dosbox(display(), workspace.directory(),
                {"cls", "echo the user's own screen", "echo   before the book", "DEMO.EXE",
                 "SAVELEVEL DEMO", "PROBE.EXE W"});
  std::string seen;
  ASSERT_EQ(waitForWindow(
                dosbox, book, 1, [](int top) { return top == 1; }, &seen),
            1)
      << seen;
  dosbox.key("Escape");
  EXPECT_EQ(waitForLevel(dosbox, "DEMO"), 154);

  const Screen expected =
      textScreen({"the user's own screen", "  before the book",
                  "screenbook 1.0 - self-displaying text screens",
                  "this compiler/viewer was coded by tamsel ( tamsel@example.org )"});
  const Screen screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
    return matchesButCursor(glyphs(), s, expected, 0, 4);
  });
  EXPECT_TRUE(matchesButCursor(glyphs(), screen, expected, 0, 4))
      << describe(screen) << differences(screen, glyphs().canonical(expected));

  // PROBE W waits for a key through the BIOS: it ends only when vector 9 is the BIOS's
  // again and no key of the viewer's run was left in the buffer.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(dosbox.waitForExit(500ms)) << "keys of the viewer's run were left for DOS";
  dosbox.key("space");
  EXPECT_TRUE(dosbox.waitForExit(20s)) << "the keyboard did not come back to DOS";
}

// A book of one page made by hand behind the given viewer executable.
std::vector<uint8_t> onePageBook(const std::vector<uint8_t>& exe,
                                 const std::vector<uint8_t>& rows) {
  std::vector<uint8_t> bytes = exe;
  bytes.resize(kProgramRegion, 0);
  std::vector<uint8_t> table(kRowArea - kProgramRegion, 0);
  table[1] = 0x4E;
  table[2] = 1;
  const std::size_t count = rows.size() / kRowBytes;
  table[8] = static_cast<uint8_t>(count);
  table[9] = static_cast<uint8_t>(count >> 8);
  bytes.insert(bytes.end(), table.begin(), table.end());
  bytes.insert(bytes.end(), rows.begin(), rows.end());
  return bytes;
}

// Attribute bit 7 as a bright background: the bright-background viewer shows it steadily,
// and after it the next program finds the blink bit on again, as DOS keeps it.
TEST_F(DosBoxTest, BrightBackgroundBookShowsBitSevenAsABrightBackgroundAndGivesBlinkingBack) {
  Workspace workspace;
  // Blue text on red; bit 7 makes the red bright, or makes the text blink.
  std::vector<uint8_t> rows = numberedRows(25);
  for (std::size_t i = 1; i < rows.size(); i += 2) rows[i] = 0xC1;
  writeFile(workspace / "BRIGHT.EXE", onePageBook(readFile(DOS_BRIGHT_VIEWER_EXE), rows));
  writeFile(workspace / "PLAIN.EXE", onePageBook(readFile(DOS_VIEWER_EXE), rows));
  DosBox dosbox(display(), workspace.directory(),
                {"BRIGHT.EXE", "SAVELEVEL BRIGHT", "PLAIN.EXE", "SAVELEVEL PLAIN"});
  const Screen bright = screenOfRows(rows);
  std::vector<uint8_t> dark = rows;
  for (std::size_t i = 1; i < dark.size(); i += 2) dark[i] = 0x41;
  const Screen blinkingShown = screenOfRows(dark);
  Screen blinkingHidden;
  blinkingHidden.fill({' ', 0x44});

  Screen screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
    return matchesWithPointer(glyphs(), s, bright, true);
  });
  ASSERT_TRUE(matchesWithPointer(glyphs(), screen, bright, true))
      << "no bright backgrounds:\n"
      << describe(screen) << differences(screen, glyphs().canonical(bright, true));
  // Steady: pictures taken across more than one blink period all show the same.
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(200ms);
    screen = glyphs().decode(dosbox.picture());
    EXPECT_TRUE(matchesWithPointer(glyphs(), screen, bright, true))
        << "picture " << i << " differs:\n"
        << describe(screen);
  }
  dosbox.key("Escape");
  EXPECT_EQ(waitForLevel(dosbox, "BRIGHT"), 154);

  // The plain viewer leaves the blink bit as it finds it: its page blinks, on a dark red.
  screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
    return matchesWithPointer(glyphs(), s, blinkingShown);
  });
  EXPECT_TRUE(matchesWithPointer(glyphs(), screen, blinkingShown))
      << "after the bright-background book the blink bit stayed off:\n"
      << describe(screen);
  screen = waitForScreen(
      dosbox, glyphs(),
      [&](const Screen& s) { return matchesWithPointer(glyphs(), s, blinkingHidden); }, 5s);
  EXPECT_TRUE(matchesWithPointer(glyphs(), screen, blinkingHidden))
      << "the text never blinked off:\n"
      << describe(screen);
  dosbox.key("Escape");
  EXPECT_EQ(waitForLevel(dosbox, "PLAIN"), 154);
  EXPECT_TRUE(dosbox.waitForExit(20s));
}

// A page with a font and palette of its own, in the page facts block behind the rows
// (textmode/book_layout.h): a 512-character font whose every glyph is its own bit pattern,
// and 16 colours unlike the VGA's.
struct FactsBook {
  std::vector<uint8_t> rows;
  std::vector<uint8_t> font;     // 512 glyphs of 16 rows
  std::vector<uint8_t> palette;  // 16 x R G B
  std::vector<uint8_t> bytes;
};

FactsBook factsBook() {
  FactsBook book;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      book.rows.push_back(static_cast<uint8_t>(row * kColumns + column));
      // Attribute bit 3 picks the font's second half: rows alternate between the halves.
      book.rows.push_back(row % 2 == 0 ? 0x1F : 0x27);
    }
  for (int glyph = 0; glyph < 512; ++glyph)
    for (int line = 0; line < 16; ++line)
      book.font.push_back(static_cast<uint8_t>(glyph * 37 + line * 11 + (glyph >> 8) * 91));
  for (int colour = 0; colour < 16; ++colour)
    for (int part = 0; part < 3; ++part)
      book.palette.push_back(static_cast<uint8_t>((colour * 53 + part * 97 + 40) & 0xFC));
  book.bytes = onePageBook(readFile(DOS_VIEWER_EXE), book.rows);
  book.bytes[0x1F] |= 0x02;  // the mark: a facts block follows the rows
  const uint32_t block = static_cast<uint32_t>(book.bytes.size());
  const uint32_t fontAt = block + 8 + 16;
  const uint32_t paletteAt = fontAt + static_cast<uint32_t>(book.font.size());
  std::vector<uint8_t> facts = {'S', 'B', 'F', '1', 1, 0, 16, 0};
  facts.insert(facts.end(), {0x06, 16, 1, 0});  // a font and a palette; 16 lines, 512
  for (const uint32_t at : {fontAt, paletteAt})
    for (int i = 0; i < 4; ++i) facts.push_back(static_cast<uint8_t>(at >> (8 * i)));
  facts.insert(facts.end(), 4, 0);
  facts.insert(facts.end(), book.font.begin(), book.font.end());
  facts.insert(facts.end(), book.palette.begin(), book.palette.end());
  book.bytes.insert(book.bytes.end(), facts.begin(), facts.end());
  return book;
}

// Pixels of the picture that are not what the page's font and palette draw, up to a few
// described; the DAC keeps 6 bits of each component, widened back as the emulator does.
std::string fontAndPaletteDifferences(const FactsBook& book, const Picture& picture, int* wrong) {
  *wrong = 0;
  std::ostringstream out;
  if (picture.width != kColumns * 8 || picture.height != kRows * 16)
    return "the picture is " + std::to_string(picture.width) + "x" +
           std::to_string(picture.height) + ", not 640x400";
  auto colour = [&](int index) {
    uint32_t rgb = 0;
    for (int part = 0; part < 3; ++part) {
      const int six = book.palette[static_cast<std::size_t>(3 * index + part)] >> 2;
      rgb = rgb << 8 | static_cast<uint32_t>((six << 2) | (six >> 4));
    }
    return rgb;
  };
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
      if (d > 4 || d < -4) return false;
    }
    return true;
  };
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      const std::size_t cell = static_cast<std::size_t>(row * kColumns + column) * 2;
      const uint8_t code = book.rows[cell], attribute = book.rows[cell + 1];
      const std::size_t glyph = (attribute & 0x08 ? 256u : 0u) + code;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 8; ++x) {
          const bool on = (book.font[glyph * 16 + static_cast<std::size_t>(y)] >> (7 - x)) & 1;
          const uint32_t expected = colour(on ? attribute & 0x0F : (attribute >> 4) & 0x07);
          const uint32_t seen = picture.at(column * 8 + x, row * 16 + y);
          if (near(seen, expected)) continue;
          if (++*wrong <= 5)
            out << "cell " << column << "," << row << " pixel " << x << "," << y << ": " << std::hex
                << seen << " not " << expected << std::dec << "\n";
        }
    }
  return out.str();
}

TEST_F(DosBoxTest, APagesOwnFontAndPaletteAreShownAndTheRomFontAndColoursComeBack) {
  Workspace workspace;
  const FactsBook book = factsBook();
  writeFile(workspace / "FONT.EXE", book.bytes);
  fs::copy_file(DOS_PROBE_EXE, workspace / "PROBE.EXE");
  // PROBE W keeps DOSBox, and the prompt's screen, until a key.
  DosBox dosbox(display(), workspace.directory(),
                {"cls", "echo the user's own screen", "FONT.EXE", "SAVELEVEL FONT", "PROBE.EXE W"});
  int wrong = -1;
  std::string problems;
  const auto end = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < end) {
    problems = fontAndPaletteDifferences(book, dosbox.picture(), &wrong);
    if (wrong == 0 && problems.empty()) break;
    std::this_thread::sleep_for(200ms);
  }
  // The mouse pointer may cover one cell.
  EXPECT_LE(wrong, 16 * 8) << problems;
  EXPECT_TRUE(wrong >= 0 && problems.find("picture is") == std::string::npos) << problems;
  dosbox.key("Escape");
  EXPECT_EQ(waitForLevel(dosbox, "FONT"), 154);

  // The DOS prompt's screen reads back in the ROM font and the VGA's colours, which the
  // glyph table learnt.
  const Screen expected =
      textScreen({"the user's own screen", "screenbook 1.0 - self-displaying text screens",
                  "this compiler/viewer was coded by tamsel ( tamsel@example.org )"});
  const Screen screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
    return matchesButCursor(glyphs(), s, expected, 0, 3);
  });
  EXPECT_TRUE(matchesButCursor(glyphs(), screen, expected, 0, 3))
      << describe(screen) << differences(screen, glyphs().canonical(expected));
  dosbox.key("space");
  EXPECT_TRUE(dosbox.waitForExit(20s));
}

// A book of two pages, the first blinking, the second (by its page facts) on bright
// backgrounds, linked from row 1 of the first: every cell blue on red with attribute bit 7.
std::vector<uint8_t> mixedModeBook(std::vector<uint8_t>* page1, std::vector<uint8_t>* page2) {
  auto pageRows = [](int page) {
    std::vector<uint8_t> rows;
    for (int row = 1; row <= kRows; ++row) {
      char text[128];
      std::snprintf(text, sizeof text, " page %d row %02d%66s", page, row, "");
      for (int column = 0; column < kColumns; ++column) {
        rows.push_back(static_cast<uint8_t>(text[column]));
        rows.push_back(0xC1);
      }
    }
    return rows;
  };
  *page1 = pageRows(1);
  *page2 = pageRows(2);
  std::vector<uint8_t> bytes = readFile(DOS_VIEWER_EXE);
  bytes.resize(kProgramRegion, 0);
  bytes[0x1F] |= 0x02;  // the mark: a facts block follows the rows
  std::vector<uint8_t> table(kRowArea - kProgramRegion, 0);
  table[1] = 0x4E;
  table[2] = 2;
  table[8] = kRows;  // entry 2: rows from 25, its link on row 1 of page 1, columns 1-80
  table[10] = 1;
  table[11] = 80;
  table[12] = 1;
  table[13] = 2 * kRows;  // the sentinel
  bytes.insert(bytes.end(), table.begin(), table.end());
  bytes.insert(bytes.end(), page1->begin(), page1->end());
  bytes.insert(bytes.end(), page2->begin(), page2->end());
  std::vector<uint8_t> facts = {'S', 'B', 'F', '1', 2, 0, 16, 0};
  facts.resize(8 + 2 * 16, 0);
  facts[8 + 16] = 0x01;  // page 2: bright backgrounds
  bytes.insert(bytes.end(), facts.begin(), facts.end());
  return bytes;
}

TEST_F(DosBoxTest, ABookMixingBlinkingAndBrightPagesSetsTheBlinkBitAtEachPageLoad) {
  Workspace workspace;
  std::vector<uint8_t> page1, page2;
  writeFile(workspace / "MIXED.EXE", mixedModeBook(&page1, &page2));
  DosBox dosbox(display(), workspace.directory(), {"MIXED.EXE", "SAVELEVEL MIXED"});
  // Blinking: the cell's background is dark red and the text comes and goes.
  std::vector<uint8_t> dark = page1;
  for (std::size_t i = 1; i < dark.size(); i += 2) dark[i] = 0x41;
  Screen hidden;
  hidden.fill({' ', 0x44});
  auto blinks = [&](const char* when) {
    Screen screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
      return matchesWithPointer(glyphs(), s, screenOfRows(dark));
    });
    EXPECT_TRUE(matchesWithPointer(glyphs(), screen, screenOfRows(dark)))
        << when << ": page 1 is not on a dark background:\n"
        << describe(screen);
    screen = waitForScreen(
        dosbox, glyphs(), [&](const Screen& s) { return matchesWithPointer(glyphs(), s, hidden); },
        5s);
    EXPECT_TRUE(matchesWithPointer(glyphs(), screen, hidden))
        << when << ": page 1's text never blinked off:\n"
        << describe(screen);
  };
  blinks("at the start");

  dosbox.pointAt(5, 0);
  dosbox.click(1);
  dosbox.pointAt(40, 12);
  const Screen bright = screenOfRows(page2);
  Screen screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
    return matchesWithPointer(glyphs(), s, bright, true);
  });
  ASSERT_TRUE(matchesWithPointer(glyphs(), screen, bright, true))
      << "page 2 not on bright backgrounds:\n"
      << describe(screen) << differences(screen, glyphs().canonical(bright, true));
  for (int i = 0; i < 5; ++i) {
    std::this_thread::sleep_for(200ms);
    screen = glyphs().decode(dosbox.picture());
    EXPECT_TRUE(matchesWithPointer(glyphs(), screen, bright, true))
        << "page 2, picture " << i << ":\n"
        << describe(screen);
  }

  dosbox.key("Escape");
  blinks("back from page 2");
  dosbox.key("Escape");
  EXPECT_EQ(waitForLevel(dosbox, "MIXED"), 154);
  EXPECT_TRUE(dosbox.waitForExit(20s));
}

TEST_F(DosBoxTest, StartedInAGraphicsModeTheViewerRunsInTextModeAndLeavesItBlank) {
  Workspace workspace;
  const Book book = demoBook();
  fs::copy_file(DEMO_BOOK, workspace / "DEMO.EXE");
  fs::copy_file(DOS_PROBE_EXE, workspace / "PROBE.EXE");
  DosBox dosbox(display(), workspace.directory(),
                {"cls", "PROBE.EXE G", "DEMO.EXE", "SAVELEVEL DEMO", "PROBE.EXE W"});
  std::string seen;
  ASSERT_EQ(waitForWindow(
                dosbox, book, 1, [](int top) { return top == 1; }, &seen),
            1)
      << "no 80x25 text window after a start in mode 13h:\n"
      << seen;
  dosbox.key("Escape");
  EXPECT_EQ(waitForLevel(dosbox, "DEMO"), 154);
  // The screen saved after the switch to mode 3 is blank; the banner stands on it from the
  // top left, where the switch put the cursor.
  const Screen expected =
      textScreen({"screenbook 1.0 - self-displaying text screens",
                  "this compiler/viewer was coded by tamsel ( tamsel@example.org )"});
  const Screen screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
    return matchesButCursor(glyphs(), s, expected, 0, 2);
  });
  EXPECT_TRUE(matchesButCursor(glyphs(), screen, expected, 0, 2))
      << describe(screen) << differences(screen, glyphs().canonical(expected));
  dosbox.key("space");
  EXPECT_TRUE(dosbox.waitForExit(20s));
}

// The function of the link map that holds `offset`.
std::string functionAt(const fs::path& elf, unsigned offset) {
  std::string symbols;
  run({"nm", "-C", "--defined-only", "-n", elf.string()}, &symbols);
  std::istringstream lines(symbols);
  std::string line, name;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string address, kind, symbol;
    words >> address >> kind;
    std::getline(words, symbol);
    if (kind != "T" && kind != "t") continue;
    if (std::stoul(address, nullptr, 16) > offset) break;
    name = symbol.substr(1);
  }
  return name;
}

TEST_F(DosBoxTest, ViewerWithoutPagesEndsWithFailure100AtTheTableRead) {
  Workspace workspace;
  fs::copy_file(DOS_VIEWER_EXE, workspace / "VIEWER.EXE");
  fs::copy_file(DOS_PROBE_EXE, workspace / "PROBE.EXE");
  DosBox dosbox(display(), workspace.directory(),
                {"cls", "VIEWER.EXE", "SAVELEVEL VIEWER", "PROBE.EXE W"});
  EXPECT_EQ(waitForLevel(dosbox, "VIEWER"), 100);
  const std::regex report("Runtime error 100 at 0000:([0-9A-F]{4})\\.");
  std::smatch match;
  const Screen screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
    const std::string first = rowText(s, 0);
    return std::regex_match(first, match, report) && rowText(s, 1).empty();
  });
  const std::string first = rowText(screen, 0);
  ASSERT_TRUE(std::regex_match(first, match, report)) << describe(screen);
  // The place is the check after the table's read, in openContainer.
  EXPECT_EQ(functionAt(std::string(DOS_VIEWER_EXE) + ".elf",
                       static_cast<unsigned>(std::stoul(match[1], nullptr, 16))),
            "openContainer(char const*)");
  dosbox.key("space");
  EXPECT_TRUE(dosbox.waitForExit(20s));
}

// The value of an absolute symbol of the link (a number the link script computed).
unsigned long linkSymbol(const fs::path& elf, const std::string& name) {
  std::string symbols;
  run({"nm", elf.string()}, &symbols);
  std::istringstream lines(symbols);
  std::string address, kind, symbol;
  while (lines >> address >> kind >> symbol) {
    if (symbol == name) return std::stoul(address, nullptr, 16);
  }
  return 0;
}

TEST_F(DosBoxTest, TooLittleMemoryWritesTheShortfallAndEndsWith154) {
  Workspace workspace;
  // Names of one length give both programs environments of one size, so both get the same
  // block of memory.
  fs::copy_file(DEMO_BOOK, workspace / "DEMO1.EXE");
  fs::copy_file(DOS_PROBE_EXE, workspace / "PROBE.EXE");
  // DOSBox's loadfix takes conventional memory away, here 500 KB of it.
  DosBox dosbox(display(), workspace.directory(),
                {"cls", "loadfix -500 > NUL", "PROBE.EXE M", "DEMO1.EXE", "SAVELEVEL LOW",
                 "loadfix -f > NUL", "PROBE.EXE W"});
  EXPECT_EQ(waitForLevel(dosbox, "LOW"), 154);
  const std::regex granted("granted ([0-9]+)");
  const std::regex line("You'll need about ([0-9]+) more memory to run this\\.");
  std::smatch memory, shortfall;
  const Screen screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
    const std::string one = rowText(s, 0), two = rowText(s, 1);
    // The DOS cursor blinks on row 3; a picture without it is waited for.
    return std::regex_match(one, memory, granted) && std::regex_match(two, shortfall, line) &&
           rowText(s, 2).empty();
  });
  const std::string one = rowText(screen, 0), two = rowText(screen, 1);
  ASSERT_TRUE(std::regex_match(one, memory, granted)) << describe(screen);
  ASSERT_TRUE(std::regex_match(two, shortfall, line)) << describe(screen);
  // Free memory is what DOS granted less the program's own paragraphs (PSP, code, data,
  // stack); the shortfall is what that lacks of 160000.
  const long programBytes =
      16 * static_cast<long>(linkSymbol(std::string(DOS_VIEWER_EXE) + ".elf", "__heap_paragraph"));
  ASSERT_GT(programBytes, 0);
  EXPECT_EQ(std::stol(shortfall[1]), 160000 - (std::stol(memory[1]) - programBytes));
  // The line is in the attribute found under the cursor, and nothing else was written.
  for (std::size_t column = 0; column < two.size(); ++column) {
    if (two[column] != ' ') {
      EXPECT_EQ(screen[kColumns + column].attribute, 0x07) << column;
    }
  }
  for (int row = 2; row < kRows; ++row) EXPECT_EQ(rowText(screen, row), "") << describe(screen);
  dosbox.key("space");
  EXPECT_TRUE(dosbox.waitForExit(20s));
}

// Long pages: End shows the window ending with the last row the row store holds.
struct LongPage {
  int rows;
  bool packed;  // through `screenbook pack`; else laid out by hand, as pack refuses it
};

void PrintTo(const LongPage& page, std::ostream* out) {
  *out << page.rows << " rows" << (page.packed ? ", packed" : ", laid out by hand");
}

class LongPageTest : public DosBoxTest, public ::testing::WithParamInterface<LongPage> {};

TEST_P(LongPageTest, EndShowsTheLastWindowAndHomeTheFirst) {
  const LongPage page = GetParam();
  Workspace workspace;
  const std::vector<uint8_t> rows = numberedRows(page.rows);
  const fs::path book = workspace / "LONG.EXE";
  if (page.packed) {
    writeFile(workspace / "long.bin", rows);
    ASSERT_EQ(pack({"--format", "bin", "-o", book.string(), (workspace / "long.bin").string()}), 0);
  } else {
    std::vector<uint8_t> bytes = readFile(DOS_VIEWER_EXE);
    bytes.resize(kRowArea, 0);
    bytes[kProgramRegion + 2] = 1;
    bytes[kProgramRegion + 8] = static_cast<uint8_t>(page.rows);
    bytes[kProgramRegion + 9] = static_cast<uint8_t>(page.rows >> 8);
    bytes.insert(bytes.end(), rows.begin(), rows.end());
    writeFile(book, bytes);
  }
  const Book expected{readFile(book)};
  ASSERT_EQ(expected.lastTopRow(1), 476);
  DosBox dosbox(display(), workspace.directory(), {"LONG.EXE", "SAVELEVEL LONG"});
  std::string seen;
  ASSERT_EQ(waitForWindow(
                dosbox, expected, 1, [](int top) { return top == 1; }, &seen),
            1)
      << seen;
  dosbox.key("End");
  EXPECT_EQ(waitForWindow(
                dosbox, expected, 1, [](int top) { return top == 476; }, &seen),
            476)
      << "End did not show rows 476 to 500:\n"
      << seen;
  dosbox.key("Home");
  EXPECT_EQ(waitForWindow(
                dosbox, expected, 1, [](int top) { return top == 1; }, &seen),
            1)
      << seen;
  dosbox.key("Escape");
  EXPECT_TRUE(dosbox.waitForExit(20s));
  EXPECT_EQ(dosbox.errorLevel("LONG"), 154);
}

INSTANTIATE_TEST_SUITE_P(Pages, LongPageTest,
                         ::testing::Values(LongPage{500, true}, LongPage{600, false}),
                         [](const auto& testCase) {
                           return std::to_string(testCase.param.rows) + "Rows";
                         });

// The run-time's Ctrl-Break and Ctrl-C ends, with PROBE (see probe.cpp). DOSBox's BIOS does not
// call INT 1Bh for Ctrl-Break, nor its DOS INT 23h for Ctrl-C, so PROBE raises them itself.
struct BreakCase {
  const char* name;
  const char* command;
  std::vector<std::string> lines;
  int level;
};

void PrintTo(const BreakCase& test, std::ostream* out) { *out << test.name; }

class BreakTest : public DosBoxTest, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(BreakTest, EndsWith255AtTheRightMoment) {
  const BreakCase& test = GetParam();
  Workspace workspace;
  fs::copy_file(DOS_PROBE_EXE, workspace / "PROBE.EXE");
  DosBox dosbox(
      display(), workspace.directory(),
      {"cls", std::string("PROBE.EXE ") + test.command, "SAVELEVEL PROBE", "PROBE.EXE W"});
  EXPECT_EQ(waitForLevel(dosbox, "PROBE"), test.level);
  const Screen screen = waitForScreen(dosbox, glyphs(), [&](const Screen& s) {
    for (std::size_t row = 0; row < test.lines.size(); ++row) {
      if (rowText(s, static_cast<int>(row)) != test.lines[row]) return false;
    }
    return rowText(s, static_cast<int>(test.lines.size())).empty();
  });
  for (std::size_t row = 0; row <= test.lines.size(); ++row) {
    EXPECT_EQ(rowText(screen, static_cast<int>(row)),
              row < test.lines.size() ? test.lines[row] : "")
        << describe(screen);
  }
  // The keyboard works afterwards: the vectors are DOS's and the BIOS's again.
  dosbox.key("space");
  EXPECT_TRUE(dosbox.waitForExit(20s));
}

INSTANTIATE_TEST_SUITE_P(
    Probe, BreakTest,
    ::testing::Values(
        BreakCase{"NoBreakEndsWithTheLowByte", "B", {"waiting for Ctrl-Break", "waited"}, 0x34},
        BreakCase{"CtrlBreakAtTheLineEnd", "K", {"Ctrl-Break in this line", "^C"}, 255},
        BreakCase{"CtrlCAtOnce", "C", {"Ctrl-C after this line"}, 255}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace dos_test
