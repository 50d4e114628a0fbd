// One command line for every command: --option=VALUE and "--" wherever options are taken,
// every message naming its command, hints naming only the command's own options, and --ice
// meaning the same (attribute bit 7 as a bright background) in view, html, render and pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "author/formats.h"
#include "tests/cli/cli_support.h"
#include "tests/support/record.h"

namespace fs = std::filesystem;

namespace cli_test {
namespace {

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// The options `COMMAND --help` explains: "  --x" at the start of a line.
std::set<std::string> optionsOf(const std::string& command) {
  std::set<std::string> options;
  for (const std::string& line : linesOf(screenbook({command, "--help"}).out)) {
    if (!line.starts_with("  -")) continue;
    options.insert(line.substr(2, line.find(' ', 2) - 2));
  }
  return options;
}

// Every "--word" in `text`.
std::vector<std::string> optionsNamedIn(const std::string& text) {
  std::vector<std::string> named;
  for (std::size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 2)) {
    std::size_t end = at + 2;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '-'))
      ++end;
    if (end > at + 2) named.push_back(text.substr(at, end - at));
    at = end - 2;
  }
  return named;
}

// What `COMMAND --help` says of `option`: its lines joined by spaces.
std::string optionHelp(const std::string& command, const std::string& option) {
  std::string said;
  bool in = false;
  for (const std::string& line : linesOf(screenbook({command, "--help"}).out)) {
    if (line.starts_with("  -")) in = line.starts_with("  " + option + " ");
    if (!in) continue;
    const std::size_t text =
        line.find_first_not_of(' ', line.starts_with("  -") ? line.find(' ', 2) : 0);
    if (text == std::string::npos) continue;
    if (!said.empty()) said += ' ';
    said += line.substr(text);
  }
  return said;
}

// A paragraph of help without its line breaks.
std::string unbroken(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Every row of the format table is in the help: --format lists exactly the table's names, in
// its order, in every command that takes it, and pack names each format's endings.
TEST(Help, ListsEveryFormatOfTheFormatTable) {
  std::string names;
  for (const author::FormatRow& row : author::formatTable()) {
    if (!names.empty()) names += ", ";
    names += row.name;
  }
  for (const std::string command : {"view", "pack", "info", "render", "html", "cat"}) {
    const std::string said = optionHelp(command, "--format");
    ASSERT_FALSE(said.empty()) << command << " --help explains no --format";
    EXPECT_TRUE(said.ends_with("(" + names + ")")) << command << ": " << said;
  }
  const std::string pack = unbroken(screenbook({"pack", "--help"}).out);
  for (const author::FormatRow& row : author::formatTable()) {
    std::string endings;
    for (const std::string_view ending : row.endings) {
      if (!endings.empty()) endings += ' ';
      endings += ending;
    }
    EXPECT_TRUE(contains(pack, std::string(row.title) + " (" + endings + ")"))
        << row.name << " is not among pack's page files:\n"
        << pack;
  }
}

// A file whose name starts with '-' is reached after "--", and every value is taken after '='.
TEST(CommandLine, ValuesAfterEqualsAndNamesAfterTheEndOfOptions) {
  Scratch dir;
  writeBytes(dir / "-page.bin", rowsOf('P', 0x1E, 3));
  writeBytes(dir / "-BOOK.EXE", smallBook(2, 3));
  writeText(dir / "s.txt", "stop-at 300\n");
  const auto in = inFolder(dir.path());

  // pack: the same book as with -o and a name that does not start with '-'.
  fs::create_directory(dir / "plain");
  ASSERT_EQ(screenbook({"pack", "-o", "plain/OUT.EXE", "./-page.bin"}, in).status, 0);
  const Result pack = screenbook({"pack", "--output=OUT.EXE", "--", "-page.bin"}, in);
  ASSERT_EQ(pack.status, 0) << pack.err;
  EXPECT_EQ(readText(dir / "OUT.EXE"), readText(dir / "plain" / "OUT.EXE"));

  // render: the same image as to standard output.
  const Result toOut = screenbook({"render", "./-page.bin", "-o", "-"}, in);
  ASSERT_EQ(toOut.status, 0) << toOut.err;
  const Result render = screenbook({"render", "--output=a.png", "--page=1", "--", "-page.bin"}, in);
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_EQ(readText(dir / "a.png"), toOut.out);

  // info and unpack.
  const Result info = screenbook({"info", "--", "-BOOK.EXE"}, in);
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_TRUE(contains(info.out, "-BOOK.EXE")) << info.out;
  const Result unpack = screenbook({"unpack", "--", "-BOOK.EXE", "-pages"}, in);
  EXPECT_EQ(unpack.status, 0) << unpack.err;
  EXPECT_TRUE(fs::exists(dir / "-pages" / "book.txt"));

  // view: a scripted run with its record.
  const Result view =
      screenbook({"view", "--script=s.txt", "--record=r.jsonl", "--", "-BOOK.EXE"}, in);
  EXPECT_EQ(view.status, 124) << view.err;
  EXPECT_FALSE(test_support::parseRecord(readText(dir / "r.jsonl")).end.is_null());

  // html: the same page as with -o.
  fs::create_directory(dir / "h");
  if (kHtmlBuilt) {
    const Result plainHtml = screenbook({"html", "./-page.bin", "-o", "h/-page.html"}, in);
    ASSERT_EQ(plainHtml.status, 0) << plainHtml.err;
    const Result html = screenbook({"html", "--output=-page.html", "--", "-page.bin"}, in);
    ASSERT_EQ(html.status, 0) << html.err;
    EXPECT_EQ(readText(dir / "-page.html"), readText(dir / "h" / "-page.html"));
  }

  // Without "--" a name that starts with '-' is an option the command does not know.
  const Result unknown = screenbook({"info", "-BOOK.EXE"}, in);
  EXPECT_EQ(unknown.status, 2);
  EXPECT_TRUE(contains(unknown.err, "unknown option")) << unknown.err;
}

TEST(CommandLine, EveryMessageNamesItsCommand) {
  Scratch dir;
  writeText(dir / "wide.txt", std::string(100, 'x') + "\n");
  const std::vector<std::vector<std::string>> runs = {
      {"view", "--bogus"},
      {"view", "--script", "missing.txt", "B.EXE"},
      {"view", "--script"},
      {"pack", "-o", "OUT.EXE", "missing.bin"},
      {"pack", "-o", "OUT.EXE", "wide.txt"},
      {"pack", "--width", "0", "-o", "OUT.EXE", "wide.txt"},
      {"info", "missing.exe"},
      {"info", "--format", "nothing", "wide.txt"},
      {"render", "missing.bin", "-o", "a.png"},
      {"render", "wide.txt", "-o", "a.png"},
      {"render", "wide.txt", "--page"},
      {"unpack", "missing.exe", "out"},
      {"unpack", "one"},
      {"html", "missing.bin", "-o", "a.html"},
      {"html", "wide.txt", "-o", "a.html"},
      {"html", "wide.txt", "-o", "a.html", "-o", "b.html"},
  };
  for (const auto& words : runs) {
    const Result run = screenbook(words, inFolder(dir.path()));
    const std::string what = words[0] + " " + words[1];
    EXPECT_FALSE(run.err.empty()) << what;
    for (const std::string& line : linesOf(run.err)) {
      if (line.starts_with("usage: screenbook " + words[0]) || line.starts_with("       "))
        continue;
      EXPECT_TRUE(line.starts_with("screenbook " + words[0] + ": ")) << what << ": " << line;
    }
  }
}

// A piece too wide for a page, into every command that reads art: whatever each says of it
// names only options that command takes.
TEST(CommandLine, HintsNameOnlyTheCommandsOwnOptions) {
  Scratch dir;
  writeText(dir / "wide.txt", std::string(100, 'x') + "\n");
  writeText(dir / "s.txt", "stop-at 300\n");
  const std::vector<std::vector<std::string>> runs = {
      {"view", "--script", "s.txt", "wide.txt"},
      {"pack", "-o", "OUT.EXE", "wide.txt"},
      {"info", "wide.txt"},
      {"info", "--json", "wide.txt"},
      {"render", "wide.txt", "-o", "a.png"},
      {"html", "wide.txt", "-o", "a.html"},
  };
  bool cropAdvised = false;
  for (const auto& words : runs) {
    const Result run = screenbook(words, inFolder(dir.path()));
    const auto own = optionsOf(words[0]);
    ASSERT_FALSE(own.empty()) << words[0];
    for (const std::string& option : optionsNamedIn(run.err + run.out)) {
      EXPECT_TRUE(own.count(option)) << words[0] << " advises " << option << ":\n" << run.err;
      cropAdvised = cropAdvised || option == "--crop";
    }
  }
  EXPECT_TRUE(cropAdvised) << "no command advised --crop at all";
  // view and html take --crop as pack does.
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"view", "--crop", "--script", "s.txt", "wide.txt"},
        {"html", "--crop", "wide.txt", "-o", "a.html"}}) {
    if (words[0] == "html" && !kHtmlBuilt) continue;
    const Result run = screenbook(words, inFolder(dir.path()));
    EXPECT_EQ(run.status, words[0] == "view" ? 124 : 0) << words[0] << ": " << run.err;
  }
}

// --ice: attribute bit 7 as a bright background, whether the book is made now or was made
// before.
TEST(CommandLine, IceIsABrightBackgroundInEveryCommand) {
  Scratch dir;
  writeBytes(dir / "page.bin", rowsOf('I', 0xC7, 25));  // bit 7 set: blinking or bright red
  writeText(dir / "s.txt", "stop-at 300\n");
  const auto in = inFolder(dir.path());
  fs::create_directory(dir / "bright");
  ASSERT_EQ(screenbook({"pack", "-o", "BOOK.EXE", "page.bin"}, in).status, 0);
  ASSERT_EQ(screenbook({"pack", "--ice", "-o", "bright/BOOK.EXE", "page.bin"}, in).status, 0);

  // A scripted run: the record's frames say whether bit 7 blinks.
  const auto blinks = [&](std::vector<std::string> words) {
    words.insert(words.begin(), {"view", "--script", "s.txt", "--record", "r.jsonl"});
    const Result run = screenbook(words, in);
    EXPECT_EQ(run.status, 124) << run.err;
    const auto record = test_support::parseRecord(readText(dir / "r.jsonl"));
    EXPECT_FALSE(record.frames.empty());
    return record.frames.empty() || record.frames.back().blink;
  };
  EXPECT_TRUE(blinks({"BOOK.EXE"}));
  EXPECT_FALSE(blinks({"bright/BOOK.EXE"}));
  EXPECT_FALSE(blinks({"--ice", "BOOK.EXE"}));
  EXPECT_TRUE(blinks({"page.bin"}));
  EXPECT_FALSE(blinks({"--ice", "page.bin"}));

  // html: the page of the book with --ice is the page of the book packed with --ice.
  fs::create_directory(dir / "a");
  fs::create_directory(dir / "b");
  if (kHtmlBuilt) {
    ASSERT_EQ(screenbook({"html", "--ice", "BOOK.EXE", "-o", "a/BOOK.html"}, in).status, 0);
    ASSERT_EQ(screenbook({"html", "bright/BOOK.EXE", "-o", "b/BOOK.html"}, in).status, 0);
    EXPECT_EQ(readText(dir / "a" / "BOOK.html"), readText(dir / "b" / "BOOK.html"));
    ASSERT_EQ(screenbook({"pack", "--ice", "-o", "bright/PAGE.EXE", "page.bin"}, in).status, 0);
    ASSERT_EQ(screenbook({"html", "--ice", "page.bin", "-o", "a/page.html"}, in).status, 0);
    ASSERT_EQ(screenbook({"html", "bright/PAGE.EXE", "-o", "b/page.html"}, in).status, 0);
    EXPECT_EQ(readText(dir / "a" / "page.html"), readText(dir / "b" / "page.html"));
  }

  // render: the image of the book with --ice is the image of the book packed with --ice.
  const Result iced = screenbook({"render", "--ice", "BOOK.EXE", "-o", "-"}, in);
  const Result packed = screenbook({"render", "bright/BOOK.EXE", "-o", "-"}, in);
  const Result plain = screenbook({"render", "BOOK.EXE", "-o", "-"}, in);
  ASSERT_EQ(iced.status, 0) << iced.err;
  EXPECT_EQ(iced.out, packed.out);
  EXPECT_NE(iced.out, plain.out);
}

}  // namespace
}  // namespace cli_test
