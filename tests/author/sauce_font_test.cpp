// The fonts SAUCE records name: code pages' own fonts where Debian ships them, words for the
// rest, in what the importers give, in pack's book and in info's notes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "author/art.h"
#include "author/book.h"
#include "author/code_page_fonts.h"
#include "author/font.h"
#include "helpers.h"
#include "sauce.h"

namespace {

using author_test::bytes;
using author_test::contains;

// Checks how a font name in a SAUCE record becomes a font, a message or neither, first through
// sauceFont alone and then through importAnsi and the screenbook program. Two helpers cut a single
// character's rows out of the VGA font and out of a chosen font, so that they can be compared byte
// for byte. ansiWithFont makes the input for the last test by writing a name into a finished
// record.
std::vector<uint8_t> vgaGlyph(int code) {
  const auto& glyph = author::vgaFont().glyphs[static_cast<std::size_t>(code)];
  return {glyph.begin(), glyph.end()};
}

// Glyphs lie one after another with one byte per row: code 0x9B in a 16-row font starts at byte
// 155 * 16 = 2480.
std::vector<uint8_t> glyphOf(const author::ArtFont& font, int code) {
  const auto first = font.glyphs.begin() + code * font.height;
  return {first, first + font.height};
}

// ANSI art whose SAUCE record names `font`.
std::vector<uint8_t> ansiWithFont(const std::string& font) {
  auto file = bytes("\x1b[1;37mA\x9b\x80 letters\r\n");
  // Taken before the record is appended, because the record states the size of the art alone.
  const auto size = static_cast<uint32_t>(file.size());
  auto record = author_test::sauce({}, size);
  // TInfoS, the font name: the last 22 bytes of the record.
  for (std::size_t i = 0; i < font.size() && i < 22; ++i)
    record[record.size() - 22 + i] = static_cast<uint8_t>(font[i]);
  file.insert(file.end(), record.begin(), record.end());
  return file;
}

TEST(SauceFont, CodePagesDebianShipsAreTheirOwnFonts) {
  struct Case {
    const char* name;
    int height;
    int differs;  // a code whose glyph this code page draws otherwise than 437
  };
  const std::vector<Case> cases = {
      {"IBM VGA 850", 16, 0x9B},  {"IBM VGA 857", 16, 0x9B}, {"IBM VGA 865", 16, 0x9B},
      {"IBM VGA 866", 16, 0x80},  {"IBM EGA 850", 14, 0x9B}, {"IBM EGA43 865", 8, 0x9B},
      {"IBM VGA50 857", 8, 0x9B},
  };
  for (const auto& test : cases) {
    const auto choice = author::sauceFont(test.name);
    // ASSERT rather than EXPECT, since the checks below dereference the font.
    ASSERT_TRUE(choice.font) << test.name << ": " << choice.unknown;
    EXPECT_EQ(choice.unknown, "") << test.name;
    EXPECT_EQ(choice.font->height, test.height) << test.name;
    EXPECT_EQ(choice.font->characters, 256) << test.name;
    EXPECT_EQ(choice.font->glyphs.size(), static_cast<std::size_t>(256 * test.height));
    EXPECT_TRUE(contains(choice.font->origin, test.name)) << choice.font->origin;
    // vgaGlyph gives 16 rows, so glyphs of 8 or 14 rows could not equal it.
    if (test.height == 16) {
      EXPECT_EQ(glyphOf(*choice.font, 'A'), vgaGlyph('A')) << test.name << ": in code page order";
      // Equal glyphs here would mean that the 437 shapes came back under another code page's name.
      EXPECT_NE(glyphOf(*choice.font, test.differs), vgaGlyph(test.differs)) << test.name;
    }
  }
}

TEST(SauceFont, TheVgasOwnIsNoneAndOthersAreNamed) {
  for (const char* name : {"IBM VGA", "IBM VGA 437"}) {
    const auto choice = author::sauceFont(name);
    EXPECT_FALSE(choice.font) << name;
    // No font together with no message means that the name is known and needs no font beyond the
    // VGA's own.
    EXPECT_EQ(choice.unknown, "") << name;
  }
  for (const char* name :
       {"Amiga Topaz 1+", "Amiga MicroKnight", "C64 PETSCII unshifted", "Atari ATASCII",
        "IBM VGA 862", "IBM EGA", "IBM VGA25G 437", "IBM VGA 85x"}) {
    const auto choice = author::sauceFont(name);
    EXPECT_FALSE(choice.font) << name;
    EXPECT_TRUE(contains(choice.unknown, std::string("\"") + name + "\"")) << choice.unknown;
    EXPECT_TRUE(contains(choice.unknown, "no package here carries")) << choice.unknown;
  }
}

TEST(SauceFont, ReachesTheImportPackAndInfo) {
  const auto art = author::importAnsi(ansiWithFont("IBM VGA 866"));
  ASSERT_TRUE(art.font);
  EXPECT_EQ(art.font->height, 16);

  author_test::Scratch dir;
  dir.write("cyr.ans", ansiWithFont("IBM VGA50 865"));
  dir.write("amiga.ans", ansiWithFont("Amiga Topaz 1+"));
  auto run = author_test::screenbook({"pack", "-o", "CYR.EXE", "cyr.ans"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto book = author_test::readAll(dir / "CYR.EXE");
  const auto container = author::readContainer(book);
  ASSERT_EQ(container.facts.size(), 1u);
  ASSERT_TRUE(container.facts[0].font);
  EXPECT_EQ(container.facts[0].font->height, 8);
  // Comparing with a fresh lookup shows that the glyphs come through the packed program unchanged.
  EXPECT_EQ(container.facts[0].font->glyphs, author::sauceFont("IBM VGA50 865").font->glyphs);

  run = author_test::screenbook({"pack", "-o", "AMIGA.EXE", "amiga.ans"}, dir.path());
  // A font that cannot be had does not stop pack: it still ends with status 0 and only warns.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err,
                       "warning: amiga.ans: the SAUCE record: SAUCE asks for the font "
                       "\"Amiga Topaz 1+\", which no package here carries"))
      << run.err;
  const auto info = author_test::screenbook({"info", "amiga.ans"}, dir.path());
  EXPECT_TRUE(contains(info.out,
                       "note: amiga.ans: the SAUCE record: SAUCE asks for the font "
                       "\"Amiga Topaz 1+\""))
      << info.out;
}

}  // namespace
