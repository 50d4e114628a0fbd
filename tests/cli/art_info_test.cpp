// `screenbook info ART`: an art file's SAUCE record, every field of it in words and every
// comment line decoded as code page 437, and what pack would make of the art: pages and
// rows, notes, refusals. Fixtures are written here from the record's public layout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace cli_test {
namespace {

// The defaults describe plain 80-column ANSi art, so a test sets only the fields it checks. Text
// is given as raw bytes and goes into the record as it stands.
struct Record {
  std::string title, author, group, date = "19960704";
  uint8_t dataType = 1, fileType = 1;  // Character, ANSi
  uint16_t tInfo1 = 80, tInfo2 = 0;
  uint8_t flags = 0;
  std::string font;
  std::vector<std::string> comments;  // bytes, code page 437
};

// The content, an EOF byte, the comment block and the 128-byte record.
std::vector<uint8_t> withRecord(const std::string& content, const Record& r) {
  std::vector<uint8_t> out(content.begin(), content.end());
  // Taken before the EOF byte is added, so the record's file size counts the art alone: 3 for
  // "one".
  const uint32_t size = static_cast<uint32_t>(out.size());
  out.push_back(0x1A);
  // Writes exactly `width` bytes, cutting longer text and padding shorter. The record keeps its
  // 128 bytes only because no field can grow or shrink.
  const auto field = [&out](const std::string& text, std::size_t width, char pad) {
    for (std::size_t i = 0; i < width; ++i)
      out.push_back(static_cast<uint8_t>(i < text.size() ? text[i] : pad));
  };
  // Without comments there is no block at all, not even its COMNT mark. Two comments put 5 + 2 *
  // 64 = 133 bytes between the EOF byte and the record.
  if (!r.comments.empty()) {
    field("COMNT", 5, ' ');
    for (const auto& line : r.comments) field(line, 64, ' ');
  }
  field("SAUCE00", 7, ' ');
  field(r.title, 35, ' ');
  field(r.author, 20, ' ');
  field(r.group, 20, ' ');
  field(r.date, 8, ' ');
  // Low byte first, as SAUCE stores its numbers: a size of 160 goes out as A0 00 00 00.
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(size >> (8 * i)));
  out.push_back(r.dataType);
  out.push_back(r.fileType);
  // The record has four of these 16-bit values; the last two stay zero here.
  for (const uint16_t v : {r.tInfo1, r.tInfo2, uint16_t{0}, uint16_t{0}}) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  // A reader finds the start of the comment block from this count, so it must agree with the lines
  // written above. One byte holds at most 255.
  out.push_back(static_cast<uint8_t>(r.comments.size()));
  out.push_back(r.flags);
  // Unlike the text fields above, the font name is padded with zero bytes, because SAUCE ends it
  // with a zero.
  field(r.font, 22, '\0');
  return out;
}

TEST(ArtInfo, ShowsEveryFieldOfTheRecord) {
  Scratch dir;
  Record r;
  r.title = "Caf\x82 at night";  // 82h is e acute in code page 437
  r.author = "someone";
  r.group = "a group";
  r.tInfo2 = 2;
  // The three bits add up to 15h, which the text report prints in hexadecimal as "flags 15" and
  // the JSON gives as a number.
  r.flags = 0x01 | 0x04 | 0x10;  // iCE colours, 9-pixel letters, square pixels
  r.font = "IBM VGA";
  r.comments = {"drawn in \xC9\xCD\xBB frames", "second line"};
  // The art has two lines, "night" and "sky", which is where the 2 rows expected of pack come
  // from.
  writeBytes(dir / "cafe.ans", withRecord("\x1b[5;44mnight\r\n\x1b[1;36msky", r));

  const Result text = screenbook({"info", (dir / "cafe.ans").string()});
  EXPECT_EQ(text.status, 0) << text.err;
  // Each piece is looked for by itself, in no set order. The line with the file size is split
  // around the number, so the length of the fixture is not pinned.
  for (const std::string line : {
           "cafe.ans: ",
           "format ans\n",
           "SAUCE: title \"Café at night\", author \"someone\", group \"a group\", date "
           "1996-07-04, 80 x 2, iCE colours\n",
           "  version 00, Character, ANSi, file size ",
           ", width 80, lines 2\n",
           "  flags 15: iCE colours on, letter spacing 9 pixels, aspect ratio square pixels\n",
           "  font \"IBM VGA\"\n",
           "  comment: drawn in ╔═╗ frames\n",
           "  comment: second line\n",
           "pack would make a book of 1 page: 2 rows (for bright backgrounds)\n",
       })
    EXPECT_TRUE(contains(text.out, line)) << line << "\n---\n" << text.out;

  const Result json = screenbook({"info", "--json", (dir / "cafe.ans").string()});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_EQ(j["kind"], "art");
  EXPECT_EQ(j["format"], "ans");
  const auto& sauce = j["sauce"];
  EXPECT_EQ(sauce["title"], "Café at night");
  EXPECT_EQ(sauce["dateText"], "1996-07-04");
  EXPECT_EQ(sauce["dataTypeName"], "Character");
  EXPECT_EQ(sauce["fileTypeName"], "ANSi");
  EXPECT_EQ(sauce["flags"], 0x15);
  EXPECT_EQ(sauce["iceColours"], true);
  EXPECT_EQ(sauce["letterSpacing"], "9 pixels");
  EXPECT_EQ(sauce["aspectRatio"], "square pixels");
  EXPECT_EQ(sauce["fontName"], "IBM VGA");
  EXPECT_EQ(sauce["comments"], (nlohmann::json{"drawn in ╔═╗ frames", "second line"}));
  EXPECT_EQ(j["pack"]["accepted"], true);
  // The braces make an array of one element, so this compares with [2] and not with the number 2.
  EXPECT_EQ(j["pack"]["pageRows"], (nlohmann::json{2}));
  EXPECT_EQ(j["pack"]["brightBackgrounds"], true);
}

TEST(ArtInfo, SaysWhatPackWouldRefuseOrChange) {
  Scratch dir;
  // 357 bytes of binary text: two rows and a piece.
  writeBytes(dir / "partial.bin", std::vector<uint8_t>(357, 0x07));
  // A piece of 1200 rows: pages of at most 500 rows and a menu before them.
  writeBytes(dir / "tall.bin", rowsOf('T', 0x1E, 1200));
  // No record at all, and one cut short of its comment block.
  writeBytes(dir / "plain.txt", std::vector<uint8_t>{'h', 'i', '\n'});
  // The 357 bytes are 2 * 160 + 37, so the last row is incomplete and the file is refused. The
  // 1200 rows become pages of 500, 500 and 200, and the menu makes four.
  const struct {
    std::string file;
    int status;
    std::vector<std::string> lines;
    bool accepted;
  } cases[] = {
      {"partial.bin",
       1,
       {"no SAUCE record\n", "pack would refuse it:\n",
        "  refused: " + (dir / "partial.bin").string() + ": 357 bytes"},
       false},
      {"tall.bin",
       0,
       {"pack would make a book of 4 pages: ", " 500 rows, 500 rows, 200 rows"},
       true},
      {"plain.txt", 0, {"format txt\n", "pack would make a book of 1 page: 1 row\n"}, true},
  };
  for (const auto& c : cases) {
    const Result text = screenbook({"info", (dir / c.file).string()});
    // A refusal gives status 1, yet the report is still printed in full, so the lines below are
    // checked in either case.
    EXPECT_EQ(text.status, c.status) << c.file << ": " << text.err;
    for (const auto& line : c.lines)
      EXPECT_TRUE(contains(text.out, line)) << c.file << ": " << line << "\n---\n" << text.out;
    const Result json = screenbook({"info", "--json", (dir / c.file).string()});
    const auto j = nlohmann::json::parse(json.out);
    EXPECT_EQ(j["pack"]["accepted"], c.accepted) << c.file;
    // The list of refusals must be empty exactly when the art is accepted, so one expected value
    // serves both checks.
    EXPECT_EQ(j["pack"]["refusals"].empty(), c.accepted) << c.file;
  }
}

TEST(ArtInfo, ABookFileShowsEachPagesRecord) {
  Scratch dir;
  Record first;
  first.title = "First";
  first.flags = 0x02;  // 8-pixel letters
  first.comments = {"one"};
  Record second;
  second.title = "Second";
  second.dataType = 5;  // BinaryText, 160 columns... of 80
  // For binary text SAUCE keeps half the width in the file type: 40 stands for the 80 columns
  // expected below. The 160 bytes written are then one full row.
  second.fileType = 40;
  writeBytes(dir / "one.ans", withRecord("one", first));
  writeBytes(dir / "two.bin", withRecord(std::string(160, '\x07'), second));
  writeText(dir / "book.txt", "screenbook book\npage one.ans\npage two.bin link 1:1-3\n");
  const Result text = screenbook({"info", (dir / "book.txt").string()});
  EXPECT_EQ(text.status, 0) << text.err << text.out;
  // Under a page of a book the record is indented two spaces deeper than for a single art file:
  // "SAUCE:" by two and its details by four.
  for (const std::string line : {
           "source of page 1: one.ans, ans",
           "  SAUCE: title \"First\"",
           "    flags 02: iCE colours off, letter spacing 8 pixels, aspect ratio not given\n",
           "    comment: one\n",
           "source of page 2: two.bin, bin",
           "  SAUCE: title \"Second\"",
           "    version 00, BinaryText, 80 columns, file size 160 bytes\n",
       })
    EXPECT_TRUE(contains(text.out, line)) << line << "\n---\n" << text.out;
  const Result json = screenbook({"info", "--json", (dir / "book.txt").string()});
  const auto j = nlohmann::json::parse(json.out);
  // The JSON array counts from 0, so sources[0] belongs to page 1.
  EXPECT_EQ(j["sources"][0]["sauce"]["letterSpacing"], "8 pixels");
  EXPECT_EQ(j["sources"][1]["sauce"]["dataTypeName"], "BinaryText");
}

}  // namespace
}  // namespace cli_test
