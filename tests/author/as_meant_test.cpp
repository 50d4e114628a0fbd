// Pieces read as their authors meant them: ANSI art in text files' names, DOS's end-of-file byte,
// ADF's bright backgrounds, and characters code page 437 has not drawn in its nearest glyphs,
// each packed from outside and read back from the book's rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers.h"

namespace {

using author_test::bytes;
using author_test::contains;
using Bytes = std::vector<uint8_t>;

constexpr std::size_t kRows = 12228;  // where a book's rows start

struct Packed {
  int status = -1;
  std::string err;
  Bytes rows;  // the book's rows (page 1 first)
  std::string info;
};

Packed pack(const std::string& name, const Bytes& content,
            const std::vector<std::string>& extra = {}) {
  author_test::Scratch dir;
  dir.write(name, content);
  std::vector<std::string> words = {"pack", "-o", "OUT.EXE"};
  words.insert(words.end(), extra.begin(), extra.end());
  words.push_back(name);
  const auto run = author_test::screenbook(words, dir.path());
  Packed out;
  out.status = run.status;
  out.err = run.err;
  if (run.status == 0) {
    const Bytes book = author_test::readAll(dir / "OUT.EXE");
    out.rows.assign(book.begin() + kRows, book.end());
    out.info = author_test::screenbook({"info", "OUT.EXE"}, dir.path()).out;
  }
  return out;
}

// The first cells of page 1 as character, attribute pairs.
Bytes firstCells(const Packed& packed, std::size_t cells) {
  return Bytes(packed.rows.begin(), packed.rows.begin() + static_cast<std::ptrdiff_t>(std::min(
                                                              2 * cells, packed.rows.size())));
}

TEST(AsMeant, AnsiInATextFilesNameIsReadAsAnsi) {
  for (const char* name : {"art.txt", "ART.ASC", "file_id.diz", "group.nfo"}) {
    const auto packed = pack(name, bytes("\x1b[1;31mRED\x1b[0m ok\r\n"));
    ASSERT_EQ(packed.status, 0) << name << ": " << packed.err;
    EXPECT_EQ(firstCells(packed, 5), (Bytes{'R', 0x0C, 'E', 0x0C, 'D', 0x0C, ' ', 0x07, 'o', 0x07}))
        << name;
  }
  // Text without escapes stays text: an ESC alone is no sequence.
  const auto plain = pack("plain.txt", bytes("tab\there\r\n"));
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(firstCells(plain, 4), (Bytes{'t', 0x07, 'a', 0x07, 'b', 0x07, ' ', 0x07}));
  // Asked for as text, it is text.
  const auto asked = pack("art.txt", bytes("\x1b[1;31mRED\r\n"), {"--format", "txt", "--force"});
  ASSERT_EQ(asked.status, 0) << asked.err;
  EXPECT_EQ(asked.rows[2], '[') << "the escape's bytes drawn as text";
}

TEST(AsMeant, TheEndOfFileByteEndsTextAndAnsi) {
  // What follows 1Ah (a DOS editor's padding, a lost record) is not drawn, nor is the 1Ah.
  const struct {
    const char* name;
    std::string content;
  } cases[] = {
      {"end.txt", std::string("one\r\ntwo\r\n\x1A") + "\x01\x02 junk\r\nmore\r\n"},
      {"end.ans", std::string("one\r\ntwo\r\n\x1A") + "junk\x1b[31mmore\r\n"},
  };
  for (const auto& c : cases) {
    const auto packed = pack(c.name, bytes(c.content));
    ASSERT_EQ(packed.status, 0) << c.name << ": " << packed.err;
    EXPECT_EQ(packed.rows.size(), 2u * 160) << c.name << ": the rows after 1Ah were drawn";
    for (std::size_t i = 0; i < packed.rows.size(); i += 2)
      ASSERT_NE(packed.rows[i], 0x1A) << c.name << " at cell " << i / 2;
  }
}

TEST(AsMeant, LinesOfExactlyEightyColumnsGainNoBlankRows) {
  std::string art;
  for (const char letter : {'a', 'b', 'c'}) art += std::string(80, letter) + "\r\n";
  const auto packed = pack("full.ans", bytes(art));
  ASSERT_EQ(packed.status, 0) << packed.err;
  ASSERT_EQ(packed.rows.size(), 3u * 160);
  for (std::size_t row = 0; row < 3; ++row)
    EXPECT_EQ(packed.rows[row * 160], 'a' + row) << "row " << row + 1;
}

TEST(AsMeant, AdfBit7IsABrightBackground) {
  Bytes adf(1 + 192 + 4096, 0);
  adf[0] = 1;
  const Bytes cells = {'X', 0x9F, 'Y', 0x1F};
  adf.insert(adf.end(), cells.begin(), cells.end());
  const auto packed = pack("bright.adf", adf, {"--force"});  // its font and palette are zeros
  ASSERT_EQ(packed.status, 0) << packed.err;
  EXPECT_EQ(packed.rows[1], 0x9F) << "bit 7 kept";
  EXPECT_TRUE(contains(packed.info, "backgrounds: bright")) << packed.info;
}

TEST(AsMeant, CharactersCodePage437HasNotTakeTheNearestGlyph) {
  const struct {
    const char* name;
    std::string utf8;
    Bytes cells;  // the characters of the first cells
  } cases[] = {
      {"rounded", "\u256D\u2500\u256E\u2570\u256F", {0xDA, 0xC4, 0xBF, 0xC0, 0xD9}},
      {"heavy and dashed", "\u250F\u2501\u2513\u2503\u2504", {0xDA, 0xC4, 0xBF, 0xB3, 0xC4}},
      // Sextants by the cells they cover: the top two (the upper half), the top and middle left
      // (the left half), all but one (the dark shade), one (the light shade).
      {"sextants", "\U0001FB02\U0001FB04\U0001FB3A\U0001FB00", {0xDF, 0xDD, 0xB2, 0xB0}},
      // Quadrants alike: two on a diagonal, three, one.
      {"quadrants", "\u259A\u2599\u2597", {0xB1, 0xB2, 0xB0}},
      {"typography", "\u201Cok\u201D \u2013", {'"', 'o', 'k', '"', ' ', '-'}},
  };
  for (const auto& c : cases) {
    for (const char* file : {"art.ans", "art.txt"}) {
      const auto packed = pack(file, bytes(c.utf8 + "\r\n"));
      ASSERT_EQ(packed.status, 0) << c.name << " in " << file << ": " << packed.err;
      Bytes shown;
      for (std::size_t i = 0; i < c.cells.size(); ++i) shown.push_back(packed.rows[2 * i]);
      EXPECT_EQ(shown, c.cells) << c.name << " in " << file;
      EXPECT_TRUE(contains(packed.err, "that code page 437 has not (the first U+"))
          << c.name << " in " << file << ": " << packed.err;
    }
  }
  // The count and the first's place are in the note.
  const auto counted = pack("count.ans", bytes("ab\u256D\u256E\u256F\r\n"));
  EXPECT_TRUE(contains(counted.err,
                       "line 1, column 3: 3 characters that code page 437 has not "
                       "(the first U+256D) drawn in the nearest of its glyphs"))
      << counted.err;
  // Where nothing is near, '?' and the refusal stay.
  const auto snowman = pack("snow.ans", bytes("a\u2603b\r\n"));
  EXPECT_EQ(snowman.status, 1) << snowman.err;
  EXPECT_TRUE(contains(snowman.err, "U+2603")) << snowman.err;
}

}  // namespace
