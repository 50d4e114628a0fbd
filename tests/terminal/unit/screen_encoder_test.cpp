// The encoder's output, fed to libvterm, must leave exactly the frame on its screen, in as
// few bytes as the cases promise.
#include "machine/terminal/screen_encoder.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "machine/terminal/colours.h"
#include "machine/terminal/cp437.h"

namespace machine::terminal {
namespace {

constexpr int kRows = 25;
constexpr int kRowBytes = 160;
// The offset of the cell at 0-based `row` and `column` in a frame of 160-byte rows.
std::size_t cellByte(int row, int column) {
  return static_cast<std::size_t>(row * kRowBytes + column * 2);
}
using Frame = std::vector<uint8_t>;

// Rows of varied text and colour, as a page of a book has them.
Frame pageFrame(int firstRow, int rows = kRows) {
  Frame frame(static_cast<std::size_t>(rows) * kRowBytes);
  for (int row = 0; row < rows; ++row) {
    const int line = firstRow + row;
    for (int column = 0; column < 80; ++column) {
      uint8_t* cell = frame.data() + row * kRowBytes + column * 2;
      const bool text = column >= 4 && column < 40 + (line * 7) % 30;
      cell[0] = static_cast<uint8_t>(text ? 'A' + (line * 3 + column) % 26 : ' ');
      cell[1] = column < 2 ? 0x1B : (column % 17 == 0 ? 0x4E : 0x17);
    }
  }
  return frame;
}

class Oracle {
 public:
  explicit Oracle(int rows = kRows, int columns = 80) : rows_(rows) {
    vt_ = vterm_new(rows, columns);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_reset(screen_, 1);
  }
  ~Oracle() { vterm_free(vt_); }
  void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
  // Every cell of the frame's rows as the 16-colour mapping and the glyph table say.
  // The frame sits at `top`, `left` of the terminal.
  void expectShows(const Frame& frame, int rows, const std::string& context, int top = 0,
                   int left = 0) const {
    int mismatches = 0;
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < 80; ++column) {
        const uint8_t* cell = frame.data() + row * kRowBytes + column * 2;
        VTermScreenCell shown{};
        vterm_screen_get_cell(screen_, VTermPos{row + top, column + left}, &shown);
        const char32_t character = shown.chars[0] == 0 ? U' ' : shown.chars[0];
        const bool blank = cell[0] == ' ' || cell[0] == 0x00 || cell[0] == 0xFF;
        const int wantBackground = ansiIndex((cell[1] >> 4) & 7);
        const int wantForeground = ansiIndex(cell[1] & 15);
        bool ok = character == cp437ToUnicode(cell[0]) && VTERM_COLOR_IS_INDEXED(&shown.bg) &&
                  shown.bg.indexed.idx == wantBackground;
        // A blank shows only its background.
        if (!blank) {
          ok = ok && VTERM_COLOR_IS_INDEXED(&shown.fg) && shown.fg.indexed.idx == wantForeground &&
               (shown.attrs.blink != 0) == ((cell[1] & 0x80) != 0);
        }
        if (!ok && ++mismatches <= 3) {
          ADD_FAILURE() << context << ": cell " << row << "," << column << " shows U+" << std::hex
                        << uint32_t(character) << " for code " << int(cell[0]) << " attribute "
                        << int(cell[1]);
        }
      }
    }
  }
  // Cells outside the frame at `top`, `left` that are not blank in the terminal's own
  // colours.
  int marksOutside(int rows, int top, int left) const {
    int marked = 0;
    int terminalRows = 0;
    int terminalColumns = 0;
    vterm_get_size(vt_, &terminalRows, &terminalColumns);
    for (int row = 0; row < terminalRows; ++row) {
      for (int column = 0; column < terminalColumns; ++column) {
        if (row >= top && row < top + rows && column >= left && column < left + 80) continue;
        VTermScreenCell shown{};
        vterm_screen_get_cell(screen_, VTermPos{row, column}, &shown);
        if ((shown.chars[0] != 0 && shown.chars[0] != ' ') ||
            !VTERM_COLOR_IS_DEFAULT_BG(&shown.bg)) {
          ++marked;
        }
      }
    }
    return marked;
  }

 private:
  int rows_;
  VTerm* vt_;
  VTermScreen* screen_;
};

const ColourSettings kAnsi{ColourDepth::kAnsi16, false};

TEST(ScreenEncoder, FramesInSequenceLandExactly) {
  // Each step: the frame to show next, and what the bytes must (or must not) contain.
  struct Step {
    const char* name;
    std::function<Frame(const Frame&)> next;
    const char* mustContain;
    const char* orStartWith = nullptr;  // another form of the same step
  };
  const Step steps[] = {
      {"first frame", [](const Frame&) { return pageFrame(0); }, "\x1b[2J"},
      // With the cursor on the last row, a line feed scrolls.
      {"scroll down one row", [](const Frame&) { return pageFrame(1); }, "\x1b[S", "\n"},
      {"scroll down one more", [](const Frame&) { return pageFrame(2); }, "\x1b[S", "\n"},
      {"scroll up one row", [](const Frame&) { return pageFrame(1); }, "\x1b[T"},
      {"two rows at once", [](const Frame&) { return pageFrame(3); }, "\x1b[2S"},
      {"one cell changes",
       [](const Frame& shown) {
         Frame f = shown;
         f[cellByte(12, 40)] = 0x01;
         f[cellByte(12, 40) + 1] = 0xCE;
         return f;
       },
       "\x1b[13;41H"},
      {"another page", [](const Frame&) { return pageFrame(90); }, nullptr},
      {"every byte value",
       [](const Frame&) {
         Frame f(kRows * kRowBytes);
         for (std::size_t i = 0; i < kRows * 80; ++i) {
           f[i * 2] = static_cast<uint8_t>(i);
           f[i * 2 + 1] = static_cast<uint8_t>(i / 3);
         }
         return f;
       },
       nullptr},
  };
  ScreenEncoder encoder(kAnsi);
  Oracle oracle;
  Frame shown;
  for (const Step& step : steps) {
    const Frame frame = step.next(shown);
    const std::string bytes = encoder.encode(frame.data(), kRows);
    if (step.mustContain != nullptr) {
      EXPECT_TRUE(bytes.find(step.mustContain) != std::string::npos ||
                  (step.orStartWith != nullptr && bytes.rfind(step.orStartWith, 0) == 0))
          << step.name;
    }
    // No byte of the frame reaches the terminal as a control character: the only C0
    // bytes are ESC, BS, CR and LF of our own sequences.
    for (char c : bytes) {
      const auto u = static_cast<uint8_t>(c);
      EXPECT_TRUE(u >= 0x20 || u == 0x1B || u == '\b' || u == '\r' || u == '\n')
          << step.name << ": byte " << int(u);
    }
    oracle.feed(bytes);
    oracle.expectShows(frame, kRows, step.name);
    EXPECT_EQ(encoder.encode(frame.data(), kRows), "") << step.name << ": the same frame again";
    shown = frame;
  }
}

TEST(ScreenEncoder, ScrollIsCheaperThanRepaint) {
  ScreenEncoder encoder(kAnsi);
  const Frame top = pageFrame(0);
  const std::string full = encoder.encode(top.data(), kRows);
  const Frame next = pageFrame(1);
  const std::string scroll = encoder.encode(next.data(), kRows);
  EXPECT_LT(scroll.size() * 5, full.size());
}

TEST(ScreenEncoder, TallerTerminalScrollsOnlyOurRows) {
  ScreenEncoder encoder(kAnsi);
  encoder.setTerminalRows(40);
  Oracle oracle(40, 100);
  oracle.feed("\x1b[30;1Hbelow");
  for (int first : {0, 1, 2, 1, 0}) {
    const Frame frame = pageFrame(first);
    const std::string bytes = encoder.encode(frame.data(), kRows);
    oracle.feed(bytes);
    oracle.expectShows(frame, kRows, "first row " + std::to_string(first));
    if (first != 0) {
      EXPECT_NE(bytes.find("\x1b[1;25r"), std::string::npos);
    }
  }
}

TEST(ScreenEncoder, CentredInALargerTerminal) {
  // 120x40 with the frame at row 7, column 20: scrolls (within a region), edits and a
  // change of origin all land there, and nothing of ours lands beside or around it.
  ScreenEncoder encoder(kAnsi);
  encoder.setTerminalRows(40);
  encoder.setTerminalColumns(120);
  encoder.setRepeat(true);
  encoder.setOrigin(7, 20);
  Oracle oracle(40, 120);
  std::mt19937 random(9);
  int top = 7;
  int left = 20;
  for (int step = 0; step < 40; ++step) {
    Frame frame = pageFrame(step % 7 < 4 ? step : 20 - step);
    for (int e = 0; e < step % 5; ++e) {
      const std::size_t at = (random() % (kRows * 80)) * 2;
      frame[at] = static_cast<uint8_t>(random());
      frame[at + 1] = static_cast<uint8_t>(random());
    }
    if (step == 30) {
      top = 15;
      left = 40;
      encoder.setOrigin(top, left);
    }
    oracle.feed(encoder.encode(frame.data(), kRows));
    const std::string context = "step " + std::to_string(step);
    oracle.expectShows(frame, kRows, context, top, left);
    EXPECT_EQ(oracle.marksOutside(kRows, top, left), 0) << context;
    if (HasFailure()) break;
  }
}

TEST(ScreenEncoder, RandomEditsLandExactly) {
  // Random cells, runs of one cell and runs of blanks, with and without REP.
  for (const bool repeat : {false, true}) {
    std::mt19937 random(4);
    ScreenEncoder encoder(kAnsi);
    encoder.setSynchronizedOutput(true);
    encoder.setRepeat(repeat);
    Oracle oracle;
    Frame frame = pageFrame(0);
    for (int step = 0; step < 200; ++step) {
      const int edits = static_cast<int>(random() % 40);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = (random() % (kRows * 80)) * 2;
        const std::size_t run = e % 4 == 0 ? random() % 30 : 1;
        const auto code = static_cast<uint8_t>(e % 8 == 0 ? ' ' : random());
        const auto attribute = static_cast<uint8_t>(random());
        for (std::size_t i = 0; i < run && at + i * 2 < frame.size(); ++i) {
          frame[at + i * 2] = code;
          frame[at + i * 2 + 1] = attribute;
        }
      }
      const std::string bytes = encoder.encode(frame.data(), kRows);
      // Frames longer than 512 bytes come wrapped in synchronized output; shorter ones,
      // which go out in one write, bare.
      if (!bytes.empty()) {
        const bool wrapped = bytes.rfind("\x1b[?2026h", 0) == 0;
        if (wrapped) {
          EXPECT_GT(bytes.size() - 16, 512u) << "a short frame wrapped, step " << step;
          EXPECT_EQ(bytes.substr(bytes.size() - 8), "\x1b[?2026l");
        } else {
          EXPECT_LE(bytes.size(), 512u) << "a long frame not wrapped, step " << step;
          EXPECT_EQ(bytes.find("\x1b[?2026"), std::string::npos);
        }
      }
      oracle.feed(bytes);
      oracle.expectShows(frame, kRows,
                         std::string(repeat ? "REP, " : "") + "step " + std::to_string(step));
      if (HasFailure()) break;
    }
  }
}

TEST(ScreenEncoder, RunsAreErasedAndRepeated) {
  constexpr Repeat kNone = Repeat::kNone;
  constexpr Repeat kAscii = Repeat::kAscii;
  constexpr Repeat kAll = Repeat::kAll;
  // Row 3 of a blank-on-blue screen gets a run; what the bytes use for it, and that the
  // terminal shows it.
  struct Case {
    const char* name;
    Repeat repeat;
    int terminalColumns;
    int originColumn;
    int first, last;  // columns of the run
    uint8_t code, attribute;
    const char* mustContain;
    const char* mustNotContain;
    bool glyphAfter = false;  // a glyph in another colour just after the run
  };
  const Case cases[] = {
      {"blanks in another background", kNone, 80, 0, 10, 49, ' ', 0x40, "\x1b[40X", nullptr},
      {"blanks to the row's end", kNone, 80, 0, 10, 79, ' ', 0x40, "\x1b[K", "X"},
      {"blanks to the row's end, a wider terminal", kNone, 120, 20, 10, 79, 0, 0x40, "\x1b[70X",
       "\x1b[K"},
      {"a few blanks are typed", kNone, 80, 0, 10, 12, ' ', 0x40, "   ", "X"},
      {"a glyph repeated", kAll, 80, 0, 1, 70, 0xCD, 0x1E, "\xe2\x95\x90\x1b[69b", nullptr},
      {"a glyph repeated to the right edge", kAll, 80, 0, 1, 79, 0xCD, 0x1E, "\x1b[78b", nullptr},
      // After a repeat that leaves the cursor on the last column, libvterm holds a pending
      // wrap: the repeat stops a cell short and the last glyph is typed.
      {"a glyph repeated to the cell before the last", kAll, 80, 0, 1, 78, 0xCD, 0x1E,
       "\x1b[76b\xe2\x95\x90", "77b", true},
      {"the same at the right edge of a wider terminal", kAll, 120, 40, 1, 78, 0xCD, 0x1E,
       "\x1b[76b\xe2\x95\x90", "77b", true},
      {"no REP where the terminal has none", kNone, 80, 0, 1, 78, 0xCD, 0x1E, nullptr, "b"},
      {"two of a glyph are typed", kAll, 80, 0, 5, 6, 0xCD, 0x1E, nullptr, "b"},
      {"an ASCII glyph repeated where only those are", kAscii, 80, 0, 1, 70, '=', 0x1E, "=\x1b[69b",
       nullptr},
      {"a glyph outside ASCII typed where only those repeat", kAscii, 80, 0, 1, 70, 0xCD, 0x1E,
       nullptr, "b"},
  };
  for (const Case& c : cases) {
    ScreenEncoder encoder(kAnsi);
    encoder.setRepeat(c.repeat);
    encoder.setTerminalColumns(c.terminalColumns);
    encoder.setOrigin(0, c.originColumn);
    Oracle oracle(kRows, c.terminalColumns);
    Frame frame(kRows * kRowBytes);
    for (std::size_t i = 0; i < frame.size(); i += 2) {
      frame[i] = ' ';
      frame[i + 1] = 0x17;
    }
    oracle.feed(encoder.encode(frame.data(), kRows));
    for (int column = c.first; column <= c.last; ++column) {
      frame[cellByte(3, column)] = c.code;
      frame[cellByte(3, column) + 1] = c.attribute;
    }
    if (c.glyphAfter) {
      frame[cellByte(3, c.last + 1)] = 'X';
      frame[cellByte(3, c.last + 1) + 1] = 0x1F;
    }
    const std::string bytes = encoder.encode(frame.data(), kRows);
    if (c.mustContain != nullptr) {
      EXPECT_NE(bytes.find(c.mustContain), std::string::npos) << c.name;
    }
    if (c.mustNotContain != nullptr) {
      EXPECT_EQ(bytes.find(c.mustNotContain), std::string::npos) << c.name;
    }
    oracle.feed(bytes);
    oracle.expectShows(frame, kRows, c.name, 0, c.originColumn);
    EXPECT_EQ(oracle.marksOutside(kRows, 0, c.originColumn), 0) << c.name;
  }
}

TEST(ScreenEncoder, MovesAndPensTakeTheShortestForm) {
  // A blank-on-blue screen (the cursor left past the last row's last cell), then a few cells
  // change: which move and which pen change the bytes use, and that the terminal shows it.
  struct Cell {
    int row, column;
    uint8_t code, attribute;
  };
  struct Case {
    const char* name;
    std::vector<Cell> cells;
    const char* mustContain;
    const char* mustNotContain;
  };
  const Case cases[] = {
      {"one row down in the same column is a line feed",
       {{5, 10, 'a', 0x17}, {6, 11, 'b', 0x17}},
       "a\nb",
       "\x1b[7;"},
      {"one row down and one column back is a line feed and a backspace",
       {{5, 10, 'a', 0x17}, {6, 10, 'b', 0x17}},
       "a\n\bb",
       "\x1b[7;"},
      {"from past a row's last cell to the next row's first",
       {{5, 79, 'a', 0x17}, {6, 0, 'b', 0x17}},
       "a\r\nb",
       "\x1b[7H"},
      {"past a row's last cell, then the same row again",
       {{5, 79, 'a', 0x17}, {6, 0, 'b', 0x17}, {6, 10, 'c', 0x17}},
       "b\x1b[9Cc",
       nullptr},
      {"a row's first cell leaves out the column", {{9, 0, 'a', 0x17}}, "\x1b[10Ha", nullptr},
      {"the top-left cell leaves out both", {{0, 0, 'a', 0x17}}, "\x1b[Ha", nullptr},
      {"the top row leaves out the row", {{0, 40, 'a', 0x17}}, "\x1b[;41Ha", nullptr},
      {"a blank before a glyph takes the glyph's foreground",
       {{3, 10, ' ', 0x40}, {3, 11, ' ', 0x40}, {3, 12, 'A', 0x4E}},
       "\x1b[93;41m  A",
       "\x1b[41m"},
      {"a blank with no glyph after it changes the background alone",
       {{3, 70, ' ', 0x40}, {3, 71, ' ', 0x40}},
       "\x1b[41m",
       "30"},
      {"the rest of a row erased at a run of blanks, a glyph drawn on the erased cells",
       {{3, 10, ' ', 0x40}, {3, 50, 'x', 0x4F}, {3, 79, ' ', 0x40}},
       "\x1b[97;41m\x1b[K\x1b[40Cx",
       "X"},
      {"a line feed on the last row scrolls nothing: the row below is ours",
       {{23, 5, 'a', 0x17}, {24, 6, 'b', 0x17}},
       "a\nb",
       nullptr},
  };
  for (const Case& c : cases) {
    ScreenEncoder encoder(kAnsi);
    Oracle oracle;
    Frame frame(kRows * kRowBytes);
    for (std::size_t i = 0; i < frame.size(); i += 2) {
      frame[i] = ' ';
      frame[i + 1] = 0x17;
    }
    // The last row's last cell drawn: the cursor stands past it.
    frame[cellByte(24, 79)] = '*';
    oracle.feed(encoder.encode(frame.data(), kRows));
    for (const Cell& cell : c.cells) {
      frame[cellByte(cell.row, cell.column)] = cell.code;
      frame[cellByte(cell.row, cell.column) + 1] = cell.attribute;
    }
    if (c.cells.back().column == 79) {
      // Blanks of that background between the changed cells too.
      const Cell& last = c.cells.back();
      for (int column = c.cells.front().column; column < 79; ++column) {
        uint8_t* cell = frame.data() + last.row * kRowBytes + column * 2;
        if (cell[0] == ' ') cell[1] = last.attribute;
      }
    }
    const std::string bytes = encoder.encode(frame.data(), kRows);
    EXPECT_NE(bytes.find(c.mustContain), std::string::npos) << c.name;
    if (c.mustNotContain != nullptr) {
      EXPECT_EQ(bytes.find(c.mustNotContain), std::string::npos) << c.name;
    }
    oracle.feed(bytes);
    oracle.expectShows(frame, kRows, c.name);
  }
}

TEST(ScreenEncoder, ScrollOnTheLastRowIsALineFeed) {
  // The cursor on the last row (in a cell, and past its last cell): a one-row scroll is a
  // line feed, a carriage return first where the cursor is past the last cell.
  for (const bool past : {false, true}) {
    ScreenEncoder encoder(kAnsi);
    Oracle oracle;
    // The last row ends in blanks, erased with the cursor in a cell; or in a glyph typed
    // into its last cell.
    Frame frame = pageFrame(0);
    if (past) frame[cellByte(24, 79)] = '#';
    oracle.feed(encoder.encode(frame.data(), kRows));
    Frame next = pageFrame(1);
    const std::string bytes = encoder.encode(next.data(), kRows);
    EXPECT_EQ(bytes.rfind(past ? "\r\n" : "\n", 0), 0u) << past;
    EXPECT_EQ(bytes.find("\x1b[S"), std::string::npos) << past;
    oracle.feed(bytes);
    oracle.expectShows(next, kRows, past ? "past the last cell" : "in a cell");
  }
}

// Colour art: short runs of glyphs in ever-changing pens, blanks in several backgrounds,
// runs of one glyph, rows ending in blanks of one background.
Frame artFrame(int firstRow, int rows) {
  Frame frame(static_cast<std::size_t>(rows) * kRowBytes);
  for (int row = 0; row < rows; ++row) {
    const int line = firstRow + row;
    std::mt19937 random(static_cast<unsigned>(line) * 7919u + 1u);
    const int end = 40 + static_cast<int>(random() % 41);  // blanks from here on
    const auto tail = static_cast<uint8_t>((random() % 8) << 4 | (random() % 16));
    int column = 0;
    while (column < 80) {
      const int length = 1 + static_cast<int>(random() % 9);
      const std::array<uint8_t, 6> glyphs = {'=', '#', 0xDB, 0xB1, 0xCD, ' '};
      const uint8_t code = glyphs[random() % glyphs.size()];
      const auto attribute = static_cast<uint8_t>(random());
      for (int c = column; c < column + length && c < 80; ++c) {
        uint8_t* cell = frame.data() + cellByte(row, c);
        cell[0] = c < end ? code : ' ';
        cell[1] = c < end ? attribute : tail;
      }
      column += length;
    }
  }
  return frame;
}

TEST(ScreenEncoder, ColourArtScrollsLandExactly) {
  // Scrolls through 120 rows of art, down one row at a time, then up and by two: after each
  // frame libvterm shows exactly the art, for each kind of REP.
  constexpr int kArtRows = 120;
  const Frame art = artFrame(0, kArtRows);
  const auto window = [&](int top) {
    return Frame(art.begin() + top * kRowBytes, art.begin() + (top + kRows) * kRowBytes);
  };
  for (const Repeat repeat : {Repeat::kNone, Repeat::kAscii, Repeat::kAll}) {
    ScreenEncoder encoder(kAnsi);
    encoder.setRepeat(repeat);
    Oracle oracle;
    std::vector<int> tops;
    for (int top = 0; top + kRows <= kArtRows; ++top) tops.push_back(top);
    for (int top : {94, 93, 91, 89, 90, 92, 50, 49, 48}) tops.push_back(top);
    int previous = -1;
    for (const int top : tops) {
      const Frame frame = window(top);
      const std::string bytes = encoder.encode(frame.data(), kRows);
      const std::string context =
          "REP " + std::to_string(static_cast<int>(repeat)) + ", top row " + std::to_string(top);
      if (previous >= 0 && (top - previous == 1 || top - previous == -1)) {
        // A scroll by a row moves the terminal's rows and draws the one brought in: far fewer
        // bytes than the frame's repaint.
        ScreenEncoder fresh(kAnsi);
        fresh.setRepeat(repeat);
        EXPECT_LT(bytes.size() * 8, fresh.encode(frame.data(), kRows).size()) << context;
      }
      oracle.feed(bytes);
      oracle.expectShows(frame, kRows, context);
      EXPECT_EQ(encoder.encode(frame.data(), kRows), "") << context << ": the same frame again";
      if (HasFailure()) return;
      previous = top;
    }
  }
}

TEST(ScreenEncoder, BlanksShowOnlyTheirBackground) {
  // Blanks whose code (space, NUL, 255), foreground or blink change but not their background
  // look the same: nothing is written for them.
  ScreenEncoder encoder(kAnsi);
  Oracle oracle;
  Frame frame = artFrame(0, kRows);
  oracle.feed(encoder.encode(frame.data(), kRows));
  int changed = 0;
  for (std::size_t i = 0; i < frame.size(); i += 2) {
    if (frame[i] != ' ') continue;
    const std::array<uint8_t, 3> blanks = {0x00, 0xFF, ' '};
    frame[i] = blanks[static_cast<std::size_t>(changed % 3)];
    frame[i + 1] = static_cast<uint8_t>((frame[i + 1] & 0x70) | ((frame[i + 1] + 5) & 0x8F));
    ++changed;
  }
  ASSERT_GT(changed, 100);
  EXPECT_EQ(encoder.encode(frame.data(), kRows), "");
  oracle.expectShows(frame, kRows, "blanks changed");
}

TEST(ScreenEncoder, RowEndingInBlanksIsErasedOnceItsBackgroundIsSet) {
  // A row scrolled in: glyphs in changing pens, one run of them (not the last) on the
  // background the row ends in with blanks. The rest of the row is erased there, in the pen
  // that run sets, and the blanks at its end need nothing more.
  ScreenEncoder encoder(kAnsi);
  Oracle oracle;
  Frame art = artFrame(0, kRows + 1);
  uint8_t* last = art.data() + kRows * kRowBytes;  // the row brought in
  const std::array<uint8_t, 4> pens = {0x1E, 0x4F, 0x2A, 0x3B};
  for (int column = 0; column < 80; ++column) {
    last[column * 2] = column < 60 ? static_cast<uint8_t>('a' + column % 26) : ' ';
    last[column * 2 + 1] = column < 60 ? pens[static_cast<std::size_t>(column / 15)] : 0x40;
  }
  const Frame first(art.begin(), art.begin() + kRows * kRowBytes);
  const Frame next(art.begin() + kRowBytes, art.end());
  oracle.feed(encoder.encode(first.data(), kRows));
  const std::string bytes = encoder.encode(next.data(), kRows);
  EXPECT_NE(bytes.find("\x1b[97;41m\x1b[Kp"), std::string::npos);
  EXPECT_EQ(bytes.find("\x1b[K", bytes.find("\x1b[K") + 1), std::string::npos);
  oracle.feed(bytes);
  oracle.expectShows(next, kRows, "the row brought in");
}

TEST(ScreenEncoder, InvalidateRepaintsEverything) {
  ScreenEncoder encoder(kAnsi);
  const Frame frame = pageFrame(5);
  encoder.encode(frame.data(), kRows);
  encoder.invalidate();
  Oracle oracle;
  oracle.feed("garbage all over\x1b[10;10Hmore");
  oracle.feed(encoder.encode(frame.data(), kRows));
  oracle.expectShows(frame, kRows, "after invalidate");
}

}  // namespace
}  // namespace machine::terminal
