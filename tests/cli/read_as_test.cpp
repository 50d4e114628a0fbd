// --format and --encoding on the commands that take art as pack does (view, info): the art
// read as asked, whatever its name or content says.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace cli_test {
namespace {

// ANSI text in a file whose name says binary text: 12 bytes, not a whole row of cells.
const std::string kAnsiNamedBin = "\x1b[1;31mRED\r\n";
// A double-line corner in UTF-8: code page 437's C9h, or the three bytes E2h 95h 94h as cp437.
const std::string kUtf8Corner = "\xe2\x95\x94\r\n";

struct ReadAsCase {
  const char* name;
  const char* file;
  std::string content;
  std::vector<std::string> options;
  int infoStatus;          // info's status with the options
  const char* firstCells;  // the first cells of the first frame of view --script, in hex;
                           // empty: view refuses the art (status 1)
};

const std::vector<ReadAsCase> kCases = {
    {"NameSaysBinary", "art.bin", kAnsiNamedBin, {}, 1, ""},
    {"FormatAnsi", "art.bin", kAnsiNamedBin, {"--format", "ans"}, 0, "520c450c440c2007"},
    {"Utf8Guessed", "box.ans", kUtf8Corner, {}, 0, "c9072007"},
    {"EncodingCp437", "box.ans", kUtf8Corner, {"--encoding", "cp437"}, 0, "e207950794072007"},
    {"EncodingUtf8", "box.ans", kUtf8Corner, {"--encoding", "utf-8"}, 0, "c9072007"},
    {"EuroRefusedAsUtf8", "euro.txt", "\xe2\x82\xac\n", {}, 1, ""},
    {"EuroAsCp437", "euro.txt", "\xe2\x82\xac\n", {"--encoding", "cp437"}, 0, "e2078207ac07"},
};

class ReadAs : public ::testing::TestWithParam<ReadAsCase> {};

TEST_P(ReadAs, InfoAndViewReadTheArtAsAsked) {
  const ReadAsCase& c = GetParam();
  Scratch dir;
  writeText(dir / c.file, c.content);
  writeText(dir / "stop.txt", "stop-at 100\n");

  std::vector<std::string> info = {"info"};
  info.insert(info.end(), c.options.begin(), c.options.end());
  info.push_back((dir / c.file).string());
  const Result described = screenbook(info);
  EXPECT_EQ(described.status, c.infoStatus) << described.out << described.err;

  std::vector<std::string> view = {"view", "--script", (dir / "stop.txt").string()};
  view.insert(view.end(), c.options.begin(), c.options.end());
  view.push_back((dir / c.file).string());
  const Result run = screenbook(view);
  if (!*c.firstCells) {
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(contains(run.err, c.file)) << run.err;
    return;
  }
  ASSERT_EQ(run.status, 124) << run.err;  // stopped by the script, the book still shown
  const auto frame = nlohmann::json::parse(run.out.substr(0, run.out.find('\n')));
  const std::string row = frame.at("screen").at(0).get<std::string>();
  EXPECT_TRUE(row.starts_with(c.firstCells)) << row.substr(0, 32);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAs, ::testing::ValuesIn(kCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// `bytes` with a SAUCE record titled "Our book" after an end-of-file byte, as file lists
// append them to whatever they describe, programs too.
std::vector<uint8_t> withSauceAppended(std::vector<uint8_t> bytes) {
  std::vector<uint8_t> record(129, ' ');
  record[0] = 0x1A;
  const std::string head = "SAUCE00Our book";
  std::copy(head.begin(), head.end(), record.begin() + 1);
  std::fill(record.begin() + 91, record.end(), 0);
  bytes.insert(bytes.end(), record.begin(), record.end());
  return bytes;
}

TEST(ReadAs, ABookWithASauceRecordAppendedIsStillABook) {
  Scratch dir;
  const auto book = smallBook(2, 3);
  const std::vector<uint8_t> described = withSauceAppended(book);
  writeBytes(dir / "BOOK.EXE", book);
  writeBytes(dir / "SAUCED.EXE", described);
  writeText(dir / "stop.txt", "stop-at 100\n");
  const auto firstFrame = [&](const char* name) {
    const Result run =
        screenbook({"view", "--script", (dir / "stop.txt").string(), (dir / name).string()});
    EXPECT_EQ(run.status, 124) << name << ": " << run.err;
    return nlohmann::json::parse(run.out.substr(0, run.out.find('\n'))).at("screen");
  };
  EXPECT_EQ(firstFrame("SAUCED.EXE"), firstFrame("BOOK.EXE"));
}

// info tells of a SAUCE record appended to a book as the book's SAUCE, not as departures from
// a well-formed book; a book broken without the record is still said to be broken.
TEST(ReadAs, InfoShowsTheSauceAppendedToABookAsItsRecord) {
  Scratch dir;
  const auto book = smallBook(2, 3);
  const auto described = withSauceAppended(book);
  writeBytes(dir / "SAUCED.EXE", described);
  const Result text = screenbook({"info", (dir / "SAUCED.EXE").string()});
  EXPECT_EQ(text.status, 0) << text.out << text.err;
  EXPECT_TRUE(contains(text.out, "SAUCE: title \"Our book\"")) << text.out;
  EXPECT_TRUE(contains(text.out, std::to_string(described.size()) + " bytes\n")) << text.out;
  EXPECT_TRUE(contains(text.out, "\nwell formed\n")) << text.out;
  EXPECT_FALSE(contains(text.out, "partial-row")) << text.out;

  const Result json = screenbook({"info", "--json", (dir / "SAUCED.EXE").string()});
  EXPECT_EQ(json.status, 0) << json.err;
  const auto report = nlohmann::json::parse(json.out);
  EXPECT_TRUE(report.at("wellFormed").get<bool>());
  EXPECT_TRUE(report.at("departures").empty()) << report.at("departures");
  EXPECT_EQ(report.at("sauce").at("title"), "Our book");
  EXPECT_EQ(report.at("sauceBytes"), 129);
  EXPECT_EQ(report.at("bytes"), described.size());
  EXPECT_EQ(report.at("rowAreaBytes"), 2 * 3 * 160);

  // A book without a record has none.
  writeBytes(dir / "BOOK.EXE", book);
  const Result plain = screenbook({"info", "--json", (dir / "BOOK.EXE").string()});
  EXPECT_TRUE(nlohmann::json::parse(plain.out).at("sauce").is_null()) << plain.out;

  // A book cut short inside a row stays a broken one, record or not.
  std::vector<uint8_t> cut(book.begin(), book.end() - 10);
  writeBytes(dir / "CUT.EXE", withSauceAppended(cut));
  const Result broken = screenbook({"info", (dir / "CUT.EXE").string()});
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_TRUE(contains(broken.out, "NOT well formed")) << broken.out;
}

TEST(ReadAs, AWrongFormatOrEncodingIsAMistakeInTheCommandLine) {
  for (const std::string command : {"view", "info", "render", "html"}) {
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{command, "--format", "gif", "x.ans"},
          {command, "--encoding", "latin1", "x.ans"},
          {command, "x.ans", "--format"}}) {
      const Result run = screenbook(words);
      const std::string option = words[1] == "x.ans" ? words[2] : words[1];
      EXPECT_EQ(run.status, 2) << command << " " << option;
      EXPECT_TRUE(contains(run.err, option)) << run.err;
      EXPECT_TRUE(contains(run.err, "usage:")) << run.err;
    }
  }
}

}  // namespace
}  // namespace cli_test
