// A SAUCE record a file list appended after a book, through unpack and pack: unpack keeps it
// in book.sauce beside the pages and names it in the book file, pack appends it again, and the
// book comes back byte for byte; a record cut short is refused, and so is a `sauce` file that
// is not a record alone.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/author/sauce.h"
#include "tests/cli/cli_support.h"

namespace cli_test {
namespace {

using author_test::SauceFields;

SauceFields fields(std::string title, std::string author = "", std::string group = "",
                   std::vector<std::string> comments = {}) {
  SauceFields f;
  f.title = std::move(title);
  f.author = std::move(author);
  f.group = std::move(group);
  f.comments = std::move(comments);
  return f;
}

std::vector<uint8_t> joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A book packed from a folder: its pieces' names and SAUCE records in the block at its very
// end, which a reader finds from the end (where the appended record now stands).
std::vector<uint8_t> bookOfPieces() {
  Scratch scratch;
  const auto pack = scratch / "PACK";
  std::filesystem::create_directories(pack / "art");
  SauceFields cityRecord = fields("City", "Ann", "", {"drawn at night"});
  cityRecord.dataType = 5;  // binary text, 80 columns
  cityRecord.fileType = 40;
  writeBytes(pack / "art" / "CITY.BIN", author_test::withSauce(rowsOf('C', 0x1E, 4), cityRecord));
  writeBytes(pack / "SEA.BIN", rowsOf('S', 0x19, 2));
  const Result run = screenbook({"pack", "-o", (scratch / "P.EXE").string(), pack.string()});
  if (run.status != 0) throw std::runtime_error("pack failed: " + run.err);
  return test_support::readBytes(scratch / "P.EXE");
}

// The record a file list appends: `fileSize` the book's bytes, as the record describes the
// file it was appended to.
std::vector<uint8_t> record(const SauceFields& fields, std::size_t bookBytes, bool eofByte) {
  auto bytes = author_test::sauce(fields, static_cast<uint32_t>(bookBytes));
  if (!eofByte) bytes.erase(bytes.begin());
  return bytes;
}

struct AppendedCase {
  const char* name;
  bool pieces;  // a book packed from a folder, else two pages with links
  SauceFields fields;
  bool eofByte;
};

const std::vector<AppendedCase> kAppended = {
    {"Plain", false, fields("Our book", "Bea", "Ink"), true},
    {"Comments", false, fields("Noted", "Cy", "", {"first line", "", "third, after a blank"}),
     true},
    {"NoEndOfFileByte", false, fields("Bare"), false},
    {"UntitledAfterNamedPieces", true, fields("", "Dee", "", {"the whole pack"}), true},
};

class Appended : public ::testing::TestWithParam<AppendedCase> {};

TEST_P(Appended, UnpackKeepsTheRecordAndPackGivesTheSameBytesAgain) {
  const AppendedCase& c = GetParam();
  Scratch dir;
  const std::vector<uint8_t> book = c.pieces ? bookOfPieces() : smallBook(2, 3);
  const std::vector<uint8_t> sauce = record(c.fields, book.size(), c.eofByte);
  const std::vector<uint8_t> described = joined(book, sauce);
  writeBytes(dir / "BOOK.EXE", described);

  const Result unpack = screenbook({"unpack", (dir / "BOOK.EXE").string(), (dir / "out").string()});
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  const std::string kept = (dir / "out" / "book.sauce").string();
  const std::string title = c.fields.title.empty() ? "" : "\"" + c.fields.title + "\", ";
  EXPECT_TRUE(contains(unpack.out, " pages into " + (dir / "out").string() +
                                       ", its SAUCE record (" + title +
                                       std::to_string(sauce.size()) +
                                       " bytes appended after the book) kept in " + kept))
      << unpack.out;
  EXPECT_EQ(test_support::readBytes(kept), sauce);
  EXPECT_TRUE(contains(readText(dir / "out" / "book.txt"), "\nsauce book.sauce\n"))
      << readText(dir / "out" / "book.txt");

  const Result pack =
      screenbook({"pack", "-o", (dir / "AGAIN.EXE").string(), (dir / "out" / "book.txt").string()});
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(test_support::readBytes(dir / "AGAIN.EXE"), described);

  // The report says the same, and info of the book file shows the record it appends.
  const Result json = screenbook(
      {"unpack", "--json", "--force", (dir / "BOOK.EXE").string(), (dir / "out").string()});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto report = nlohmann::json::parse(json.out);
  const auto& said = report.at("sauce");
  EXPECT_EQ(said.at("file"), kept);
  EXPECT_EQ(said.at("bytes"), sauce.size());
  EXPECT_EQ(said.at("offset"), book.size());
  EXPECT_EQ(said.at("title"), c.fields.title);
  EXPECT_EQ(said.at("comments"), c.fields.comments.size());
  EXPECT_NE(std::find(report.at("written").begin(), report.at("written").end(), kept),
            report.at("written").end())
      << report.at("written");

  // info of the book itself shows the record as the book's SAUCE, as view and html take it.
  const Result bookInfo = screenbook({"info", "--json", (dir / "BOOK.EXE").string()});
  EXPECT_EQ(bookInfo.status, 0) << bookInfo.out;
  EXPECT_EQ(nlohmann::json::parse(bookInfo.out).at("sauceBytes"), sauce.size()) << bookInfo.out;

  const Result info = screenbook({"info", "--json", (dir / "out" / "book.txt").string()});
  const auto infoReport = nlohmann::json::parse(info.out);
  EXPECT_EQ(infoReport.at("sauceBytes"), sauce.size()) << info.out;
  EXPECT_EQ(infoReport.at("sauce").at("author"), c.fields.author) << info.out;
  EXPECT_EQ(infoReport.at("bytes"), described.size()) << info.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, Appended, ::testing::ValuesIn(kAppended),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Appended, ABookWithoutARecordGetsNoSauceFile) {
  Scratch dir;
  writeBytes(dir / "BOOK.EXE", smallBook(2, 3));
  const Result json =
      screenbook({"unpack", "--json", (dir / "BOOK.EXE").string(), (dir / "out").string()});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(nlohmann::json::parse(json.out).at("sauce").is_null()) << json.out;
  EXPECT_FALSE(contains(json.out, "SAUCE record")) << json.out;
  EXPECT_FALSE(std::filesystem::exists(dir / "out" / "book.sauce"));
  EXPECT_FALSE(contains(readText(dir / "out" / "book.txt"), "sauce"));
}

// A record cut short leaves no whole record to split off: the book is refused, with what is
// there said, and nothing is written. A book that ends with its rows departs from a
// well-formed one (its last row cut); one with a facts block, which runs to the file's end,
// would lose the part of the record there (and the block of its pieces' names, which a
// reader finds from the end).
TEST(Appended, ARecordCutShortIsRefused) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string headline, departure;
  } books[] = {
      {"rows at the end", smallBook(2, 3),
       "BOOK.EXE is not a well-formed book:", "not a multiple of 160"},
      {"facts block at the end", bookOfPieces(), "BOOK.EXE cannot be unpacked whole:", ""},
  };
  for (const auto& book : books) {
    const std::vector<uint8_t> sauce =
        record(fields("Cut", "", "", {"one", "two"}), book.bytes.size(), true);
    const std::string recordAt = std::to_string(book.bytes.size() + 1 + 5 + 2 * 64);
    const struct {
      const char* name;
      std::size_t keep;  // bytes of the record kept
      std::string says;
    } cuts[] = {
        {"in the record", sauce.size() - 40,
         "the SAUCE record at offset " + recordAt + " is cut short: 88 of its 128 bytes"},
        {"after the record's first bytes", 1 + 5 + 128 + 10,
         "the SAUCE record at offset " + recordAt + " is cut short: 10 of its 128 bytes"},
        {"in the comments", 1 + 5 + 70,
         "the SAUCE comment block at offset " + std::to_string(book.bytes.size() + 1) +
             " has no record after it"},
    };
    for (const auto& cut : cuts) {
      SCOPED_TRACE(std::string(book.name) + ", cut " + cut.name);
      Scratch dir;
      writeBytes(
          dir / "BOOK.EXE",
          joined(book.bytes,
                 std::vector<uint8_t>(sauce.begin(), sauce.begin() + static_cast<long>(cut.keep))));
      const Result run =
          screenbook({"unpack", (dir / "BOOK.EXE").string(), (dir / "out").string()});
      EXPECT_EQ(run.status, 1) << run.err;
      EXPECT_TRUE(contains(run.err, book.headline)) << run.err;
      EXPECT_TRUE(contains(run.err, book.departure)) << run.err;
      EXPECT_TRUE(contains(run.err, cut.says)) << run.err;
      EXPECT_FALSE(std::filesystem::exists(dir / "out" / "book.txt"));
    }
  }
}

// A book file's `sauce` is a SAUCE record alone: anything else stops the pack.
TEST(Appended, PackRefusesASauceFileThatIsNotARecordAlone) {
  const auto page = rowsOf('A', 0x07, 2);
  const auto sauce = record(fields("Mine"), 0, true);
  const struct {
    const char* name;
    std::vector<uint8_t> file;  // empty: none
    std::string says;
  } cases[] = {
      {"no record", rowsOf('x', 0x07, 1), "rec.sau: 160 bytes that do not end in a SAUCE record"},
      {"bytes before it", joined({'h', 'i', '!'}, sauce),
       "rec.sau: 3 bytes before its SAUCE record"},
      {"missing", {}, "rec.sau"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch dir;
    writeBytes(dir / "a.bin", page);
    if (!c.file.empty()) writeBytes(dir / "rec.sau", c.file);
    writeText(dir / "book.txt", "screenbook book\npage a.bin\nsauce rec.sau\n");
    const Result run =
        screenbook({"pack", "-o", (dir / "B.EXE").string(), (dir / "book.txt").string()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
    EXPECT_TRUE(contains(run.err, "not written")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(dir / "B.EXE"));
  }
  // A book file may not name two.
  Scratch dir;
  writeBytes(dir / "a.bin", page);
  writeBytes(dir / "rec.sau", sauce);
  writeText(dir / "book.txt", "screenbook book\npage a.bin\nsauce rec.sau\nsauce rec.sau\n");
  const Result twice =
      screenbook({"pack", "-o", (dir / "B.EXE").string(), (dir / "book.txt").string()});
  EXPECT_EQ(twice.status, 1);
  EXPECT_TRUE(contains(twice.err, "book.txt:4: a second 'sauce' line")) << twice.err;
}

}  // namespace
}  // namespace cli_test
