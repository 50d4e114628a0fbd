// A page's own colours: art that gives colours as RGB (24-bit and 256-colour ANSI, PabloDraw's
// colour codes, xterm palette sequences, TundraDraw) gets exactly its colours where it uses at
// most 16, else the 16 that fit it best, and the cells keep what the piece means them to show.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "author/art.h"
#include "author/colour_fit.h"
#include "helpers.h"
#include "textmode/vga_palette.h"

namespace {

using author_test::bytes;
using textmode::Rgb;

std::string sgr(bool foreground, Rgb c) {
  return "\x1b[" + std::string(foreground ? "38" : "48") + ";2;" + std::to_string(c.red) + ";" +
         std::to_string(c.green) + ";" + std::to_string(c.blue) + "m";
}

// The colours cell `i` shows: its foreground and background through the page's palette (the
// VGA's without one), bit 7 a bright background where the art says so.
struct Shown {
  Rgb foreground, background;
};
Shown shown(const author::Art& art, std::size_t i) {
  const author::Palette& palette = art.palette ? art.palette->colours : author::vgaColours();
  const uint8_t attribute = art.cells[2 * i + 1];
  const int background =
      ((attribute >> 4) & 7) | (art.brightBackgrounds && (attribute & 0x80) ? 8 : 0);
  return {palette[attribute & 15], palette[static_cast<std::size_t>(background)]};
}

double distance(Rgb a, Rgb b) {
  return std::sqrt(static_cast<double>(author::colourDistance(a, b)));
}

// Twelve colours none of which is the VGA's, six as foregrounds on six backgrounds.
const std::vector<Rgb> kTwelve = {{0xF4, 0x9A, 0xC2}, {0x2E, 0x8B, 0x57}, {0xFF, 0x7F, 0x50},
                                  {0x6A, 0x5A, 0xCD}, {0xDA, 0xA5, 0x20}, {0x40, 0xE0, 0xD0},
                                  {0x30, 0x10, 0x20}, {0x10, 0x30, 0x40}, {0x50, 0x20, 0x08},
                                  {0x08, 0x40, 0x10}, {0x3C, 0x3C, 0x64}, {0x60, 0x00, 0x30}};

TEST(PageColours, TwelveColoursOf24BitAnsiAreThePagesPaletteExactly) {
  std::string text;
  for (std::size_t i = 0; i < 6; ++i)
    text += sgr(true, kTwelve[i]) + sgr(false, kTwelve[6 + i]) + "AB";
  const auto art = author::importAnsi(bytes(text));
  EXPECT_TRUE(art.problems.empty()) << art.problems[0].text;
  ASSERT_TRUE(art.palette);
  EXPECT_TRUE(art.palette->fitted);
  EXPECT_FALSE(art.brightBackgrounds) << "six backgrounds fit in slots 0-7";
  for (std::size_t i = 0; i < 12; ++i) {
    const Shown cell = shown(art, i);
    EXPECT_EQ(cell.foreground, kTwelve[i / 2]) << "cell " << i;
    EXPECT_EQ(cell.background, kTwelve[6 + i / 2]) << "cell " << i;
    EXPECT_EQ(art.cells[2 * i + 1] & 0x80, 0) << "cell " << i;
  }
  // Taking the nearest of the VGA's 16 instead (as a book does today) moves every cell.
  author::ImportOptions nearest;
  nearest.ownColours = false;
  const auto old = author::importAnsi(bytes(text), nearest);
  EXPECT_FALSE(old.palette);
  ASSERT_EQ(old.problems.size(), 1u);
  EXPECT_EQ(old.problems[0].text,
            "12 cells in colours outside the VGA's 16, drawn in the nearest of them");
}

TEST(PageColours, EveryWayToGiveAColourReachesThePalette) {
  const Rgb orange{0xFF, 0x80, 0x00}, teal{0x00, 0x80, 0x80}, rose{0xC0, 0x40, 0x60};
  struct Case {
    const char* name;
    std::string input;
    Rgb foreground, background;  // of the first cell
  };
  const std::vector<Case> cases = {
      {"24-bit", "\x1b[38;2;255;128;0;48;2;0;128;128mX", orange, teal},
      {"24-bit with colons", "\x1b[38:2:255:128:0m\x1b[48:2:0:128:128mX", orange, teal},
      {"256 colours: the cube", "\x1b[38;5;208;48;5;30mX", {0xFF, 0x87, 0x00}, {0x00, 0x87, 0x87}},
      {"256 colours: a gray", "\x1b[38;5;244mX", {0x80, 0x80, 0x80}, {0, 0, 0}},
      {"PabloDraw foreground and background", "\x1b[1;255;128;0t\x1b[0;0;128;128tX", orange, teal},
      {"PabloDraw after a reset of the 16", "\x1b[0;31m\x1b[1;192;64;96tX", rose, {0, 0, 0}},
      {"inverse swaps them", "\x1b[38;2;255;128;0;48;2;0;128;128;7mX", teal, orange},
      {"bold does not brighten a colour given as RGB", "\x1b[1;38;2;192;64;96mX", rose, {0, 0, 0}},
      {"an xterm palette sequence changes colour 1 (red)",
       "\x1b]4;1;rgb:ff/80/00\x07\x1b[31mX",
       orange,
       {0, 0, 0}},
      {"... ended by ESC \\, as #RRGGBB, for a background",
       "\x1b]4;6;#008080\x1b\\\x1b[46mX",
       {0xAA, 0xAA, 0xAA},
       teal},
      {"... with 4-digit fields, several at once",
       "\x1b]4;2;rgb:c0c0/4040/6060;3;rgb:0/8/8\x07\x1b[32;43mX",
       rose,
       {0x00, 0x88, 0x88}},
      {"... after the colour is used: the palette is the page's",
       "\x1b[31mX\x1b]4;1;rgb:ff/80/00\x07",
       orange,
       {0, 0, 0}},
      {"... for a colour of the 256",
       "\x1b]4;100;rgb:c0/40/60\x07\x1b[38;5;100mX",
       rose,
       {0, 0, 0}},
  };
  for (const auto& test : cases) {
    const auto art = author::importAnsi(bytes(test.input));
    EXPECT_TRUE(art.problems.empty()) << test.name << ": " << art.problems[0].text;
    const Shown cell = shown(art, 0);
    EXPECT_EQ(cell.foreground, test.foreground) << test.name;
    EXPECT_EQ(cell.background, test.background) << test.name;
    EXPECT_EQ(art.cells[0], 'X') << test.name;
  }
}

TEST(PageColours, ColoursOfTheVgaKeepTheirSlotsAndNoPalette) {
  // Exactly the VGA's colours, given as RGB: the attributes a 16-colour file would have.
  const auto art = author::importAnsi(bytes("\x1b[38;2;255;255;85;48;2;0;0;170mY\x1b[0m\x1b[31mR"));
  EXPECT_FALSE(art.palette);
  EXPECT_EQ(art.cells[1], 0x1E);
  EXPECT_EQ(art.cells[3], 0x04);
  // A bright background of the 16 keeps its slot and makes the page iCE art, as before.
  const auto bright = author::importAnsi(bytes("\x1b[48;2;255;85;85mZ"));
  EXPECT_FALSE(bright.palette);
  EXPECT_TRUE(bright.brightBackgrounds);
  EXPECT_EQ(bright.cells[1], 0xC7);
  // Plain 16-colour ANSI has no palette of its own.
  EXPECT_FALSE(author::importAnsi(bytes("\x1b[1;33;44mA\x1b[0;5;35mB")).palette);
}

TEST(PageColours, MoreThanEightBackgroundsMakeThePageIceArt) {
  std::string text;
  for (int i = 0; i < 10; ++i)
    text += sgr(false, {static_cast<uint8_t>(20 * i + 10), 0x40, 0x40}) + " ";
  const auto art = author::importAnsi(bytes(text));
  ASSERT_TRUE(art.palette);
  EXPECT_TRUE(art.brightBackgrounds);
  for (std::size_t i = 0; i < 10; ++i)
    EXPECT_EQ(shown(art, i).background, (Rgb{static_cast<uint8_t>(20 * i + 10), 0x40, 0x40})) << i;
}

TEST(PageColours, MoreThanSixteenColoursGetTheSixteenThatFitBest) {
  // Fifteen far-apart colours, each drawn in three shades a few steps apart, and the black
  // of the blank rest of the row: 46 colours. The best 16 are the groups' own and black; the
  // VGA's 16 are far from most of them.
  std::vector<Rgb> centres;
  for (int i = 0; i < 15; ++i)
    centres.push_back({static_cast<uint8_t>(40 + 60 * (i & 3)),
                       static_cast<uint8_t>(40 + 60 * (i >> 2)),
                       static_cast<uint8_t>(i % 2 ? 200 : 90)});
  std::string text;
  std::vector<Rgb> wanted;
  for (const Rgb c : centres)
    for (int shade = -1; shade <= 1; ++shade) {
      const Rgb colour{static_cast<uint8_t>(c.red + 3 * shade), c.green,
                       static_cast<uint8_t>(c.blue - 2 * shade)};
      text += sgr(true, colour) + "\xDB";
      wanted.push_back(colour);
    }
  const auto art = author::importAnsi(bytes(text));
  ASSERT_TRUE(art.palette);
  double worst = 0, worstVga = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    worst = std::max(worst, distance(shown(art, i).foreground, wanted[i]));
    worstVga = std::max(
        worstVga, distance(textmode::vgaColour(textmode::nearestVgaColour(wanted[i])), wanted[i]));
  }
  EXPECT_LE(worst, 4.0) << "each cell within its group's spread";
  EXPECT_GT(worstVga, 40.0) << "the case is one the VGA's 16 cannot draw";
  ASSERT_EQ(art.problems.size(), 1u);
  EXPECT_EQ(art.problems[0].kind, author::ProblemKind::Colours);
  EXPECT_NE(art.problems[0].text.find("30 cells in colours outside the page's 16 (the piece has "
                                      "46 colours)"),
            std::string::npos)
      << art.problems[0].text;
}

TEST(PageColours, TheFitWeighsColoursByTheCellsDrawnInThem) {
  // One colour on many cells and two rare ones near each other: with room for two, the many
  // keep theirs exactly.
  const std::vector<author::WeightedColour> colours = {
      {{200, 10, 10}, 1000}, {{10, 10, 200}, 1}, {{10, 20, 190}, 1}, {{20, 10, 210}, 1}};
  const auto best = author::bestColours(colours, 2);
  ASSERT_EQ(best.size(), 2u);
  EXPECT_TRUE(best[0] == (Rgb{200, 10, 10}) || best[1] == (Rgb{200, 10, 10}));
  // Fewer colours than room: each its own.
  EXPECT_EQ(author::bestColours(colours, 16).size(), 4u);
}

TEST(PageColours, AFileOfNothingButPaletteSequencesIsRefusedSaySo) {
  for (const std::string input :
       {"\x1b]4;1;rgb:ff/00/00\x07\x1b]4;2;#00ff00\x07\r\n", "\x1b]4;0;rgb:10/10/10\x1b\\"}) {
    try {
      author::importAnsi(bytes(input));
      ADD_FAILURE() << "accepted";
    } catch (const author::ImportError& error) {
      EXPECT_EQ(std::string(error.what()),
                "nothing but xterm palette sequences (OSC 4): colours are set, nothing is "
                "drawn in them");
    }
  }
  EXPECT_NO_THROW(author::importAnsi(bytes("\x1b]4;1;rgb:ff/00/00\x07X")));
}

TEST(PageColours, TundraDrawGetsItsOwnColours) {
  auto colour = [](Rgb c) { return std::vector<uint8_t>{0, c.red, c.green, c.blue}; };
  std::vector<uint8_t> file = {0x18, 'T', 'U', 'N', 'D', 'R', 'A', '2', '4'};
  for (std::size_t i = 0; i < 6; ++i) {
    file.push_back(6);
    file.push_back('t');
    for (const Rgb c : {kTwelve[i], kTwelve[6 + i]}) {
      const auto bytes4 = colour(c);
      file.insert(file.end(), bytes4.begin(), bytes4.end());
    }
  }
  const auto art = author::importTundraDraw(file);
  EXPECT_TRUE(art.problems.empty()) << art.problems[0].text;
  ASSERT_TRUE(art.palette);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(shown(art, i).foreground, kTwelve[i]) << i;
    EXPECT_EQ(shown(art, i).background, kTwelve[6 + i]) << i;
  }
}

}  // namespace
