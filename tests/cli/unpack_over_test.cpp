// unpack --force over an earlier unpack that fails part way (a page's place taken by a
// folder, a disk that fills, a folder that cannot be written): run from outside, the folder
// must be as it was, file for file and byte for byte, with no temporary file left in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/support/command.h"

namespace fs = std::filesystem;

namespace {

using cli_test::contains;
using cli_test::Result;
using cli_test::Scratch;
using cli_test::screenbook;

// A book of `pages` pages of `rows` rows, page p all of the letter `first` + p, packed by the
// command into `path`.
void packBook(const fs::path& path, char first, int pages, int rows) {
  Scratch scratch;
  std::vector<std::string> words = {"pack", "-o", path.string()};
  for (int p = 0; p < pages; ++p) {
    const auto page = scratch / ("page" + std::to_string(p + 1) + ".bin");
    cli_test::writeBytes(
        page, cli_test::rowsOf(static_cast<char>(first + p), 0x07, static_cast<std::size_t>(rows)));
    words.push_back(page.string() + (p == 0 ? "" : "@1:1-5"));
  }
  const Result run = screenbook(words);
  ASSERT_EQ(run.status, 0) << run.err;
}

// Every entry of a folder (hidden ones too) with its inode and bytes (a folder's bytes empty).
struct Entry {
  ino_t inode = 0;
  std::string bytes;
  bool operator==(const Entry&) const = default;
};
std::map<std::string, Entry> entriesOf(const fs::path& folder) {
  std::map<std::string, Entry> entries;
  for (const auto& entry : fs::directory_iterator(folder)) {
    struct stat status {};
    ::lstat(entry.path().c_str(), &status);
    entries[entry.path().filename().string()] = {
        status.st_ino, entry.is_regular_file() ? cli_test::readText(entry.path()) : ""};
  }
  return entries;
}

TEST(UnpackOver, AFailurePartWayLeavesEveryFileAsItWas) {
  Scratch dir;
  packBook(dir / "ONE.EXE", 'A', 12, 40);
  packBook(dir / "TWO.EXE", 'a', 12, 40);
  ASSERT_EQ(screenbook({"unpack", "ONE.EXE", "out"}, cli_test::inFolder(dir.path())).status, 0);
  // The place of a page in the middle taken by a folder: the pages before it and after it are
  // written (on several threads) before its failure is known; none of them may be put in place.
  fs::remove(dir / "out" / "page07.bin");
  fs::create_directory(dir / "out" / "page07.bin");
  const auto before = entriesOf(dir / "out");
  const Result run =
      screenbook({"unpack", "--force", "TWO.EXE", "out"}, cli_test::inFolder(dir.path()));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(contains(run.err, "page07.bin: is a folder")) << run.err;
  EXPECT_EQ(entriesOf(dir / "out"), before) << "every file as it was, no temporary beside them";

  // With the folder gone the same command replaces every page.
  fs::remove(dir / "out" / "page07.bin");
  const Result again =
      screenbook({"unpack", "--force", "TWO.EXE", "out"}, cli_test::inFolder(dir.path()));
  ASSERT_EQ(again.status, 0) << again.err;
  const auto after = entriesOf(dir / "out");
  EXPECT_EQ(after.size(), 13u);  // 12 pages and book.txt
  for (int p = 1; p <= 12; ++p) {
    const std::string name = (p < 10 ? "page0" : "page") + std::to_string(p) + ".bin";
    ASSERT_TRUE(after.count(name)) << name;
    EXPECT_EQ(after.at(name).bytes[0], static_cast<char>('a' + p - 1)) << name;
    if (p != 7) {
      EXPECT_NE(after.at(name).inode, before.at(name).inode) << name << " replaced";
    }
  }
}

// The same on a small disk of its own (a tmpfs, mounted in a mount namespace of the test's own,
// where the system lets an unprivileged user make one): once full, and once read-only.
TEST(UnpackOver, AFullOrReadOnlyDiskLeavesEveryFileAsItWas) {
  Scratch dir;
  // 6 pages of 100 rows, 16000 bytes each: the first unpack fits the 128 KiB disk, a second
  // one's temporaries beside it do not.
  packBook(dir / "ONE.EXE", 'A', 6, 100);
  packBook(dir / "TWO.EXE", 'a', 6, 100);
  fs::create_directory(dir / "disk");
  const std::string script = R"(
    set -u
    mount -t tmpfs -o size=128k tmpfs disk || exit 77
    "$0" unpack ONE.EXE disk/out > /dev/null || exit 78
    cp -a disk/out first
    "$0" unpack --force TWO.EXE disk/out 2> full.err
    echo $? > full.status
    cp -a disk/out full
    mount -o remount,ro disk || exit 79
    "$0" unpack --force TWO.EXE disk/out 2> ro.err
    echo $? > ro.status
    cp -a disk/out ro
  )";
  test_support::CommandOptions options;
  options.folder = dir.path();
  options.limit = std::chrono::seconds(60);
  const auto run =
      test_support::runProgram({"/usr/bin/unshare", "--user", "--map-root-user", "--mount",
                                "/bin/sh", "-c", script, test_support::screenbookBinary()},
                               options);
  if (run.status == 77 || !fs::exists(dir / "first"))
    GTEST_SKIP() << "no tmpfs of the test's own here: " << run.err;
  ASSERT_EQ(run.status, 0) << run.err;
  const auto first = entriesOf(dir / "first");
  ASSERT_EQ(first.size(), 7u);
  auto bytesOnly = [](std::map<std::string, Entry> entries) {
    for (auto& [name, entry] : entries) entry.inode = 0;  // cp -a made new ones
    return entries;
  };
  EXPECT_EQ(cli_test::readText(dir / "full.status"), "1\n");
  EXPECT_TRUE(contains(cli_test::readText(dir / "full.err"), "No space left on device"))
      << cli_test::readText(dir / "full.err");
  EXPECT_EQ(bytesOnly(entriesOf(dir / "full")), bytesOnly(first));
  EXPECT_EQ(cli_test::readText(dir / "ro.status"), "1\n");
  EXPECT_TRUE(contains(cli_test::readText(dir / "ro.err"), "Read-only file system"))
      << cli_test::readText(dir / "ro.err");
  EXPECT_EQ(bytesOnly(entriesOf(dir / "ro")), bytesOnly(first));
}

}  // namespace
