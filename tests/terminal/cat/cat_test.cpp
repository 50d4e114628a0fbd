// screenbook cat on a terminal: a small ANSI piece written at 16, 256 and 24-bit colour into
// libvterm gives the cells render draws of the same piece (its PNG read back), the
// characters of code page 437 and blink as SGR 5; the depth chosen from COLORTERM and TERM;
// a page's own palette in its own colours.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "tests/terminal/vterm_session.h"
#include "textmode/cp437.h"
#include "textmode/vga_palette.h"

namespace terminal_test {
namespace {

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

struct Image {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  Rgb at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                           static_cast<std::size_t>(x)) *
                          3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

Image readPng(const std::filesystem::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) throw std::runtime_error("no PNG");
  image.format = PNG_FORMAT_RGB;
  Image out;
  out.width = static_cast<int>(image.width);
  out.height = static_cast<int>(image.height);
  out.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr))
    throw std::runtime_error("PNG not read");
  return out;
}

// What render drew in the cell: its background at the top left corner (blank in every letter
// of the VGA font), its foreground the other colour of the cell.
struct DrawnCell {
  Rgb foreground, background;
};

DrawnCell drawnCell(const Image& image, int row, int column) {
  DrawnCell cell;
  cell.background = image.at(column * kCellWidth, row * kCellHeight);
  cell.foreground = cell.background;
  for (int y = 0; y < kCellHeight; ++y)
    for (int x = 0; x < kCellWidth; ++x) {
      const Rgb colour = image.at(column * kCellWidth + x, row * kCellHeight + y);
      if (!(colour == cell.background)) cell.foreground = colour;
    }
  return cell;
}

int biosOf(const Rgb& colour) {
  return textmode::nearestVgaColour({static_cast<uint8_t>(colour.red),
                                     static_cast<uint8_t>(colour.green),
                                     static_cast<uint8_t>(colour.blue)});
}

// Every foreground on every background, bright ones by bold, then a blinking row and a row of
// code page 437's pictures (whose first pixel is not always blank, so only their characters
// are compared).
std::string piece() {
  std::string text;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < 16; ++foreground) {
      text += "\x1b[0;" + std::string(foreground >= 8 ? "1;" : "") +
              std::to_string(30 + (foreground & 7)) + ";" + std::to_string(40 + background) + "m";
      text += static_cast<char>('A' + foreground);
    }
    text += "\x1b[0m\r\n";
  }
  text += "\x1b[0;5;33;44mBLINK\x1b[0;36m still\x1b[0m\r\n";
  text += "\x1b[0;37m\xB0\xB1\xB2\xDB\xC9\xCD\xBB\x03\x0E\x7F\xE1\x9B\x1b[0m\r\n";
  return text;
}

constexpr int kPieceRows = 10;
const char* const kPictures = "\xB0\xB1\xB2\xDB\xC9\xCD\xBB\x03\x0E\x7F\xE1\x9B";

struct Fixture {
  test_support::ScratchDir dir;
  std::filesystem::path art;
  Image drawn;
  Fixture() {
    art = dir.write("piece.ans", piece());
    const auto render =
        test_support::runScreenbook({"render", art.string(), "-o", (dir / "piece.png").string()});
    if (render.status != 0) throw std::runtime_error("render failed: " + render.err);
    drawn = readPng(dir / "piece.png");
  }
};

// `screenbook cat` on the terminal, its screen read when it has ended.
void catInto(VtermSession& session) {
  const int status = session.waitExit(10000);
  session.settle(100, 2000);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << session.output();
}

enum class Depth { Ansi16, Ansi256, TrueColour };

void expectCellsOfRender(const VtermSession& session, const Image& drawn, Depth depth,
                         const std::string& what) {
  for (int row = 0; row < 8; ++row)
    for (int column = 0; column < 16; ++column) {
      const Cell cell = session.cell(row, column);
      const DrawnCell want = drawnCell(drawn, row, column);
      const std::string where =
          what + " row " + std::to_string(row) + " column " + std::to_string(column);
      EXPECT_EQ(cell.character, static_cast<char32_t>('A' + column)) << where;
      EXPECT_FALSE(cell.blink) << where;
      switch (depth) {
        case Depth::TrueColour:
          EXPECT_EQ(cell.foreground, want.foreground) << where;
          EXPECT_EQ(cell.background, want.background) << where;
          EXPECT_EQ(cell.foregroundIndex, -1) << where << ": set as an index";
          break;
        case Depth::Ansi256:
          EXPECT_GE(cell.foregroundIndex, 16) << where;
          EXPECT_GE(cell.backgroundIndex, 16) << where;
          EXPECT_EQ(biosOf(cell.foreground), biosOf(want.foreground)) << where;
          EXPECT_EQ(biosOf(cell.background), biosOf(want.background)) << where;
          break;
        case Depth::Ansi16:
          ASSERT_GE(cell.foregroundIndex, 0) << where;
          ASSERT_LT(cell.foregroundIndex, 16) << where;
          EXPECT_EQ(textmode::biosIndexOfAnsi(cell.foregroundIndex), biosOf(want.foreground))
              << where;
          EXPECT_EQ(textmode::biosIndexOfAnsi(cell.backgroundIndex), biosOf(want.background))
              << where;
          break;
      }
    }
  // Blink as SGR 5, and off again where the attribute says so.
  EXPECT_EQ(session.rowText(8), "BLINK still") << what;
  EXPECT_TRUE(session.cell(8, 0).blink) << what;
  EXPECT_TRUE(session.cell(8, 4).blink) << what;
  EXPECT_FALSE(session.cell(8, 6).blink) << what;
  // The pictures of code page 437, as the PC draws them.
  for (int i = 0; kPictures[i] != 0; ++i)
    EXPECT_EQ(session.cell(9, i).character,
              textmode::cp437ToUnicode(static_cast<uint8_t>(kPictures[i])))
        << what << " picture " << i;
  // Nothing after the piece.
  EXPECT_EQ(session.rowText(kPieceRows), "") << what;
}

TEST(Cat, EveryDepthGivesRendersCells) {
  Fixture fixture;
  const struct {
    const char* option;
    Depth depth;
  } depths[] = {{"16", Depth::Ansi16}, {"256", Depth::Ansi256}, {"24bit", Depth::TrueColour}};
  for (const auto& d : depths) {
    SessionOptions options;
    options.arguments = {test_support::screenbookBinary(), "cat", "--colours", d.option,
                         fixture.art.string()};
    VtermSession session(options);
    catInto(session);
    expectCellsOfRender(session, fixture.drawn, d.depth, std::string("--colours ") + d.option);
    // No cursor movement: only SGR sequences, text and line ends.
    const std::string& out = session.output();
    for (std::size_t at = out.find('\x1b'); at != std::string::npos;
         at = out.find('\x1b', at + 1)) {
      ASSERT_LT(at + 1, out.size());
      EXPECT_EQ(out[at + 1], '[') << d.option;
      const std::size_t end = out.find_first_not_of("0123456789;", at + 2);
      ASSERT_NE(end, std::string::npos);
      EXPECT_EQ(out[end], 'm') << d.option << ": " << out.substr(at + 1, end - at);
    }
  }
}

TEST(Cat, TheDepthComesFromTheTerminal) {
  Fixture fixture;
  const struct {
    const char* colorterm;
    const char* term;
    Depth depth;
  } terminals[] = {
      {"truecolor", "xterm-256color", Depth::TrueColour},
      {"24bit", "xterm", Depth::TrueColour},
      {"", "xterm-256color", Depth::Ansi256},
      {"", "xterm", Depth::Ansi16},
  };
  for (const auto& t : terminals) {
    SessionOptions options;
    options.arguments = {test_support::screenbookBinary(), "cat", fixture.art.string()};
    options.colorterm = t.colorterm;
    options.term = t.term;
    VtermSession session(options);
    catInto(session);
    expectCellsOfRender(session, fixture.drawn, t.depth,
                        std::string("COLORTERM=") + t.colorterm + " TERM=" + t.term);
  }
}

// A page with its own palette: an XBin whose 16 colours are the VGA's in another order
// (attribute i shows VGA colour ownColour(i)), so every cell's colour tells whether cat wrote
// the page's palette or the standard one, and in which order.
constexpr int ownColour(int attribute) { return (attribute * 7 + 3) % 16; }

std::vector<uint8_t> xbinWithOwnPalette() {
  constexpr int kWidth = 16, kRows = 9;
  std::vector<uint8_t> file = {'X', 'B', 'I', 'N', 0x1A, kWidth, 0, kRows, 0, 16, 0x01};
  for (int attribute = 0; attribute < 16; ++attribute) {
    const textmode::Rgb colour = textmode::vgaColour(ownColour(attribute));
    for (const uint8_t level : {colour.red, colour.green, colour.blue})
      file.push_back(static_cast<uint8_t>(level >> 2));  // 6-bit DAC steps
  }
  for (int background = 0; background < 8; ++background)
    for (int foreground = 0; foreground < 16; ++foreground) {
      file.push_back(static_cast<uint8_t>('A' + foreground));
      file.push_back(static_cast<uint8_t>(background << 4 | foreground));
    }
  // A last row of blanks on colour 0, which here is not black: they are the page's too.
  file.push_back('X');
  file.push_back(0x07);
  for (int column = 1; column < kWidth; ++column) {
    file.push_back(' ');
    file.push_back(0x07);
  }
  return file;
}

Rgb ownRgb(int attribute) {
  const textmode::Rgb colour = textmode::vgaColour(ownColour(attribute));
  return {colour.red, colour.green, colour.blue};
}

TEST(Cat, APagesOwnPaletteIsWrittenInItsColours) {
  test_support::ScratchDir dir;
  const auto art = dir.write("own.xb", xbinWithOwnPalette());
  const struct {
    std::vector<std::string> options;
    const char* term;
    Depth depth;
  } cases[] = {
      // Its own colours need 24-bit colour, whatever the terminal says of itself.
      {{}, "xterm", Depth::TrueColour},
      {{"--colours", "24bit"}, "xterm", Depth::TrueColour},
      // Asked for 256 colours: the nearest of the page's colours.
      {{"--colours", "256"}, "xterm-256color", Depth::Ansi256},
  };
  for (const auto& c : cases) {
    SessionOptions options;
    options.arguments = {test_support::screenbookBinary(), "cat"};
    options.arguments.insert(options.arguments.end(), c.options.begin(), c.options.end());
    options.arguments.push_back(art.string());
    options.term = c.term;
    VtermSession session(options);
    catInto(session);
    std::string what = std::string("TERM=") + c.term;
    for (const auto& option : c.options) what += " " + option;
    const auto expectColour = [&](const Cell& cell, int foreground, int background,
                                  const std::string& where) {
      if (c.depth == Depth::TrueColour) {
        EXPECT_EQ(cell.foregroundIndex, -1) << where << ": set as an index";
        EXPECT_EQ(cell.backgroundIndex, -1) << where << ": set as an index";
        EXPECT_EQ(cell.foreground, ownRgb(foreground)) << where;
        EXPECT_EQ(cell.background, ownRgb(background)) << where;
      } else {
        EXPECT_GE(cell.foregroundIndex, 16) << where;
        EXPECT_GE(cell.backgroundIndex, 16) << where;
        EXPECT_EQ(biosOf(cell.foreground), ownColour(foreground)) << where;
        EXPECT_EQ(biosOf(cell.background), ownColour(background)) << where;
      }
    };
    for (int row = 0; row < 8; ++row)
      for (int column = 0; column < 16; ++column) {
        const std::string where =
            what + " row " + std::to_string(row) + " column " + std::to_string(column);
        const Cell cell = session.cell(row, column);
        EXPECT_EQ(cell.character, static_cast<char32_t>('A' + column)) << where;
        expectColour(cell, column, row, where);
      }
    EXPECT_EQ(session.cell(8, 0).character, U'X') << what;
    for (int column = 0; column < 16; ++column)
      expectColour(session.cell(8, column), 7, 0, what + " row 8 column " + std::to_string(column));
  }
}

}  // namespace
}  // namespace terminal_test
