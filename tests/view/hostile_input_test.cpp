// Scripted runs against inputs and outputs that are not what they should be: folders, FIFOs,
// devices, endless files, a record that cannot be written or would overwrite an input. Each
// is refused with what is wrong (or the lost record reported), and nothing is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/files.h"
#include "view_run.h"

namespace view_test {
namespace {

namespace fs = std::filesystem;

// Each test builds its odd inputs in a Workspace, runs the view command on them and checks the
// exit status together with the text on standard error. Status 2 means the command was refused
// before the book ran, 1 that a run took place but its record was lost, and 154 that the book ran
// to its normal end. Cases that choose their own paths go through runCommand; those that need the
// parsed record or only vary the script go through runView. This script is a short run that ends
// by itself, so a case that is wrongly accepted still finishes.
const std::string kEscScript = "mouse absent\nat 100 press esc\nat 110 release esc\n";

struct Refusal {
  const char* name;
  int status;
  std::string message;  // the whole of standard error
};

TEST(HostileInput, BooksAndScriptsThatAreNoFilesAreRefused) {
  Workspace dir;
  const auto book = dir.write("BOOK.EXE", demoShapedBook().bytes());
  const auto script = dir.write("script.txt", kEscScript);
  const auto fifo = dir / "fifo";
  // Nothing ever opens this FIFO for writing, so an ordinary blocking open for reading would hang
  // the test; the refusal has to come from the file's type.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir / "folder");
  const auto folder = dir / "folder";
  // Each case spoils one of the two inputs and pairs it with a good one, so the message can only
  // be about the spoiled one. The same folder gets a different text as a book than as a script.
  const struct {
    const char* name;
    fs::path script, book;
    std::string message;
  } cases[] = {
      // A folder is art to view when it holds art files; this one holds none.
      {"folder as book", script, folder,
       "screenbook view: cannot open book '" + folder.string() +
           "': is a folder with no art files in it\n"},
      {"endless device as book", script, "/dev/zero",
       "screenbook view: cannot open book '/dev/zero': is not a regular file\n"},
      {"FIFO with no writer as book", script, fifo,
       "screenbook view: cannot open book '" + fifo.string() + "': is not a regular file\n"},
      {"folder as script", folder, book,
       "screenbook view: cannot read script '" + folder.string() + "': is a folder\n"},
      {"FIFO with no writer as script", fifo, book,
       "screenbook view: cannot read script '" + fifo.string() + "': is not a regular file\n"},
      {"endless device as script", "/dev/zero", book,
       "screenbook view: cannot read script '/dev/zero': is not a regular file\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto record = dir / "record.jsonl";
    std::string output, errors;
    const int status = runCommand(
        {"view", "--script", c.script.string(), "--record", record.string(), c.book.string()},
        output, errors);
    EXPECT_EQ(status, 2);
    EXPECT_EQ(errors, c.message);
    // The cases share this record path, so a refusal that left even an empty record would fail
    // here and in the cases after it.
    EXPECT_FALSE(fs::exists(record));
  }
}

TEST(HostileInput, AScriptLargerThanAnyRunNeedsIsRefusedBeforeItIsRead) {
  Workspace dir;
  const auto book = dir.write("BOOK.EXE", demoShapedBook().bytes());
  const auto script = dir / "huge.txt";
  {
    // A sparse file: its size says it all.
    const auto file = dir.write("huge.txt", kEscScript);
    // The file grows to 2147483648 bytes, 512 times the limit of 4194304, while taking hardly any
    // disk space where holes are supported. It still begins with a valid script, so only its size
    // can be the reason for the refusal.
    fs::resize_file(file, std::uintmax_t{1} << 31);
  }
  std::string output, errors;
  EXPECT_EQ(runCommand({"view", "--script", script.string(), book.string()}, output, errors), 2);
  EXPECT_EQ(errors, "screenbook view: cannot read script '" + script.string() +
                        "': is too large (more than 4194304 bytes)\n");
  // Without --record the record goes to standard output, so empty output shows that no run began.
  EXPECT_EQ(output, "");
}

TEST(HostileInput, ScreenFilesMustBeRegularAndFitTextMemory) {
  Workspace dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A cell takes two bytes, so 80 x 25 cells make 4000 bytes and 80 x 50 make 8000. These two
  // files are each one byte over a limit; big.bin is measured against both, depending on whether
  // "rows 50" comes first.
  dir.write("big.bin", std::vector<uint8_t>(8001, 0x20));
  dir.write("tall.bin", std::vector<uint8_t>(4001, 0x20));
  dir.write("sparse.bin", std::string(""));
  // This size is one more than a signed 32-bit integer holds, and the message must still print it
  // in full.
  fs::resize_file(dir / "sparse.bin", std::uintmax_t{1} << 31);
  const struct {
    const char* script;
    std::string message;
  } cases[] = {
      {"screen .\n", "script.txt:1: screen file '" + (dir / ".").string() + "' is a folder"},
      {"screen fifo\n",
       "script.txt:1: screen file '" + (dir / "fifo").string() + "' is not a regular file"},
      {"screen /dev/zero\n", "script.txt:1: screen file '/dev/zero' is not a regular file"},
      {"screen big.bin\n", "script.txt:1: screen file has 8001 bytes, more than the 4000"},
      {"rows 50\nscreen big.bin\n",
       "script.txt:2: screen file has 8001 bytes, more than the 8000 of the screen"},
      {"screen tall.bin\n", "script.txt:1: screen file has 4001 bytes, more than the 4000"},
      {"screen sparse.bin\n", "script.txt:1: screen file has 2147483648 bytes, more than"},
  };
  const auto book = dir.write("BOOK.EXE", demoShapedBook().bytes());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    const ViewRun run = runView(dir, book, c.script);
    EXPECT_EQ(run.status, 2);
    // A search, not a comparison, because some cases give only the start of the message.
    EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << run.stderrText;
    EXPECT_TRUE(run.end.is_null());
  }
  // A screen file that fits is laid on text memory.
  dir.write("fits.bin", std::vector<uint8_t>(8000, 0x41));
  // Exactly 8000 bytes is still accepted; with the refusal of 8001 above, this fixes the limit
  // from both sides.
  const ViewRun run = runView(dir, book, "rows 50\nscreen fits.bin\n" + kEscScript);
  EXPECT_EQ(run.status, 154) << run.stderrText;
}

TEST(HostileInput, ALostRecordIsStatusOneWithAMessage) {
  Workspace dir;
  const auto book = dir.write("BOOK.EXE", demoShapedBook().bytes());
  const auto script = dir.write("script.txt", kEscScript);
  std::string output, errors;
  // /dev/full opens normally and fails on writing, so the loss shows only once there is a record
  // to write. The status is then 1, in place of the book's own 154.
  EXPECT_EQ(
      runCommand({"view", "--script", script.string(), "--record", "/dev/full", book.string()},
                 output, errors),
      1);
  EXPECT_EQ(errors, "screenbook view: cannot write record '/dev/full': No space left on device\n");

  // A record that cannot be opened at all: nothing runs.
  fs::create_directory(dir / "folder");
  EXPECT_EQ(runCommand({"view", "--script", script.string(), "--record", (dir / "folder").string(),
                        book.string()},
                       output, errors),
            2);
  EXPECT_EQ(errors, "screenbook view: cannot write record '" + (dir / "folder").string() +
                        "': Is a directory\n");

  // The record on standard output, and standard output a full device.
  test_support::CommandOptions options;
  // The redirection has to happen outside the viewer, so a shell script does it. Because exec
  // replaces the shell, the status and standard error checked below are the viewer's own.
  const auto wrapper = dir.write("to-full.sh", "#!/bin/sh\nexec \"$@\" >/dev/full\n");
  fs::permissions(wrapper, fs::perms::owner_all);
  const auto run = test_support::runProgram({wrapper.string(), test_support::screenbookBinary(),
                                             "view", "--script", script.string(), book.string()},
                                            options);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "screenbook view: cannot write the record to standard output: No space left on "
            "device\n");
}

TEST(HostileInput, ARecordNamingTheBookOrTheScriptIsRefusedAndTouchesNothing) {
  Workspace dir;
  const auto bytes = demoShapedBook().bytes();
  const auto book = dir.write("BOOK.EXE", bytes);
  const auto script = dir.write("script.txt", kEscScript);
  fs::create_symlink(book, dir / "link.exe");
  fs::create_hard_link(script, dir / "hard.txt");
  // The symbolic link and the "." spelling lead back to the book's path, but a hard link is a
  // second name of equal standing: only comparing the files themselves, not their paths, finds it.
  const struct {
    const char* name;
    fs::path record;
    fs::path input;
  } cases[] = {
      {"the book", book, book},
      {"the book through a symbolic link", dir / "link.exe", book},
      {"the book by another spelling", dir / "." / "BOOK.EXE", book},
      {"the script", script, script},
      {"the script through a hard link", dir / "hard.txt", script},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string output, errors;
    EXPECT_EQ(runCommand({"view", "--script", script.string(), "--record", c.record.string(),
                          book.string()},
                         output, errors),
              2);
    EXPECT_NE(errors.find(c.record.string() + ": is the input"), std::string::npos) << errors;
    // Opening a record for writing would normally empty the file, so the refusal has to come
    // before that. Both inputs are compared after each case, whichever one the record named.
    EXPECT_EQ(test_support::readBytes(book), bytes);
    EXPECT_EQ(test_support::readText(script), kEscScript);
  }
}

TEST(HostileInput, EveryByteOfALongKeyLineArrives) {
  // 299 releases of Down, then its press as the 300th byte: the press must arrive, and the
  // page scrolls until the release.
  std::string line = "at 100 key";
  // 0xD0 is Down's code 0x50 with the release bit 0x80 set; with no press before them, these bytes
  // move nothing.
  for (int i = 0; i < 299; ++i) line += " 0xD0";
  line += " 0x50\nat 400 release down\nat 600 press esc\nat 610 release esc\n";
  const ViewRun run = runView(demoShapedBook(), "mouse absent\n" + line);
  EXPECT_EQ(run.status, 154) << run.stderrText;
  int highest = 0;
  for (const Shown& s : shown(run)) highest = std::max(highest, s.row);
  // The page starts at top row 1, so a lost press would leave highest at 1 and a single step would
  // make it 2. Passing 5 takes a key that counts as held from 100 to 400 ms.
  EXPECT_GT(highest, 5);
}

}  // namespace
}  // namespace view_test
