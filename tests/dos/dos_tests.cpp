// The viewer as a real DOS program, in DOSBox: books from `screenbook pack` and the demo book
// are started from a batch file, driven with keys and the mouse, and judged by the screen
// DOSBox shows and the error level the batch file catches.
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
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

// --- Pages against `screenbook render`'s pictures of them ---

// A PNG file as a Picture (libpng's simplified reader).
Picture readPng(const fs::path& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str()))
    throw std::runtime_error(path.string() + ": " + image.message);
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    const std::string message = image.message;
    png_image_free(&image);
    throw std::runtime_error(path.string() + ": " + message);
  }
  Picture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  for (std::size_t i = 0; i + 2 < rgb.size(); i += 3)
    picture.pixels.push_back(uint32_t{rgb[i]} << 16 | uint32_t{rgb[i + 1]} << 8 | rgb[i + 2]);
  return picture;
}

// `screenbook render` of `file` (more words after it) in cells of `cellWidth` pixels, as a
// Picture; an empty one when render fails.
Picture renderPicture(const Workspace& workspace, const fs::path& file, int cellWidth,
                      const std::vector<std::string>& more = {}) {
  const fs::path png = workspace / ("render-" + std::to_string(cellWidth) + ".png");
  std::vector<std::string> command{
      SCREENBOOK_BINARY,         "render", file.string(), "--letter-spacing",
      std::to_string(cellWidth), "-o",     png.string()};
  command.insert(command.end(), more.begin(), more.end());
  if (run(command) != 0) return {};
  return readPng(png);
}

// The bits of a pixel's colour that both pictures hold: the VGA's DAC keeps 6 of each
// component, which DOSBox widens to 8 by two zero bits and render (as ansilove) by repeating
// their top two; and DOSBox draws some screens (the 512-character font in 9-pixel cells) at
// 16 bits a pixel, 5 of red, 6 of green, 5 of blue.
constexpr uint32_t kComparedBits = 0xF8FCF8;

// How a picture of the screen differs from the one it should be: the pixels and the text
// cells (of `cellWidth` x 16 pixels) they lie in, the first few described.
struct PictureDifference {
  bool comparable = false;  // the two are of one size, 25 rows of 80 cells
  int pixels = 0;
  std::vector<std::pair<int, int>> cells;  // column, row
  std::string described;
};

PictureDifference pictureDifference(const Picture& seen, const Picture& expected,
                                    std::optional<std::pair<int, int>> leftOut = std::nullopt) {
  PictureDifference difference;
  if (seen.width != expected.width || seen.height != expected.height || seen.height != kRows * 16 ||
      (seen.width != kColumns * 8 && seen.width != kColumns * 9)) {
    difference.described = "the screen is " + std::to_string(seen.width) + "x" +
                           std::to_string(seen.height) + ", render's picture " +
                           std::to_string(expected.width) + "x" + std::to_string(expected.height);
    return difference;
  }
  difference.comparable = true;
  const int cellWidth = seen.width / kColumns;
  std::ostringstream out;
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      if (leftOut == std::pair{column, row}) continue;
      int wrong = 0;
      for (int y = row * 16; y < row * 16 + 16; ++y)
        for (int x = column * cellWidth; x < (column + 1) * cellWidth; ++x) {
          if (((seen.at(x, y) ^ expected.at(x, y)) & kComparedBits) == 0) continue;
          if (++wrong == 1 && difference.cells.size() < 4)
            out << "cell " << column << "," << row << " pixel " << x << "," << y << ": " << std::hex
                << seen.at(x, y) << " not " << expected.at(x, y) << std::dec << "\n";
        }
      if (wrong == 0) continue;
      difference.pixels += wrong;
      difference.cells.emplace_back(column, row);
    }
  difference.described = std::to_string(difference.pixels) + " pixels in " +
                         std::to_string(difference.cells.size()) + " cells differ\n" + out.str();
  return difference;
}

// Polls the screen until it is `render`'s picture (made for the width the screen shows, 8 or
// 9 pixels a cell) but for at most `allowedCells` cells; returns the last difference.
PictureDifference waitForPicture(DosBox& dosbox,
                                 const std::function<Picture(int cellWidth)>& renderFor,
                                 int allowedCells,
                                 std::optional<std::pair<int, int>> leftOut = std::nullopt,
                                 std::chrono::milliseconds timeout = 30s) {
  std::map<int, Picture> rendered;
  PictureDifference difference;
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    const Picture seen = dosbox.picture();
    const int cellWidth = seen.width / kColumns;
    if (cellWidth == 8 || cellWidth == 9) {
      if (!rendered.contains(cellWidth)) rendered[cellWidth] = renderFor(cellWidth);
      difference = pictureDifference(seen, rendered[cellWidth], leftOut);
      if (difference.comparable && static_cast<int>(difference.cells.size()) <= allowedCells)
        return difference;
    } else {
      difference = pictureDifference(seen, {}, leftOut);
    }
    std::this_thread::sleep_for(200ms);
  } while (std::chrono::steady_clock::now() < end);
  return difference;
}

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

  // How long a tap the viewer saw may take to show on a busy machine, where DOSBox gets a
  // fraction of a core: `done` waits this long before a tap counts as unseen. A tap taken
  // again after one that was only slow acts twice.
  static constexpr std::chrono::milliseconds kTapShows = 15s;

  // Taps `key` (press and release at once) until `done`. A tap that the viewer's loop did not
  // see between its two bytes, so that the screen is still as `before` describes it once
  // `done` has waited kTapShows, is tried again, up to three times.
  bool tapUntil(DosBox& dosbox, const std::string& key, const std::function<bool()>& done,
                const std::function<bool()>& before) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      dosbox.tap(key);
      if (done()) return true;
      if (!before()) return false;
      std::fprintf(stderr, "%s: tap %d of 3 not seen\n", key.c_str(), attempt + 1);
    }
    return false;
  }

  int waitForLevel(const DosBox& dosbox, const std::string& name) {
    for (int i = 0; i < 100 && dosbox.errorLevel(name) < 0; ++i) {
      std::this_thread::sleep_for(100ms);
    }
    return dosbox.errorLevel(name);
  }

  // A picture of the prompt's screen once it shows `lines` and nothing else, unchanged in
  // two pictures 300 ms apart (the cell of the blinking cursor, below them, left out); an
  // empty one if it never did. Cells of 8 or 9 pixels alike.
  static Picture promptPicture(DosBox& dosbox, const std::vector<std::string>& lines) {
    const int cursorRow = static_cast<int>(lines.size());
    auto shows = [&](const Picture& picture) {
      const int cellWidth = picture.width / kColumns;
      if ((cellWidth != 8 && cellWidth != 9) || picture.height != kRows * 16) return false;
      for (int row = 0; row < kRows; ++row)
        for (int column = 0; column < kColumns; ++column) {
          if (row == cursorRow && column == 0) continue;
          const bool text =
              row < cursorRow &&
              static_cast<std::size_t>(column) < lines[static_cast<std::size_t>(row)].size() &&
              lines[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] != ' ';
          bool lit = false;
          for (int y = row * 16; y < row * 16 + 16 && !lit; ++y)
            for (int x = column * cellWidth; x < (column + 1) * cellWidth && !lit; ++x)
              lit = picture.at(x, y) != 0;
          if (lit != text) return false;
        }
      return true;
    };
    Picture last;
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < end) {
      Picture picture = dosbox.picture();
      if (shows(picture) && last.width == picture.width &&
          pictureDifference(picture, last, std::pair{0, cursorRow}).cells.empty())
        return picture;
      last = std::move(picture);
      std::this_thread::sleep_for(300ms);
    }
    return {};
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
                     dosbox, book, 1, [](int top) { return top == 120; }, &seen, kTapShows) == 120;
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
        dosbox, key, [&] { return waitForExactly(dosbox, after, seen, kTapShows); },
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
// and 16 colours unlike the VGA's, of which such a page shows the first 8.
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
          // Bit 3 picks the font's half and brightens nothing.
          const uint32_t expected = colour(on ? attribute & 0x07 : (attribute >> 4) & 0x07);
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

// --- Pages against `screenbook render`'s pictures of them (helpers above) ---

// Art an artist drew in a font and colours of their own: an XBin of 25 rows on bright
// backgrounds whose glyphs are frames round bits of their code (nothing like the VGA's, each
// unlike the others, the rightmost column set so that a ninth column shows), with a palette
// that is the VGA's 16 colours in another order, each a little off. Every code and every
// attribute appears.
std::vector<uint8_t> ownArtXbin(int characters) {
  std::vector<uint8_t> file = {'X', 'B', 'I', 'N', 0x1A, kColumns, 0, kRows, 0, 16};
  file.push_back(static_cast<uint8_t>(0x01 | 0x02 | 0x08 | (characters == 512 ? 0x10 : 0)));
  constexpr int kOrder[16] = {11, 4, 14, 1, 9, 6, 0, 13, 3, 15, 8, 2, 12, 7, 10, 5};
  for (const int colour : kOrder) {
    const int levels[3] = {(colour & 4 ? 42 : 0) + (colour & 8 ? 21 : 0),
                           (colour & 2 ? 42 : 0) + (colour & 8 ? 21 : 0),
                           (colour & 1 ? 42 : 0) + (colour & 8 ? 21 : 0)};
    for (int i = 0; i < 3; ++i) file.push_back(static_cast<uint8_t>(levels[i] ^ (i + 1)));
  }
  for (int glyph = 0; glyph < characters; ++glyph)
    for (int line = 0; line < 16; ++line) {
      const bool edge = line == 0 || line == 15;
      file.push_back(static_cast<uint8_t>(
          edge ? ((glyph + (glyph >> 8)) % 2 ? 0xFF : 0x81)
               : ((glyph * 37 + line * 11 + (glyph >> 8) * 91) & 0x7E) | 0x81));
    }
  for (int row = 0; row < kRows; ++row)
    for (int column = 0; column < kColumns; ++column) {
      const int cell = row * kColumns + column;
      file.push_back(static_cast<uint8_t>(cell % 256));
      file.push_back(static_cast<uint8_t>((cell * 7 + row) & 0xFF));
    }
  return file;
}

const std::vector<std::string> kBanner = {
    "screenbook 1.0 - self-displaying text screens",
    "this compiler/viewer was coded by tamsel ( tamsel@example.org )"};

struct OwnArtCase {
  const char* name;
  int characters;
  const char* machine;  // svga_s3: 8-pixel cells; vgaonly: the VGA's 9
};

void PrintTo(const OwnArtCase& test, std::ostream* out) { *out << test.name; }

class OwnArtTest : public DosBoxTest, public ::testing::WithParamInterface<OwnArtCase> {};

// The screen of the DOS prompt after `cls` and `echo`ed `lines`, as DOSBox shows it in its
// ROM font and the VGA's colours: a picture taken while PROBE W waits for a key (the batch
// lines before `then`), once the screen reads as those lines; the key then goes on.
std::vector<std::string> promptPictureLines(const std::vector<std::string>& lines) {
  std::vector<std::string> batch = {"cls"};
  for (const std::string& line : lines) batch.push_back("echo " + line);
  batch.push_back("PROBE.EXE W");
  return batch;
}

// The piece packed by `screenbook pack` is shown on DOS exactly as `screenbook render` draws
// the book's page, in its own font and palette (the one cell the mouse driver's pointer
// inverts allowed); after the end the DOS prompt's screen is pixel for pixel the same text
// in the ROM font and the VGA's colours as DOSBox showed it before the book ran (the cell
// under the blinking cursor left out).
TEST_P(OwnArtTest, IsShownAsRenderDrawsItAndThePromptComesBackInTheRomFont) {
  const OwnArtCase& test = GetParam();
  Workspace workspace;
  writeFile(workspace / "own.xb", ownArtXbin(test.characters));
  ASSERT_EQ(pack({"-o", (workspace / "OWN.EXE").string(), (workspace / "own.xb").string()}), 0);
  fs::copy_file(DOS_PROBE_EXE, workspace / "PROBE.EXE");
  std::vector<std::string> lines = {"the user's own screen"};
  lines.insert(lines.end(), kBanner.begin(), kBanner.end());
  std::vector<std::string> batch = promptPictureLines(lines);
  batch.insert(batch.end(),
               {"cls", "echo the user's own screen", "OWN.EXE", "SAVELEVEL OWN", "PROBE.EXE W"});
  DosBox dosbox(display(), workspace.directory(), batch, "fixed 20000", test.machine);
  const Picture romFont = promptPicture(dosbox, lines);
  ASSERT_GT(romFont.width, 0) << "the prompt's screen never showed its lines";
  dosbox.key("space");

  const PictureDifference page = waitForPicture(
      dosbox,
      [&](int cellWidth) { return renderPicture(workspace, workspace / "OWN.EXE", cellWidth); }, 1);
  EXPECT_TRUE(page.comparable && page.cells.size() <= 1) << page.described;
  dosbox.key("Escape");
  EXPECT_EQ(waitForLevel(dosbox, "OWN"), 154);
  const PictureDifference after = waitForPicture(
      dosbox, [&](int) { return romFont; }, 0, std::pair{0, 3});
  EXPECT_TRUE(after.comparable && after.cells.empty()) << after.described;
  dosbox.key("space");
  EXPECT_TRUE(dosbox.waitForExit(20s));
}

INSTANTIATE_TEST_SUITE_P(Render, OwnArtTest,
                         ::testing::Values(OwnArtCase{"Font256EightDots", 256, "svga_s3"},
                                           OwnArtCase{"Font512EightDots", 512, "svga_s3"},
                                           OwnArtCase{"Font256NineDots", 256, "vgaonly"},
                                           OwnArtCase{"Font512NineDots", 512, "vgaonly"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// A Ctrl-C that DOS meets during start-up, after the viewer has loaded the page's font and
// programmed its colours (PROBE X raises INT 23h at the viewer's next DOS call then, as DOS
// does with BREAK ON): the viewer ends with 255 and the prompt's screen is as it was, in the
// ROM font and the VGA's colours.
TEST_F(DosBoxTest, CtrlCAfterTheFontLoadGivesTheRomFontAndColoursBack) {
  Workspace workspace;
  writeFile(workspace / "own.xb", ownArtXbin(256));
  ASSERT_EQ(pack({"-o", (workspace / "OWN.EXE").string(), (workspace / "own.xb").string()}), 0);
  fs::copy_file(DOS_PROBE_EXE, workspace / "PROBE.EXE");
  const std::vector<std::string> lines = {"the user's own screen"};
  std::vector<std::string> batch = promptPictureLines(lines);
  batch.insert(batch.end(), {"cls", "echo the user's own screen", "PROBE.EXE X OWN.EXE",
                             "SAVELEVEL BREAK", "PROBE.EXE W"});
  DosBox dosbox(display(), workspace.directory(), batch);
  const Picture romFont = promptPicture(dosbox, lines);
  ASSERT_GT(romFont.width, 0) << "the prompt's screen never showed its line";
  dosbox.key("space");
  EXPECT_EQ(waitForLevel(dosbox, "BREAK"), 255);
  const PictureDifference after = waitForPicture(
      dosbox, [&](int) { return romFont; }, 0, std::pair{0, 1});
  EXPECT_TRUE(after.comparable && after.cells.empty()) << after.described;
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
