// info, render, unpack and view against awkward inputs and outputs, run from outside:
// names that are not UTF-8, folders, FIFOs, devices, endless and huge files, a full disk,
// outputs that are devices or name an input. Nothing may hang, abort or be lost.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"

namespace fs = std::filesystem;

namespace cli_test {
namespace {

// --- names that are bytes, not UTF-8 ----------------------------------------------------

TEST(NamesThatAreNotUtf8, InfoEscapesThemInTextAndJson) {
  Scratch dir;
  const std::string name = "book\xFF\x1B.exe";  // a byte FF and an Esc in the name
  writeBytes(dir / name, smallBook());
  for (const bool json : {false, true}) {
    std::vector<std::string> words = {"info"};
    if (json) words.push_back("--json");
    words.push_back((dir / name).string());
    const Result run = screenbook(words);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(contains(run.out, "\xFF")) << "raw byte FF in the output";
    EXPECT_FALSE(contains(run.out, "\x1B")) << "raw Esc in the output";
    if (json) {
      const auto j = nlohmann::json::parse(run.out);
      EXPECT_EQ(j["file"], (dir / "book\\xFF\\x1B.exe").string());
    } else {
      EXPECT_TRUE(contains(run.out, "book\\xFF\\x1B.exe: ")) << run.out;
    }
  }
}

TEST(NamesThatAreNotUtf8, InfoOfABookFileWithALatin1PagePath) {
  Scratch dir;
  std::vector<uint8_t> rows(160, 0);
  for (std::size_t i = 0; i < rows.size(); i += 2) rows[i] = 'x', rows[i + 1] = 7;
  writeBytes(dir / "caf\xE9.bin", rows);
  writeText(dir / "book.txt", "screenbook book\npage caf\xE9.bin\n");
  const Result run = screenbook({"info", "--json", (dir / "book.txt").string()});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  ASSERT_EQ(j["sources"].size(), 1u);
  EXPECT_EQ(j["sources"][0]["path"], "caf\\xE9.bin");
  const Result text = screenbook({"info", (dir / "book.txt").string()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_TRUE(contains(text.out, "source of page 1: caf\\xE9.bin, bin")) << text.out;
}

// --- inputs that are no regular file, or too large ---------------------------------------

struct Awkward {
  std::string name;
  fs::path path;
  std::string reason;
};

// A folder, a FIFO with no writer, an endless device and a sparse file of 2 GB, each with
// the reason it is refused for.
std::vector<Awkward> awkwardInputs(const Scratch& dir) {
  fs::create_directory(dir / "folder");
  if (::mkfifo((dir / "fifo").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  const int fd = ::open((dir / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
  if (fd < 0 || ::ftruncate(fd, off_t{2} << 30) != 0) throw std::runtime_error("ftruncate");
  ::close(fd);
  return {
      {"folder", dir / "folder", "is a folder"},
      {"fifo without a writer", dir / "fifo", "is not a regular file"},
      {"endless device", "/dev/zero", "is not a regular file"},
      {"sparse 2 GB file", dir / "huge", "is too large (more than "},
  };
}

TEST(AwkwardInputs, AreRefusedAtOnceByEveryCommand) {
  Scratch dir;
  const auto inputs = awkwardInputs(dir);
  const struct {
    std::vector<std::string> before, after;
    int status;
  } commands[] = {
      {{"info"}, {}, 2},
      {{"info", "--json"}, {}, 2},
      {{"render"}, {"-o", (dir / "out.png").string()}, 1},
      {{"unpack"}, {(dir / "unpacked").string()}, 2},
      {{"view"}, {}, 2},
  };
  for (const auto& command : commands) {
    for (const Awkward& input : inputs) {
      std::vector<std::string> words = command.before;
      words.push_back(input.path.string());
      words.insert(words.end(), command.after.begin(), command.after.end());
      const Result run = screenbook(words);
      const std::string what = command.before.front() + " of a " + input.name;
      EXPECT_FALSE(run.timedOut) << what << " did not end";
      EXPECT_EQ(run.status, command.status) << what << ": " << run.err;
      EXPECT_TRUE(contains(run.err, input.reason)) << what << ": " << run.err;
      EXPECT_TRUE(contains(run.err, input.path.string())) << what << ": " << run.err;
      EXPECT_EQ(run.out, "") << what;
    }
  }
  EXPECT_FALSE(fs::exists(dir / "out.png"));
  EXPECT_FALSE(fs::exists(dir / "unpacked"));
}

TEST(AwkwardInputs, TheLiveViewOfAFolderSaysSoBeforeTakingTheTerminal) {
  Scratch dir;
  fs::create_directory(dir / "DIR");
  // Without a word naming a command, a folder is still a book to view (its art files made into
  // one): one with no art in it is refused as it is named.
  for (const auto& words : {std::vector<std::string>{"view", (dir / "DIR").string()},
                            std::vector<std::string>{(dir / "DIR").string()}}) {
    const Result run = screenbook(words);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.err, "screenbook view: cannot open book '" + (dir / "DIR").string() +
                           "': is a folder with no art files in it\n");
    EXPECT_EQ(run.out, "") << "the terminal was written to";
  }
}

// --- standard output on a full disk ------------------------------------------------------

TEST(FullDisk, InfoReportsTheLostOutput) {
  Scratch dir;
  writeBytes(dir / "BOOK.EXE", smallBook());
  for (const bool json : {false, true}) {
    std::vector<std::string> words = {"info"};
    if (json) words.push_back("--json");
    words.push_back((dir / "BOOK.EXE").string());
    const Result run = screenbook(words, standardOutputTo("/dev/full"));
    EXPECT_EQ(run.status, 2) << (json ? "json" : "text");
    EXPECT_EQ(run.err, "screenbook info: standard output: cannot write: No space left on device\n");
  }
}

// --- outputs that are devices, FIFOs, or an input -----------------------------------------

std::vector<uint8_t> onePage() {
  std::vector<uint8_t> rows(2 * 160, 0);
  for (std::size_t i = 0; i < rows.size(); i += 2) rows[i] = 'R', rows[i + 1] = 0x1E;
  return rows;
}

TEST(DeviceOutputs, AreWrittenInPlaceNeverReplaced) {
  Scratch dir;
  writeBytes(dir / "page.bin", onePage());
  // A node of the null device of the scratch folder's own, so that a fault replaces it and
  // not the system's /dev/null.
  const fs::path device = dir / "null";
  if (::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
    GTEST_SKIP() << "cannot make a device node here";
  const struct {
    std::string name;
    std::vector<std::string> words;
  } cases[] = {
      {"render", {"render", (dir / "page.bin").string(), "-o", device.string()}},
      {"pack", {"pack", "-o", device.string(), (dir / "page.bin").string()}},
  };
  for (const auto& c : cases) {
    const Result run = screenbook(c.words);
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
    struct stat status {};
    ASSERT_EQ(::stat(device.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << c.name << " replaced the device";
  }
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"null", "page.bin"}));
}

TEST(DeviceOutputs, RenderIntoAFifoReachesItsReader) {
  Scratch dir;
  writeBytes(dir / "page.bin", onePage());
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  std::thread reader([&] {
    const int fd = ::open(fifo.c_str(), O_RDONLY);
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0)
      received.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
  });
  // The reader may not have opened yet; the command is then refused (no reader) and tried
  // again, as a shell user would.
  Result run;
  for (int attempt = 0; attempt < 200; ++attempt) {
    run = screenbook({"render", (dir / "page.bin").string(), "-o", fifo.string()});
    if (run.status == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(run.status, 0) << run.err;
  if (run.status != 0) ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  reader.join();
  EXPECT_EQ(received.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  struct stat status {};
  ASSERT_EQ(::stat(fifo.c_str(), &status), 0);
  EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

TEST(OutputOverInput, RenderRefusesAndTouchesNothing) {
  // The page is binary text in a file whose name ends in .png, so that the output's name
  // alone does not already refuse it.
  Scratch dir;
  writeBytes(dir / "page.png", onePage());
  fs::create_symlink(dir / "page.png", dir / "link.png");
  fs::create_hard_link(dir / "page.png", dir / "hard.png");
  const fs::path outputs[] = {dir / "page.png", dir.path() / "." / "page.png", dir / "link.png",
                              dir / "hard.png"};
  for (const fs::path& output : outputs) {
    const Result run = screenbook({"render", (dir / "page.png").string(), "-o", output.string()});
    EXPECT_EQ(run.status, 1) << output;
    EXPECT_TRUE(contains(run.err, output.string() + ": is the input ")) << run.err;
    const std::string kept = readText(dir / "page.png");
    EXPECT_EQ(std::vector<uint8_t>(kept.begin(), kept.end()), onePage()) << output;
  }
  EXPECT_TRUE(fs::is_symlink(dir / "link.png"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"hard.png", "link.png", "page.png"}));
}

TEST(OutputOverInput, AScriptedRunsRecordNeverReplacesTheArtItShows) {
  // Art, book files and folders are made into a book in memory; the record must still not
  // land on the file that was named, nor on a file the book was made from.
  Scratch dir;
  const std::string art = "\x1b[1;31mred art\r\n";
  const std::string bookFile = "screenbook book\npage art.ans\n";
  writeText(dir / "art.ans", art);
  writeText(dir / "book.txt", bookFile);
  writeText(dir / "stop.txt", "stop-at 100\n");
  fs::create_symlink(dir / "art.ans", dir / "link.ans");
  // A folder of two pieces: a record over one of them is refused as well.
  fs::create_directory(dir / "pieces");
  writeText(dir / "pieces" / "one.ans", art);
  writeText(dir / "pieces" / "two.ans", art);
  const struct {
    const char* record;
    const char* shown;
  } cases[] = {{"art.ans", "art.ans"},   {"link.ans", "art.ans"}, {"art.ans", "link.ans"},
               {"book.txt", "book.txt"}, {"art.ans", "book.txt"}, {"pieces/one.ans", "pieces"}};
  for (const auto& c : cases) {
    const Result run = screenbook({"view", "--script", (dir / "stop.txt").string(), "--record",
                                   (dir / c.record).string(), (dir / c.shown).string()});
    EXPECT_EQ(run.status, 2) << c.record << " over " << c.shown << ": " << run.err;
    EXPECT_TRUE(contains(run.err, (dir / c.record).string() + ": is the input")) << run.err;
    EXPECT_EQ(readText(dir / "art.ans"), art) << c.record << " over " << c.shown;
    EXPECT_EQ(readText(dir / "book.txt"), bookFile) << c.record << " over " << c.shown;
    EXPECT_EQ(readText(dir / "pieces" / "one.ans"), art) << c.record << " over " << c.shown;
  }
  // A record beside the art is written as ever.
  const Result beside = screenbook({"view", "--script", (dir / "stop.txt").string(), "--record",
                                    (dir / "run.jsonl").string(), (dir / "art.ans").string()});
  EXPECT_EQ(beside.status, 124) << beside.err;
  EXPECT_TRUE(contains(readText(dir / "run.jsonl"), "\"frame\":1")) << beside.err;
}

}  // namespace
}  // namespace cli_test
