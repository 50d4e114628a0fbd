// Outputs that are inputs, names that speak to the terminal, and output names at the longest
// a folder takes, for every command that writes or reports.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace fs = std::filesystem;

namespace cli_test {
namespace {

const std::string kRed = "\x1b[0;31mred piece\x1b[0m\r\n";
const std::string kGreen = "\x1b[0;32mgreen piece\x1b[0m\r\n";

// Every command that writes refuses an output that is one of its inputs: the files of a
// folder and the pages of a book file included, and through a link; the input is left as it
// was.
TEST(OutputsOverInputs, AreRefusedByEveryCommandThatWrites) {
  Scratch dir;
  fs::create_directory(dir / "art");
  writeText(dir / "s.txt", "stop-at 300\n");
  const struct {
    std::string name;
    std::vector<std::string> words;
    std::string overwritten;  // the input the output names
  } cases[] = {
      {"html into a folder's piece", {"html", "art", "-o", "art/a.ans"}, "art/a.ans"},
      {"html through a link", {"html", "art", "-o", "link.ans"}, "art/a.ans"},
      {"html over a book file's page", {"html", "book.txt", "-o", "art/b.ans"}, "art/b.ans"},
      {"html over its book file", {"html", "book.txt", "-o", "book.txt"}, "book.txt"},
      {"pack into a folder's piece", {"pack", "-o", "art/a.ans", "art"}, "art/a.ans"},
      {"pack through a link", {"pack", "-o", "link.ans", "art"}, "art/a.ans"},
      {"pack over a book file's page", {"pack", "-o", "art/b.ans", "book.txt"}, "art/b.ans"},
      {"record over a folder's piece",
       {"view", "--script", "s.txt", "--record", "art/a.ans", "art"},
       "art/a.ans"},
      {"record through a link",
       {"view", "--script", "s.txt", "--record", "link.ans", "book.txt"},
       "art/a.ans"},
  };
  for (const auto& c : cases) {
    if (c.words[0] == "html" && !kHtmlBuilt) continue;
    writeText(dir / "art" / "a.ans", kRed);
    writeText(dir / "art" / "b.ans", kGreen);
    writeText(dir / "book.txt", "screenbook book\npage art/a.ans\npage art/b.ans\n");
    fs::remove(dir / "link.ans");
    fs::create_symlink("art/a.ans", dir / "link.ans");
    const std::string before = readText(dir / c.overwritten);
    const Result run = screenbook(c.words, inFolder(dir.path()));
    EXPECT_NE(run.status, 0) << c.name;
    EXPECT_TRUE(contains(run.err, "is the input")) << c.name << ": " << run.err;
    EXPECT_EQ(readText(dir / c.overwritten), before) << c.name << ": the input was replaced";
    EXPECT_TRUE(fs::is_symlink(dir / "link.ans")) << c.name;
  }
}

// Names are bytes: an ESC or another control byte in a file's name never reaches the terminal
// raw, in any message of any command.
TEST(NamesThatSpeakToTheTerminal, AreEscapedInEveryMessage) {
  Scratch dir;
  const std::string hostile = "\x1b]0;owned\x07\x1b[2J";
  fs::create_directory(dir / "art");
  writeText(dir / "art" / (hostile + "wide.txt"), std::string(100, 'w') + "\n");
  writeText(dir / "art" / (hostile + "junk.xyz"), "not art at all\n");
  writeText(dir / "art" / "fine.ans", kRed);
  // ANSI in a text file's name (read as ANSI), with a character that has no glyph near it: a
  // note naming the file.
  writeText(dir / (hostile + ".txt"), std::string(100, 'x') + "\x1b[0;31m\xe2\x98\x83\r\n");
  writeText(dir / "s.txt", "stop-at 300\n");
  const auto in = inFolder(dir.path());
  const std::string missing = hostile + "missing.exe";
  const std::vector<std::vector<std::string>> runs = {
      {"pack", "-o", "OUT.EXE", "art"},
      {"pack", "--force", "-o", "OUT.EXE", "art"},
      {"pack", "-o", "OUT.EXE", missing},
      {"pack", "-o", hostile + "/x.exe", hostile + ".txt"},
      {"info", "art"},
      {"info", missing},
      {"html", "art", "-o", "a.html"},
      {"html", missing, "-o", "a.html"},
      {"view", "--script", "s.txt", "--record", "r.jsonl", "art"},
      {"view", missing},
      {"render", missing, "-o", "a.png"},
      {"render", hostile + ".txt", "-o", hostile + ".png"},
      {"cat", "art"},
      {"cat", missing},
      {"unpack", missing, "out"},
      {"help", missing},
      {missing},
  };
  for (const auto& words : runs) {
    if (words[0] == "html" && !kHtmlBuilt) continue;
    const Result run = screenbook(words, in);
    EXPECT_FALSE(run.err.empty()) << "nothing said: " << words[0];
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << words[0] << ": " << run.err;
    EXPECT_EQ(run.err.find('\x07'), std::string::npos) << words[0] << ": " << run.err;
    if (words[0] != "cat") {  // cat's output is SGR on purpose; its messages are on stderr
      EXPECT_EQ(run.out.find('\x07'), std::string::npos) << words[0] << ": " << run.out;
    }
    EXPECT_TRUE(contains(run.err, "\\x1B]0;owned\\x07\\x1B[2J")) << words[0] << ": " << run.err;
  }
}

// A temporary name 8 bytes longer than the output's would not fit a name of 248 to 255 bytes.
TEST(LongOutputNames, AreWrittenUpToTheFoldersLongest) {
  Scratch dir;
  writeText(dir / "a.ans", kRed);
  const long longest = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GE(longest, 255);
  for (const std::size_t length : {248u, 250u, 254u, 255u}) {
    const auto named = [&](const std::string& ending) {
      return std::string(length - ending.size(), 'n') + ending;
    };
    const struct {
      std::vector<std::string> words;
      std::string output;
    } cases[] = {
        {{"pack", "-o", named(".EXE"), "a.ans"}, named(".EXE")},
        {{"render", "a.ans", "-o", named(".png")}, named(".png")},
        {{"html", "a.ans", "-o", named(".html")}, named(".html")},
    };
    for (const auto& c : cases) {
      if (c.words[0] == "html" && !kHtmlBuilt) continue;
      const Result run = screenbook(c.words, inFolder(dir.path()));
      EXPECT_EQ(run.status, 0) << c.words[0] << " " << length << ": " << run.err;
      EXPECT_TRUE(fs::exists(dir / c.output)) << c.words[0] << " " << length;
      fs::remove(dir / c.output);
    }
    // Nothing left behind.
    EXPECT_EQ(dir.names(), std::vector<std::string>{"a.ans"}) << length;
  }
}

}  // namespace
}  // namespace cli_test
