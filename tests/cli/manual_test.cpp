// The manual page and the bash completion the build makes from the command table: the page
// renders without a warning and holds every command and option --help explains, the
// completion offers each command's own options, and `cmake --install` puts both in place.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "author/formats.h"
#include "tests/cli/cli_support.h"
#include "tests/support/command.h"

namespace fs = std::filesystem;

namespace cli_test {
namespace {

const std::vector<std::string> kCommandNames = {"view",   "pack", "info", "render",
                                                "unpack", "html", "cat"};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The options `COMMAND --help` explains.
std::set<std::string> optionsOf(const std::string& command) {
  std::set<std::string> options;
  for (const std::string& line : linesOf(screenbook({command, "--help"}).out))
    if (line.starts_with("  -")) options.insert(line.substr(2, line.find(' ', 2) - 2));
  return options;
}

test_support::CommandRun shell(const std::string& script) {
  return test_support::runProgram({"/bin/bash", "-c", script});
}

TEST(Manual, RendersWithoutWarningsAndHoldsEveryCommandAndOption) {
  const auto run = shell("MANWIDTH=80 man --warnings -l '" SCREENBOOK_MAN_PAGE "'");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_TRUE(contains(run.out, "SCREENBOOK(1)")) << run.out;
  for (const std::string& command : kCommandNames) {
    EXPECT_TRUE(contains(run.out, "\n   " + command + "\n")) << command;
    const auto options = optionsOf(command);
    EXPECT_FALSE(options.empty()) << command;
    for (const std::string& option : options) {
      bool explained =
          false;  // the option heads a paragraph of its own (alone or with another name)
      for (const std::string lead : {"\n       ", ", "})
        for (const char after : {' ', ',', '\n'})
          explained = explained || contains(run.out, lead + option + after);
      EXPECT_TRUE(explained) << command << " " << option;
    }
  }
  // The words of the help are the page's: a paragraph of render's help is on the page too.
  EXPECT_TRUE(contains(run.out, "every pixel a square of N x N")) << run.out;
}

// What the completion offers after `screenbook WORDS...` (the last word being completed).
std::vector<std::string> completions(const std::vector<std::string>& words) {
  std::string array = "screenbook";
  for (const std::string& word : words) array += " '" + word + "'";
  const auto run = shell("source '" SCREENBOOK_COMPLETION "'; COMP_WORDS=(" + array +
                         "); COMP_CWORD=" + std::to_string(words.size()) +
                         "; _screenbook; printf '%s\\n' \"${COMPREPLY[@]}\"");
  EXPECT_EQ(run.status, 0) << run.err;
  auto lines = linesOf(run.out);
  lines.erase(std::remove(lines.begin(), lines.end(), ""), lines.end());
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(Manual, BashCompletionOffersEachCommandsOwnOptions) {
  for (const std::string& command : kCommandNames) {
    std::set<std::string> want = {"--help"};
    for (const std::string& option : optionsOf(command))
      if (option.starts_with("--")) want.insert(option);
    const auto offered = completions({command, "--"});
    EXPECT_EQ(std::set<std::string>(offered.begin(), offered.end()), want) << command;
  }
  const auto commands = completions({"re"});
  EXPECT_NE(std::find(commands.begin(), commands.end(), "render"), commands.end());
  EXPECT_EQ(completions({"cat", "--colours", ""}),
            (std::vector<std::string>{"16", "24bit", "256"}));
  EXPECT_EQ(completions({"view", "--as", "b"}), (std::vector<std::string>{"book", "book-file"}));
  // --format offers every format of the format table.
  std::vector<std::string> formats;
  for (const author::FormatRow& row : author::formatTable()) formats.emplace_back(row.name);
  std::sort(formats.begin(), formats.end());
  for (const std::string command : {"view", "pack", "info", "render", "html", "cat"})
    EXPECT_EQ(completions({command, "--format", ""}), formats) << command;
}

TEST(Manual, InstallPutsTheCommandItsPageAndItsCompletionUnderThePrefix) {
  Scratch prefix;
  const auto run =
      test_support::runProgram({"/usr/bin/env", "cmake", "--install", SCREENBOOK_BUILD_DIR,
                                "--prefix", prefix.path().string()});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_TRUE(fs::exists(prefix / "bin" / "screenbook"));
  EXPECT_EQ(readText(prefix / "share" / "man" / "man1" / "screenbook.1"),
            readText(SCREENBOOK_MAN_PAGE));
  EXPECT_EQ(readText(prefix / "share" / "bash-completion" / "completions" / "screenbook"),
            readText(SCREENBOOK_COMPLETION));
  const auto version =
      test_support::runProgram({(prefix / "bin" / "screenbook").string(), "--version"});
  EXPECT_EQ(version.out, "screenbook 1.0\n");
}

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

// A screenbook built without the browser viewer: html says so and how to get it, writes
// nothing, and every other command is there.
TEST(Build, WithoutTheBrowserViewerHtmlSaysSoAndHowToGetIt) {
  Scratch dir;
  writeText(dir / "a.ans", "\x1b[0;31mred\x1b[0m\r\n");
  const auto html = test_support::runProgram(
      {SCREENBOOK_WITHOUT_WEB, "html", (dir / "a.ans").string(), "-o", (dir / "a.html").string()});
  EXPECT_EQ(html.status, 1);
  EXPECT_TRUE(
      html.err.starts_with("screenbook html: this screenbook was built without the "
                           "browser viewer"))
      << html.err;
  EXPECT_TRUE(contains(html.err, "apt-get install emscripten")) << html.err;
  EXPECT_FALSE(fs::exists(dir / "a.html"));
  // The screenbook of this build has it, where the build has the browser viewer.
  if (kHtmlBuilt) {
    EXPECT_EQ(
        screenbook({"html", (dir / "a.ans").string(), "-o", (dir / "a.html").string()}).status, 0);
  }
  const auto cat =
      test_support::runProgram({SCREENBOOK_WITHOUT_WEB, "cat", (dir / "a.ans").string()});
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_EQ(cat.out, screenbook({"cat", (dir / "a.ans").string()}).out);
}

}  // namespace
}  // namespace cli_test
