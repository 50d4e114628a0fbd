// The command in pipes: cat's text into a file or a pipe, "-" as the input of every command
// that reads one file, "-o -" for the commands that write one, messages only on standard
// error.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace fs = std::filesystem;

namespace cli_test {
namespace {

// Builds on inFolder, so the words of a command can name files relative to the folder while
// standard input comes from a file given separately.
RunOptions from(const fs::path& input, const fs::path& folder) {
  RunOptions options = inFolder(folder);
  options.input = input;
  return options;
}

// Each row has its own job: bold plus a dark colour that must become a bright one, blink that ends
// in mid-row, and code page 437 shade bytes that must come out as UTF-8.
const std::string kPiece =
    "\x1b[0;1;33;44mBright yellow on blue\x1b[0m\r\n"
    "\x1b[0;5;31mBlinking red\x1b[0m and plain\r\n"
    "\x1b[0;37;40m\xB0\xB1\xB2\xDB\r\n";

TEST(Pipes, CatIntoAFileIsPlainSixteenColoursALineARow) {
  Scratch dir;
  writeText(dir / "piece.ans", kPiece);
  // Whatever the terminal says of itself, a file gets 16 colours.
  ::setenv("COLORTERM", "truecolor", 1);
  ::setenv("TERM", "xterm-256color", 1);
  const Result run = screenbook({"cat", (dir / "piece.ans").string()});
  ::unsetenv("COLORTERM");
  // COLORTERM is unset before this check because a failed ASSERT leaves the test at once, and
  // later tests in this process would then inherit the variable.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // "8;2;" is the shared tail of 38;2; and 48;2;, so one search covers 24-bit foregrounds and
  // backgrounds; "8;5;" does the same for 256 colours.
  EXPECT_FALSE(contains(run.out, "8;2;")) << run.out;
  EXPECT_FALSE(contains(run.out, "8;5;")) << run.out;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < run.out.size();) {
    const std::size_t end = run.out.find('\n', start);
    // This has to stop the test: with npos, end + 1 wraps to 0 and the loop would start over for
    // ever.
    ASSERT_NE(end, std::string::npos) << "the last line has no line end";
    lines.push_back(run.out.substr(start, end - start));
    start = end + 1;
  }
  ASSERT_EQ(lines.size(), 3u) << run.out;
  for (const std::string& line : lines) {
    // Every line sets its colours from a reset and ends with one, so a line cut out by head or
    // grep still shows correctly and leaks no colour.
    EXPECT_TRUE(line.starts_with("\x1b[0;")) << line;
    EXPECT_TRUE(line.ends_with("\x1b[0m")) << line;
  }
  // Bold with 33 comes out as 93, the bright yellow, while the blue background stays 44.
  EXPECT_TRUE(contains(lines[0], "93;44mBright yellow on blue")) << lines[0];
  EXPECT_TRUE(contains(lines[1], "5;31;40mBlinking red")) << lines[1];
  // Within a line only what changes is written: 25 ends the blink and 37 restores grey, with the
  // black background not repeated.
  EXPECT_TRUE(contains(lines[1], "25;37m and plain")) << lines[1];
  EXPECT_TRUE(contains(lines[2], "\u2591\u2592\u2593\u2588")) << lines[2];

  // The depth asked for, whatever the output is.
  const Result full = screenbook({"cat", "--colours=24bit", (dir / "piece.ans").string()});
  // The same cell as 93;44 above, now as palette values: 255,255,85 on 0,0,170.
  EXPECT_TRUE(contains(full.out, "38;2;255;255;85;48;2;0;0;170mBright")) << full.out;

  // Bit 7 as a bright background: the bright half of the background colours, no blink.
  const Result ice = screenbook({"cat", "--ice", (dir / "piece.ans").string()});
  ASSERT_EQ(ice.status, 0) << ice.err;
  // The blinking cell had background 40; with bit 7 read as brightness it becomes 100.
  EXPECT_TRUE(contains(ice.out, "31;100mBlinking red")) << ice.out;
  // Blink could stand first in a sequence or right after the reset, so both forms are ruled out.
  EXPECT_FALSE(contains(ice.out, "[5;")) << ice.out;
  EXPECT_FALSE(contains(ice.out, "[0;5;")) << ice.out;
}

TEST(Pipes, CatOfABookPageAndAWrongPage) {
  Scratch dir;
  writeBytes(dir / "BOOK.EXE", smallBook(3, 2));
  const Result second = screenbook({"cat", "--page", "2", (dir / "BOOK.EXE").string()});
  ASSERT_EQ(second.status, 0) << second.err;
  // Page 2 is two rows of 80 'B', and the second row states its colours again although they have
  // not changed.
  EXPECT_EQ(second.out, "\x1b[0;37;40m" + std::string(80, 'B') + "\x1b[0m\n" + "\x1b[0;37;40m" +
                            std::string(80, 'B') + "\x1b[0m\n");
  const Result beyond = screenbook({"cat", "--page", "9", (dir / "BOOK.EXE").string()});
  EXPECT_EQ(beyond.status, 2);
  EXPECT_TRUE(contains(beyond.err, "screenbook cat: --page 9: the book has")) << beyond.err;
  EXPECT_EQ(beyond.out, "");
}

// Each command that reads one file reads standard input for "-" and gives what it gives for
// the file named.
TEST(Pipes, StandardInputForEveryCommand) {
  Scratch dir;
  writeText(dir / "book.ans", kPiece);
  writeBytes(dir / "BOOK.EXE", smallBook(2, 3));
  writeText(dir / "s.txt", "at 100 key 0x50\nstop-at 400\n");
  const auto art = dir / "book.ans";
  const auto book = dir / "BOOK.EXE";
  // Piped art is given its format because "-" has no extension to tell it by; the piped books go
  // without. The last case pipes the script and names the book.
  const struct {
    std::string name;
    std::vector<std::string> named, piped;
    fs::path input;
  } cases[] = {
      {"info", {"info", "--json", "BOOK.EXE"}, {"info", "--json", "-"}, book},
      {"cat", {"cat", "book.ans"}, {"cat", "--format", "ans", "-"}, art},
      {"render",
       {"render", "book.ans", "-o", "-"},
       {"render", "--format=ans", "-", "-o", "-"},
       art},
      {"render book",
       {"render", "BOOK.EXE", "--page", "2", "-o", "-"},
       {"render", "-", "--page", "2", "-o", "-"},
       book},
      {"pack", {"pack", "-o", "-", "book.ans"}, {"pack", "--format", "ans", "-o", "-", "-"}, art},
      {"html", {"html", "book.ans", "-o", "-"}, {"html", "--format", "ans", "-", "-o", "-"}, art},
      {"view book",
       {"view", "--script", "s.txt", "BOOK.EXE"},
       {"view", "--script", "s.txt", "-"},
       book},
      {"view script",
       {"view", "--script", "s.txt", "BOOK.EXE"},
       {"view", "--script", "-", "BOOK.EXE"},
       dir / "s.txt"},
  };
  for (const auto& c : cases) {
    if (c.name == "html" && !kHtmlBuilt) continue;
    const Result named = screenbook(c.named, inFolder(dir.path()));
    const Result piped = screenbook(c.piped, from(c.input, dir.path()));
    // Compared with the named run and not with 0, since a scripted view that reaches its stop-at
    // ends with a status of its own.
    EXPECT_EQ(piped.status, named.status) << c.name << ": " << piped.err;
    // Without this, two runs that both printed nothing would count as equal.
    EXPECT_FALSE(named.out.empty()) << c.name << ": " << named.err;
    std::string want;
    const std::string name = "BOOK.EXE";
    for (std::size_t at = 0; at < named.out.size();) {
      // Only info's output is rewritten, each BOOK.EXE becoming "-"; for the other commands the
      // search is skipped and the whole output is copied in one step.
      const std::size_t next = c.name == "info" ? named.out.find(name, at) : std::string::npos;
      if (next == std::string::npos) {
        want += named.out.substr(at);
        break;
      }
      want += named.out.substr(at, next - at) + "-";  // the report names its file
      at = next + name.size();
    }
    EXPECT_EQ(piped.out, want) << c.name << ": " << piped.err;
  }
  // "-" once: standard input holds one input.
  const Result twice = screenbook({"render", "-", "-", "-o", "out"}, from(art, dir.path()));
  EXPECT_EQ(twice.status, 2);
  EXPECT_TRUE(contains(twice.err, "standard input (-) can be read once")) << twice.err;
}

// With the output on standard output, every message goes to standard error.
TEST(Pipes, StandardOutputHoldsOnlyTheOutput) {
  Scratch dir;
  writeText(dir / "wide.txt", std::string(100, 'w') + "\n");
  const auto in = inFolder(dir.path());
  // The 100 columns are over the limit of 80, so pack needs --force to write at all, and the
  // warning this leaves is the message looked for below.
  ASSERT_EQ(screenbook({"pack", "--force", "-o", "WIDE.EXE", "wide.txt"}, in).status, 0);
  const Result pack = screenbook({"pack", "--force", "-o", "-", "wide.txt"}, in);
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_TRUE(contains(pack.err, "screenbook pack: warning: ")) << pack.err;
  const std::string written = readText(dir / "WIDE.EXE");
  EXPECT_EQ(pack.out.size(), written.size());
  // Compared inside EXPECT_TRUE so that a mismatch prints the short message and not two whole
  // binaries.
  EXPECT_TRUE(pack.out == written) << "pack -o - differs from the file";

  if (kHtmlBuilt) {
    ASSERT_EQ(screenbook({"html", "--force", "wide.txt", "-o", "wide.html"}, in).status, 0);
    const Result html = screenbook({"html", "--force", "wide.txt", "-o", "-"}, in);
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_TRUE(contains(html.err, "screenbook html: warning: ")) << html.err;
    EXPECT_TRUE(html.out == readText(dir / "wide.html")) << "html -o - differs from the file";
  }

  // render needs no --force for the wide text: it draws it and only remarks on the width, which
  // gives a message to find on standard error.
  const Result render = screenbook({"render", "wide.txt", "-o", "-"}, in);
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_TRUE(render.out.starts_with("\x89PNG")) << "render -o - is not a PNG";
  EXPECT_TRUE(contains(render.err, "screenbook render: ")) << render.err;
}

}  // namespace
}  // namespace cli_test
