// author/file_io: reading inputs within a limit, writing outputs whole or not at all, and
// never writing over an input. Every case runs on real files, folders, links, FIFOs and
// devices in a scratch folder.
#include "author/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"

namespace fs = std::filesystem;
using author::FileError;

namespace {

using cli_test::Scratch;

void put(const fs::path& path, const std::string& text) { cli_test::writeText(path, text); }

std::string get(const fs::path& path) { return cli_test::readText(path); }

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// The message of the FileError `call` throws, or "" when it throws none.
std::string errorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const FileError& error) {
    return error.what();
  }
  return "";
}

// Runs `call` and expects it to return within 10 s. If it blocks, `unblock` (opening the
// other end of a FIFO) lets it go so that the test fails instead of hanging.
std::string errorWithoutBlocking(const std::function<void()>& call,
                                 const std::function<void()>& unblock) {
  auto pending = std::async(std::launch::async, [&] { return errorOf(call); });
  if (pending.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the call blocked";
    unblock();
  }
  return pending.get();
}

// A node of a system device (1,3 null; 1,7 full) made in `dir`, so that a fault that
// replaces the output replaces this node and not the system's; the system's own where
// device nodes cannot be made.
fs::path deviceNode(const Scratch& dir, const std::string& name, unsigned minor) {
  const fs::path node = dir / name;
  if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) return node;
  return "/dev/" + name;
}

mode_t modeOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode;
}

// --- readInputFile -----------------------------------------------------------------------

TEST(ReadInputFile, ReturnsTheBytesOfAFileWithinTheLimit) {
  Scratch dir;
  std::string large(200000, 'x');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
  const struct {
    std::string name, content;
    std::uint64_t limit;
  } cases[] = {
      {"empty", "", 10},
      {"small", "ABC\r\n\x1a\0rest", 100},
      {"exactly at the limit", "12345", 5},
      {"several blocks", large, large.size()},
  };
  for (const auto& c : cases) {
    put(dir / "f", c.content);
    const auto got = author::readInputFile(dir / "f", c.limit);
    EXPECT_EQ(std::string(got.begin(), got.end()), c.content) << c.name;
  }
}

TEST(ReadInputFile, RefusesWhatIsNoRegularFileOrTooLarge) {
  Scratch dir;
  put(dir / "six", "123456");
  fs::create_directory(dir / "folder");
  fs::create_symlink(dir / "folder", dir / "link-to-folder");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const struct {
    std::string name;
    fs::path path;
    std::uint64_t limit;
    std::string message;
  } cases[] = {
      {"one byte over", dir / "six", 5, "six: is too large (more than 5 bytes)"},
      {"folder", dir / "folder", 100, "folder: is a folder"},
      {"link to a folder", dir / "link-to-folder", 100, "link-to-folder: is a folder"},
      {"missing", dir / "missing", 100, "missing: cannot open: No such file or directory"},
      {"dangling link", dir / "dangling", 100, "dangling: cannot open: No such file"},
      {"character device", "/dev/null", 100, "/dev/null: is not a regular file"},
      {"endless device", "/dev/zero", 100, "/dev/zero: is not a regular file"},
  };
  for (const auto& c : cases) {
    const std::string message = errorOf([&] { author::readInputFile(c.path, c.limit); });
    EXPECT_NE(message.find(c.message), std::string::npos)
        << c.name << ": got \"" << message << "\"";
  }
}

TEST(ReadInputFile, StopsAtTheLimitWhereTheSizeIsNotKnownInAdvance) {
  // Files under /proc say they are empty and yet have content, as a file that grows would.
  const auto whole = author::readInputFile("/proc/self/status", 1 << 20);
  ASSERT_GT(whole.size(), 20u);
  const std::string message = errorOf([] { author::readInputFile("/proc/self/status", 20); });
  EXPECT_NE(message.find("/proc/self/status: is too large (more than 20 bytes)"), std::string::npos)
      << message;
}

// A file read a piece at a time (info and unpack read books so) says so when it changes
// under the reader instead of mixing two versions.
TEST(InputFile, ReadsAtOffsetsAndSaysWhenTheFileChangesUnderIt) {
  Scratch dir;
  std::string content(1000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 13);
  const struct {
    std::string name;
    std::function<void(const fs::path&)> change;  // empty: left alone
  } cases[] = {
      {"left alone", {}},
      {"cut short", [](const fs::path& f) { fs::resize_file(f, 500); }},
      {"grown", [](const fs::path& f) { fs::resize_file(f, 2000); }},
      {"rewritten in place, same size",
       [](const fs::path& f) {
         std::fstream out(f, std::ios::in | std::ios::out | std::ios::binary);
         out.seekp(10);
         out.put('!');
       }},
  };
  for (const auto& c : cases) {
    const fs::path file = dir / "book";
    put(file, content);
    const author::InputFile in(file, 1 << 20);
    EXPECT_EQ(in.size(), 1000u);
    std::vector<uint8_t> tail(40);
    ASSERT_EQ(in.readAt(980, tail), 20u) << c.name;
    EXPECT_EQ(std::string(tail.begin(), tail.begin() + 20), content.substr(980)) << c.name;
    std::vector<uint8_t> middle(100);
    in.readExactly(300, middle);
    EXPECT_EQ(std::string(middle.begin(), middle.end()), content.substr(300, 100)) << c.name;
    // Past the size the file had when opened is never "exactly there".
    EXPECT_NE(errorOf([&] { in.readExactly(950, middle); }).find("changed while it was read"),
              std::string::npos);
    if (!c.change) {
      EXPECT_EQ(errorOf([&] { in.checkUnchanged(); }), "") << c.name;
      continue;
    }
    // Past a tick of the clock that stamps changes, so that the change shows in the stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    c.change(file);
    const std::string message = errorOf([&] { in.checkUnchanged(); });
    EXPECT_EQ(message, file.string() + ": changed while it was read") << c.name;
  }
  // Cut short: the bytes that are gone cannot be read exactly.
  const fs::path file = dir / "short";
  put(file, content);
  const author::InputFile in(file, 1 << 20);
  fs::resize_file(file, 200);
  std::vector<uint8_t> piece(100);
  EXPECT_EQ(errorOf([&] { in.readExactly(150, piece); }),
            file.string() + ": changed while it was read");
}

TEST(ReadInputFile, AFifoWithNoWriterIsRefusedAtOnce) {
  Scratch dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string message =
      errorWithoutBlocking([&] { author::readInputFile(fifo, 100); },
                           [&] { ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); });
  EXPECT_NE(message.find("fifo: is not a regular file"), std::string::npos) << message;
}

TEST(ReadInputFile, LimitsFitTheLargestBookAndPage) {
  EXPECT_EQ(author::kMaxBookBytes, 12228u + 65536u * 160u);
  EXPECT_EQ(author::kMaxArtFileBytes, 64u * 1024u * 1024u);
}

// --- writeFileAtomically -----------------------------------------------------------------

TEST(WriteFileAtomically, WritesANewFileWithTheUsualModeAndLeavesNothingElse) {
  Scratch dir;
  const mode_t mask = ::umask(022);
  author::writeFileAtomically(dir / "out.png", bytesOf("new bytes"));
  ::umask(mask);
  EXPECT_EQ(get(dir / "out.png"), "new bytes");
  EXPECT_EQ(modeOf(dir / "out.png") & 0777, 0644u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.png"});
}

TEST(WriteFileAtomically, ReplacesAFileKeepingItsMode) {
  Scratch dir;
  put(dir / "out", "old content that is longer");
  ::chmod((dir / "out").c_str(), 0640);
  author::writeFileAtomically(dir / "out", bytesOf("new"));
  EXPECT_EQ(get(dir / "out"), "new");
  EXPECT_EQ(modeOf(dir / "out") & 0777, 0640u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
}

TEST(WriteFileAtomically, WritesThroughASymbolicLink) {
  Scratch dir;
  fs::create_directory(dir / "real");
  put(dir / "real" / "book.exe", "old");
  fs::create_symlink(dir / "real" / "book.exe", dir / "link.exe");
  author::writeFileAtomically(dir / "link.exe", bytesOf("new"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.exe"));
  EXPECT_EQ(get(dir / "real" / "book.exe"), "new");
}

TEST(WriteFileAtomically, FollowsNoLinkPlantedAtATemporaryName) {
  // Links at the names a temporary file could be given by a guess: the old writer's
  // "NAME.tmpPID" and a few of the same shape. None may be followed.
  Scratch dir;
  put(dir / "victim", "precious");
  const std::vector<std::string> planted = {"out.png.tmp" + std::to_string(::getpid()),
                                            "out.png.tmp", ".out.png.tmp", "out.png~"};
  for (const auto& name : planted) fs::create_symlink(dir / "victim", dir / name);
  author::writeFileAtomically(dir / "out.png", bytesOf("output"));
  EXPECT_EQ(get(dir / "victim"), "precious");
  EXPECT_EQ(get(dir / "out.png"), "output");
  for (const auto& name : planted) EXPECT_TRUE(fs::is_symlink(dir / name)) << name;
}

TEST(WriteFileAtomically, WritesDevicesAndFifosInPlace) {
  Scratch dir;
  const fs::path null = deviceNode(dir, "null", 3);
  author::writeFileAtomically(null, bytesOf("discarded"));
  EXPECT_TRUE(S_ISCHR(modeOf(null)));
  if (null.parent_path() == dir.path()) fs::remove(null);

  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  author::writeFileAtomically(fifo, bytesOf("through the pipe"));
  char buffer[64] = {};
  const ssize_t got = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0), "through the pipe");
  EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"fifo"});
}

TEST(WriteFileAtomically, ReportsEveryFailureAndLeavesNoTemporaryFile) {
  Scratch dir;
  fs::create_directory(dir / "folder");
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path full = deviceNode(dir, "full", 7);
  const struct {
    std::string name;
    fs::path path;
    std::string message;
  } cases[] = {
      {"full disk", full, "full: cannot write: No space left on device"},
      {"folder", dir / "folder", "folder: is a folder"},
      {"missing folder", dir / "nowhere" / "out.png", "out.png: cannot write: No such file"},
      {"fifo without a reader", fifo, "fifo: cannot write: No such device or address"},
  };
  for (const auto& c : cases) {
    const std::string message =
        errorWithoutBlocking([&] { author::writeFileAtomically(c.path, bytesOf("bytes")); },
                             [&] { ::close(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)); });
    EXPECT_NE(message.find(c.message), std::string::npos)
        << c.name << ": got \"" << message << "\"";
  }
  EXPECT_TRUE(S_ISCHR(modeOf(full)));
  if (full.parent_path() == dir.path()) fs::remove(full);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"fifo", "folder"}));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

// --- refuseOutputOverInput ---------------------------------------------------------------

TEST(RefuseOutputOverInput, RefusesTheSameFileByAnyName) {
  Scratch dir;
  put(dir / "in.ans", "art");
  put(dir / "other.ans", "art");
  fs::create_symlink(dir / "in.ans", dir / "link.png");
  fs::create_hard_link(dir / "in.ans", dir / "hard.png");
  const fs::path relative = fs::relative(dir / "in.ans", fs::current_path());
  const struct {
    std::string name;
    fs::path output;
    bool refused;
  } cases[] = {
      {"same path", dir / "in.ans", true},
      {"another spelling", dir.path() / "." / "in.ans", true},
      {"relative path", relative, true},
      {"symbolic link", dir / "link.png", true},
      {"hard link", dir / "hard.png", true},
      {"another file", dir / "other.ans", false},
      {"a new file", dir / "new.png", false},
  };
  for (const auto& c : cases) {
    const std::string message = errorOf([&] {
      author::refuseOutputOverInput(c.output, {dir / "first.ans", dir / "in.ans"});
    });
    if (c.refused) {
      EXPECT_NE(message.find(": is the input "), std::string::npos)
          << c.name << ": got \"" << message << "\"";
      EXPECT_NE(message.find("in.ans; choose another output"), std::string::npos) << c.name;
    } else {
      EXPECT_EQ(message, "") << c.name;
    }
  }
  EXPECT_EQ(get(dir / "in.ans"), "art");
}

}  // namespace

namespace {

// --- writeFilesAtomically ----------------------------------------------------------------

TEST(WriteFilesAtomically, WritesAllOrChangesNothing) {
  Scratch dir;
  put(dir / "a.bin", "old a");
  const auto a = bytesOf("new a"), b = bytesOf("new b"), c = bytesOf("new c");
  const std::vector<author::FileToWrite> good = {
      {dir / "a.bin", a}, {dir / "b.bin", b}, {dir / "c.bin", c}};
  author::writeFilesAtomically(good);
  EXPECT_EQ(get(dir / "a.bin"), "new a");
  EXPECT_EQ(get(dir / "b.bin"), "new b");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bin", "b.bin", "c.bin"}));

  // The last file cannot be written: none of the others is changed either.
  fs::create_directory(dir / "folder");
  const auto again = bytesOf("again");
  const std::vector<author::FileToWrite> bad = {
      {dir / "a.bin", again}, {dir / "d.bin", again}, {dir / "folder", again}};
  const std::string message = errorOf([&] { author::writeFilesAtomically(bad); });
  EXPECT_NE(message.find("folder: is a folder"), std::string::npos) << message;
  EXPECT_EQ(get(dir / "a.bin"), "new a");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bin", "b.bin", "c.bin", "folder"}));
}

TEST(FileSet, NothingChangesUntilCommitAndNothingIsLeftWithoutIt) {
  Scratch dir;
  put(dir / "a.bin", "old a");
  {
    author::FileSet set;
    set.add(dir / "a.bin").write(bytesOf("new a"));
    set.add(dir / "b.bin").write(bytesOf("new b"));
    // Written, not yet in place: the old file stands and the new one is not there.
    EXPECT_EQ(get(dir / "a.bin"), "old a");
    EXPECT_FALSE(fs::exists(dir / "b.bin"));
  }  // given up without commit()
  EXPECT_EQ(get(dir / "a.bin"), "old a");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bin"}));

  author::FileSet set;
  set.add(dir / "a.bin").write(bytesOf("new "));
  set.add(dir / "b.bin").write(bytesOf("new b"));
  set.add(dir / "a.bin").write(bytesOf("twice"));  // the later one wins, as renames do
  set.commit();
  EXPECT_EQ(get(dir / "a.bin"), "twice");
  EXPECT_EQ(get(dir / "b.bin"), "new b");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.bin", "b.bin"}));
}

}  // namespace

namespace {

// --- FileSet::write ----------------------------------------------------------------------

// How many descriptors this process has open: a file a FileSet held and did not let go shows.
std::size_t openDescriptors() {
  return static_cast<std::size_t>(
      std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

// f0, f1, ...
std::string nameOf(std::size_t i) {
  std::string name = "f";
  name += std::to_string(i);
  return name;
}

ino_t inodeOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_ino;
}

std::vector<author::FileToMake> filesMade(const Scratch& dir, std::size_t count,
                                          const std::string& what) {
  std::vector<author::FileToMake> files;
  for (std::size_t i = 0; i < count; ++i)
    files.push_back({dir / nameOf(i), [i, what](std::vector<uint8_t>& bytes) {
                       bytes.assign(what.begin(), what.end());
                       bytes.push_back(static_cast<uint8_t>('0' + i % 10));
                     }});
  return files;
}

TEST(FileSet, WritesManyFilesOnThreadsLeavingThoseThatHoldTheirBytes) {
  Scratch dir;
  const std::size_t descriptors = openDescriptors();
  // f0-f9 hold their new bytes already, f10-f19 old ones (mode 0640), f20-f29 are new.
  for (std::size_t i = 0; i < 20; ++i) {
    const fs::path path = dir / nameOf(i);
    put(path, i < 10 ? "new" + std::to_string(i % 10) : "old");
    if (i >= 10) ::chmod(path.c_str(), 0640);
  }
  std::vector<ino_t> before;
  for (std::size_t i = 0; i < 20; ++i) before.push_back(inodeOf(dir / nameOf(i)));
  {
    author::FileSet set;
    const auto files = filesMade(dir, 30, "new");
    EXPECT_EQ(set.write(files, true), 10u);
    // Written, not in place: the old files stand and the new ones are not there.
    EXPECT_EQ(get(dir / "f10"), "old");
    EXPECT_FALSE(fs::exists(dir / "f20"));
    set.add(dir / "f25").write(bytesOf("added last"));  // the later one wins
    set.commit();
  }
  for (std::size_t i = 0; i < 30; ++i) {
    const fs::path path = dir / nameOf(i);
    EXPECT_EQ(get(path), i == 25 ? "added last" : "new" + std::to_string(i % 10)) << path;
    if (i < 10) {
      EXPECT_EQ(inodeOf(path), before[i]) << path << " left alone";
    }
    if (i >= 10 && i < 20) {
      EXPECT_NE(inodeOf(path), before[i]) << path << " replaced";
      EXPECT_EQ(modeOf(path) & 0777, 0640u) << path;
    }
  }
  EXPECT_EQ(dir.names().size(), 30u) << "no temporary file left";
  EXPECT_EQ(openDescriptors(), descriptors) << "every replaced file let go";
}

TEST(FileSet, AFailureOfOneFileWrittenOnThreadsChangesNothing) {
  Scratch dir;
  const std::size_t descriptors = openDescriptors();
  for (std::size_t i = 0; i < 40; ++i) put(dir / nameOf(i), "old");
  fs::remove(dir / "f7");
  fs::create_directory(dir / "f7");
  auto files = filesMade(dir, 40, "new");
  files[30].bytes = [](std::vector<uint8_t>&) { throw FileError("thirty: cannot be made"); };
  const auto names = dir.names();
  for (const bool commit : {false, true}) {
    // The first failure in the order of the files is the one said, whichever thread met it.
    const std::string message = errorOf([&] {
      author::FileSet set;
      set.write(files, false);
      if (commit) set.commit();
    });
    EXPECT_NE(message.find("f7: is a folder"), std::string::npos) << message;
  }
  files[7].path = dir / "g7";
  EXPECT_EQ(errorOf([&] {
              author::FileSet set;
              set.write(files, false);
            }),
            "thirty: cannot be made");
  EXPECT_EQ(dir.names(), names) << "nothing added, nothing left";
  for (std::size_t i = 0; i < 40; ++i)
    if (i != 7) {
      EXPECT_EQ(get(dir / nameOf(i)), "old") << i;
    }
  EXPECT_EQ(openDescriptors(), descriptors);
}

}  // namespace
