// The command line itself: help for every command, the version, mistyped commands, and
// render's outputs (a file, standard output, a folder of every page).
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace fs = std::filesystem;

namespace cli_test {
namespace {

// --- help and version --------------------------------------------------------------------

struct CommandOptions {
  std::string command;
  std::vector<std::string> options;  // every option the command takes
};

// Kept by hand. An option added to a command's usage but missing here is still checked by the test
// that reads the usage.
const std::vector<CommandOptions> kCommands = {
    {"view", {"--ice", "--script", "--record", "--force", "--as", "--format", "--encoding"}},
    {"pack",
     {"-o", "--format", "--encoding", "--width", "--attribute", "--menu", "--no-menu", "--ice",
      "--crop", "--force"}},
    {"info", {"--json", "--format", "--encoding"}},
    {"render", {"-o", "--page", "--all", "--nine", "--ice", "--format", "--encoding"}},
    {"unpack", {"--force"}},
    {"html", {"-o", "--force", "--as", "--format", "--encoding"}},
    {"cat",
     {"--page", "--colours", "--ice", "--force", "--crop", "--as", "--format", "--encoding"}},
};

TEST(Help, EveryCommandExplainsEachOfItsOptions) {
  for (const auto& c : kCommands) {
    // The three ways to ask for help must all give the same kind of answer. The first list spells
    // out its type so that the loop can deduce it for the others.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{c.command, "--help"}, {c.command, "-h"}, {"help", c.command}}) {
      const Result run = screenbook(words);
      const std::string what = words[0] + " " + words[1];
      EXPECT_EQ(run.status, 0) << what << ": " << run.err;
      // Help that was asked for belongs on standard output; standard error must stay empty.
      EXPECT_EQ(run.err, "") << what;
      EXPECT_TRUE(run.out.starts_with("usage: screenbook " + c.command)) << what << run.out;
      EXPECT_TRUE(contains(run.out, "Exit status:")) << what;
      // Each option has a line of its own that explains it.
      for (const std::string& option : c.options)
        EXPECT_TRUE(contains(run.out, "\n  " + option + " ")) << what << ": " << option;
    }
  }
}

// The options a command's own usage names when it is given a wrong one ("--x" in "[--x F]").
std::vector<std::string> optionsInUsage(const std::string& usage) {
  std::vector<std::string> options;
  // Without "usage:" in the text, find gives npos, the loop does not run and the result is empty.
  for (std::size_t at = usage.find("usage:"); at < usage.size(); ++at) {
    // An option starts at a dash that follows a bracket or a space, so a dash inside a word is
    // passed over.
    if (usage[at] != '-' || (at > 0 && usage[at - 1] != '[' && usage[at - 1] != ' ')) continue;
    std::size_t end = at;
    while (end < usage.size() &&
           (std::isalnum(static_cast<unsigned char>(usage[end])) || usage[end] == '-'))
      ++end;
    // A dash standing alone, as for standard output, is not an option.
    if (end - at > 1) options.push_back(usage.substr(at, end - at));
    // The loop then steps over the character that ended the name. In "[--x F]" the name is taken
    // from 1 to 4, and the search goes on at the F.
    at = end;
  }
  return options;
}

TEST(Help, ExplainsEveryOptionTheCommandsOwnUsageNames) {
  // What a command says on a mistake and what its help explains are written apart: an option
  // the command takes is never left out of its help.
  for (const auto& c : kCommands) {
    // An option no command has makes each one print its usage on standard error, which is what
    // gets parsed below.
    const Result mistake = screenbook({c.command, "--no-such-option"});
    EXPECT_EQ(mistake.status, 2) << c.command;
    const Result help = screenbook({c.command, "--help"});
    const auto options = optionsInUsage(mistake.err);
    for (const std::string& option : options)
      EXPECT_TRUE(contains(help.out, "\n  " + option + " "))
          << c.command << ": " << option << " is in the usage but not explained\n"
          << help.out;
  }
  // If the parser found nothing, the loop above would pass without checking anything; pack at
  // least must yield options.
  EXPECT_FALSE(optionsInUsage(screenbook({"pack", "--no-such-option"}).err).empty());
}

TEST(Help, HelpAfterOtherWordsAndTheOverview) {
  const Result overview = screenbook({"--help"});
  EXPECT_EQ(overview.status, 0);
  for (const auto& c : kCommands)
    EXPECT_TRUE(contains(overview.out, "screenbook " + c.command)) << c.command;
  // --help wins even after other words, and x.bin is not made by this test: help must come without
  // the file being needed.
  const Result late = screenbook({"render", "x.bin", "--page", "2", "--help"});
  EXPECT_EQ(late.status, 0);
  EXPECT_TRUE(late.out.starts_with("usage: screenbook render")) << late.out;
  const Result nothing = screenbook({"help", "nothing"});
  EXPECT_EQ(nothing.status, 2);
  EXPECT_EQ(nothing.err, "screenbook help: no command 'nothing'\n");
  // Each write to /dev/full fails as on a full disk, so help that could not be printed must not
  // count as a success.
  EXPECT_EQ(screenbook({"info", "--help"}, standardOutputTo("/dev/full")).status, 2);
}

TEST(Version, IsOneLine) {
  const Result run = screenbook({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "screenbook 1.0\n");
}

// --- mistyped commands --------------------------------------------------------------------

TEST(MistypedCommands, NameTheNearestCommand) {
  // Covers a missing letter, a doubled one, two swapped and a wrong capital.
  const struct {
    std::string word, meant;
  } cases[] = {
      {"rendr", "render"},  {"rnder", "render"},   {"redner", "render"}, {"pakc", "pack"},
      {"pck", "pack"},      {"inf", "info"},       {"veiw", "view"},     {"unpak", "unpack"},
      {"Render", "render"}, {"unpacck", "unpack"},
  };
  // The commands run in an empty folder, because a word that names something there is taken as a
  // book, as the next test shows.
  Scratch dir;
  for (const auto& c : cases) {
    const Result run = screenbook({c.word, "BOOK.EXE"}, inFolder(dir.path()));
    EXPECT_EQ(run.status, 2) << c.word;
    EXPECT_EQ(run.err, "screenbook: unknown command '" + c.word + "'; did you mean '" + c.meant +
                           "'?\n(screenbook --help lists the commands)\n")
        << c.word;
  }
}

TEST(MistypedCommands, AWordNamingAFileOrFarFromEveryCommandIsABook) {
  Scratch dir;
  // Makes the mistyped word the name of something real, which must win over the guess at a
  // command.
  fs::create_directory(dir / "rendr");
  // Every message comes from view, the command a lone book name goes to. "render.exe" and "./pakc"
  // are close to commands but are still taken as file names.
  const struct {
    std::string word, message;
  } cases[] = {
      // A folder that happens to be called like a typo is still what the user named.
      {"rendr", "screenbook view: cannot open book 'rendr': is a folder with no art files in it\n"},
      {"frobnicate", "screenbook view: cannot open book 'frobnicate': No such file"},
      {"render.exe", "screenbook view: cannot open book 'render.exe': No such file"},
      {"./pakc", "screenbook view: cannot open book './pakc': No such file"},
  };
  for (const auto& c : cases) {
    const Result run = screenbook({c.word}, inFolder(dir.path()));
    EXPECT_EQ(run.status, 2) << c.word;
    // Only the start is compared, because the system's own wording of the error goes on after it.
    EXPECT_TRUE(run.err.starts_with(c.message)) << c.word << ": " << run.err;
  }
}

// --- render's outputs ---------------------------------------------------------------------

TEST(RenderOutputs, StandardOutputGetsTheSameImageAsAFile) {
  Scratch dir;
  writeBytes(dir / "page.bin", rowsOf('S', 0x4E, 3));
  ASSERT_EQ(
      screenbook({"render", (dir / "page.bin").string(), "-o", (dir / "a.png").string()}).status,
      0);
  const Result run = screenbook({"render", (dir / "page.bin").string(), "-o", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, readText(dir / "a.png"));
  // Writing to a full device must be reported with the system's reason, and named as standard
  // output and not as a file.
  EXPECT_EQ(
      screenbook({"render", (dir / "page.bin").string(), "-o", "-"}, standardOutputTo("/dev/full"))
          .err,
      "screenbook render: standard output: cannot write: No space left on device\n");
}

TEST(RenderOutputs, ANameThatIsNotPngIsRefused) {
  Scratch dir;
  writeBytes(dir / "page.bin", rowsOf('S', 0x07, 1));
  // The ending counts in either case and only at the very end of the name; "png" without a dot is
  // refused. "page.bin" is the input itself, to show that a refusal comes before anything is
  // written.
  const struct {
    std::string output;
    int status;
  } cases[] = {
      {"out.txt", 2}, {"out", 2}, {"page.bin", 2}, {"png", 2}, {"OUT.PNG", 0}, {"a.b.png", 0},
  };
  for (const auto& c : cases) {
    const Result run =
        screenbook({"render", (dir / "page.bin").string(), "-o", (dir / c.output).string()});
    EXPECT_EQ(run.status, c.status) << c.output << ": " << run.err;
    if (c.status != 0) {
      EXPECT_TRUE(contains(run.err, "the image's name must end in .png")) << run.err;
      // A refused name must not leave a file behind. Only page.bin exists, because the test made
      // it.
      EXPECT_EQ(fs::exists(dir / c.output), c.output == "page.bin") << c.output;
    } else {
      EXPECT_TRUE(fs::exists(dir / c.output)) << c.output;
    }
  }
  // That page.bin exists is not enough: its bytes must still be those written at the start.
  const std::string kept = readText(dir / "page.bin");
  EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), rowsOf('S', 0x07, 1));
}

TEST(RenderOutputs, AllWritesEveryPageOfABook) {
  Scratch dir;
  writeBytes(dir / "BOOK.EXE", smallBook(3, 2));
  const Result run =
      screenbook({"render", (dir / "BOOK.EXE").string(), "--all", "-o", (dir / "pages").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Scratch::namesIn(dir / "pages"),
            (std::vector<std::string>{"page01.png", "page02.png", "page03.png"}));
  // Each file must equal what --page gives for the same number, which ties the numbers in the
  // names to the right pages. The "page0" below holds only up to page 9.
  for (int page = 1; page <= 3; ++page) {
    const Result one = screenbook(
        {"render", (dir / "BOOK.EXE").string(), "--page", std::to_string(page), "-o", "-"});
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(readText(dir / "pages" / ("page0" + std::to_string(page) + ".png")), one.out)
        << "page " << page;
  }
}

TEST(RenderOutputs, AllOfABrokenBookWritesNothing) {
  Scratch dir;
  auto book = smallBook(3, 2);
  // The book has 3 * 2 = 6 rows, and one row is 160 bytes, so 5 remain. Pages 1 and 2 are still
  // whole, yet they must not be written either.
  book.resize(book.size() - 160);  // the last page's last row is missing
  writeBytes(dir / "CUT.EXE", book);
  const Result run =
      screenbook({"render", (dir / "CUT.EXE").string(), "--all", "-o", (dir / "pages").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "page 3 ends at row 6")) << run.err;
  // The folder may be missing or empty. Its existence is tested first because is_empty throws for
  // a path that is not there.
  EXPECT_TRUE(!fs::exists(dir / "pages") || fs::is_empty(dir / "pages"));
  // These are mistakes in the command line, so they give status 2, although the book is the broken
  // one that gave 1 above.
  const struct {
    std::vector<std::string> words;
    std::string message;
  } wrong[] = {
      {{"--all", "--page", "2", "-o", "d"}, "--all draws every page; --page names one"},
      {{"--all", "-o", "-"}, "--all writes files into a folder, not to -"},
      {{"--all"}, "no output folder given (--all -o DIR)"},
  };
  for (const auto& w : wrong) {
    std::vector<std::string> words = {"render", (dir / "CUT.EXE").string()};
    words.insert(words.end(), w.words.begin(), w.words.end());
    const Result refused = screenbook(words);
    EXPECT_EQ(refused.status, 2) << w.message;
    EXPECT_TRUE(contains(refused.err, w.message)) << refused.err;
  }
}

}  // namespace
}  // namespace cli_test
