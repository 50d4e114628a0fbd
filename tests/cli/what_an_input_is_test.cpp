// What an input is, told once for every command: view, info, render and pack agree on what a
// file is, read each kind within the same limit, and take --as alike.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/archives.h"

namespace cli_test {
namespace {

namespace fs = std::filesystem;

// The first frame's top row of a scripted run of `words` (status 124: stopped by the script).
std::string firstRow(std::vector<std::string> words, const fs::path& stop) {
  words.insert(words.begin() + 1, {"--script", stop.string()});
  const Result run = screenbook(words);
  EXPECT_EQ(run.status, 124) << run.err;
  if (run.status != 124) return {};
  return nlohmann::json::parse(run.out.substr(0, run.out.find('\n')))
      .at("screen")
      .at(0)
      .get<std::string>();
}

TEST(WhatAnInputIs, AProgramThatIsNoBookIsSaidSoNotListedAsDepartures) {
  // Like /bin/ls: no DOS program at its start, no name ending and no SAUCE record, and bytes
  // at offset 12000 that read as a page table full of departures (and ESC [ in it, which the
  // ANSI reader would take).
  Scratch dir;
  std::vector<uint8_t> bytes(20000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  bytes[0] = 0x7F, bytes[1] = 'E', bytes[2] = 'L', bytes[3] = 'F';
  bytes[500] = 0x1B, bytes[501] = '[';
  writeBytes(dir / "ls", bytes);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"view", (dir / "ls").string()},
        {"info", (dir / "ls").string()},
        {"info", "--json", (dir / "ls").string()}}) {
    const Result run = screenbook(words);
    const std::string what = words[0] + (words.size() > 2 ? " --json" : "");
    EXPECT_EQ(run.status, 1) << what << ": " << run.err;
    EXPECT_TRUE(contains(run.err, (dir / "ls").string() + " is neither a book nor art"))
        << what << ": " << run.err;
    EXPECT_FALSE(contains(run.err, "firstRow")) << what << ": " << run.err;
    EXPECT_EQ(run.out, "") << what;
  }
  // --force runs it as DOS would, and --as art reads it as art.
  writeText(dir / "stop.txt", "stop-at 100\n");
  const Result forced = screenbook(
      {"view", "--force", "--script", (dir / "stop.txt").string(), (dir / "ls").string()});
  EXPECT_FALSE(contains(forced.err, "neither a book nor art")) << forced.err;
  const Result asArt = screenbook({"info", "--as", "art", (dir / "ls").string()});
  EXPECT_FALSE(contains(asArt.err, "neither a book nor art")) << asArt.err;
  EXPECT_TRUE(contains(asArt.out, "format ")) << asArt.out;
}

TEST(WhatAnInputIs, EveryCommandTakesAsAlike) {
  Scratch dir;
  writeText(dir / "stop.txt", "stop-at 100\n");
  // Two rows of binary text whose first cell is 'M' in attribute 5Ah: it starts as a DOS
  // program does, so it is a program (too short to be a book) unless --as art says otherwise.
  std::vector<uint8_t> mz = rowsOf('x', 0x1E, 2);
  mz[0] = 'M', mz[1] = 'Z';
  writeBytes(dir / "mz.bin", mz);
  // A book's page table and rows with no program in front, under an art file's name: binary
  // text of partial rows unless --as book says it is a book.
  std::vector<uint8_t> plain = smallBook(2, 3);
  std::fill(plain.begin(), plain.begin() + 12000, 0);
  writeBytes(dir / "plain.bin", plain);

  // As it looks: mz.bin a program, plain.bin art that pack refuses.
  EXPECT_EQ(screenbook({"info", (dir / "mz.bin").string()}).status, 1);
  EXPECT_TRUE(
      contains(screenbook({"view", (dir / "mz.bin").string()}).err, "is not a well-formed book"));
  EXPECT_EQ(
      screenbook({"render", (dir / "mz.bin").string(), "-o", (dir / "a.png").string()}).status, 1);
  const Result plainInfo = screenbook({"info", (dir / "plain.bin").string()});
  EXPECT_EQ(plainInfo.status, 1) << plainInfo.out;
  EXPECT_TRUE(contains(plainInfo.out, "pack would refuse it")) << plainInfo.out;

  // --as art: mz.bin is the art, the same in every command.
  const Result art = screenbook({"info", "--as", "art", (dir / "mz.bin").string()});
  EXPECT_EQ(art.status, 0) << art.err;
  EXPECT_TRUE(contains(art.out, "format bin")) << art.out;
  EXPECT_TRUE(firstRow({"view", "--as", "art", (dir / "mz.bin").string()}, dir / "stop.txt")
                  .starts_with("4d5a781e"));
  const Result drawn = screenbook(
      {"render", "--as", "art", (dir / "mz.bin").string(), "-o", (dir / "mz.png").string()});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  EXPECT_TRUE(fs::exists(dir / "mz.png"));

  // --as book: plain.bin is the two-page book, the same in every command.
  const Result book = screenbook({"info", "--as", "book", (dir / "plain.bin").string()});
  EXPECT_EQ(book.status, 0) << book.err << book.out;
  EXPECT_TRUE(contains(book.out, "page 2: 3 rows")) << book.out;
  const Result second = screenbook({"render", "--as", "book", (dir / "plain.bin").string(),
                                    "--page", "2", "-o", (dir / "second.png").string()});
  EXPECT_EQ(second.status, 0) << second.err;
  writeBytes(dir / "BOOK.EXE", smallBook(2, 3));
  ASSERT_EQ(screenbook({"render", (dir / "BOOK.EXE").string(), "--page", "2", "-o",
                        (dir / "packed.png").string()})
                .status,
            0);
  EXPECT_EQ(readText(dir / "second.png"), readText(dir / "packed.png"));
  EXPECT_EQ(firstRow({"view", "--as", "book", (dir / "plain.bin").string()}, dir / "stop.txt"),
            firstRow({"view", (dir / "BOOK.EXE").string()}, dir / "stop.txt"));
}

TEST(WhatAnInputIs, AnArchiveIsReadUpToTheArchiveLimitInEveryCommand) {
  // A tar of 65 MiB (more than an art file may be, less than an archive): one piece of art
  // and a large member of padding, written sparse so the test costs no disk.
  Scratch dir;
  const std::vector<uint8_t> art = rowsOf('A', 0x1F, 2);
  std::vector<uint8_t> head = test_support::tarHeader("a.bin", art.size());
  head.insert(head.end(), art.begin(), art.end());
  head.resize((head.size() + 511) / 512 * 512, 0);  // members fill whole blocks
  const std::uint64_t padding = std::uint64_t{65} << 20;
  const auto padHeader = test_support::tarHeader("padding.dat", padding);
  head.insert(head.end(), padHeader.begin(), padHeader.end());
  const fs::path tar = dir / "big.tar";
  writeBytes(tar, head);
  fs::resize_file(tar, head.size() + padding + 1024);  // the member, then two zero blocks
  ASSERT_GT(fs::file_size(tar), std::uint64_t{64} << 20);

  const Result info = screenbook({"info", tar.string()});
  EXPECT_EQ(info.status, 0) << info.err;
  EXPECT_FALSE(contains(info.err, "too large")) << info.err;
  EXPECT_TRUE(contains(info.err, "padding.dat")) << info.err;  // said to be left out
  const Result json = screenbook({"info", "--json", tar.string()});
  EXPECT_EQ(json.status, 0) << json.err;
  const Result drawn = screenbook({"render", tar.string(), "-o", (dir / "big.png").string()});
  EXPECT_EQ(drawn.status, 0) << drawn.err;
  writeText(dir / "stop.txt", "stop-at 100\n");
  EXPECT_FALSE(firstRow({"view", tar.string()}, dir / "stop.txt").empty());
}

}  // namespace
}  // namespace cli_test
