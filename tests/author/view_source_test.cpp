// screenbook view of what is not a book file yet: art, a folder, an archive, a book file, each
// made into a book in memory; and the refusal of what is neither a book nor art.
#include <gtest/gtest.h>

#include "author/book.h"
#include "helpers.h"
#include "sauce.h"

namespace {

using namespace author_test;

// Leaves at once: Esc on the menu.
const std::string kLeave = "at 300 press esc\nat 350 release esc\n";

std::string firstScreenRow(const std::string& record) {
  const auto at = record.find("\"screen\":[\"");
  return at == std::string::npos ? "" : record.substr(at + 11, 320);
}

TEST(ViewSource, ArtFoldersArchivesAndBookFilesViewAsTheBookPackMakes) {
  Scratch dir;
  dir.write("leave.txt", kLeave);
  dir.write("hi.ans", std::string("\x1b[1;33mHello\x1b[0m there\r\n\x1b[44mblue"));
  dir.write("hi/one.ans", std::string("\x1b[1;33mHello\x1b[0m there\r\n\x1b[44mblue"));
  dir.write("hi/two.txt", std::string("plain\n"));
  dir.write("hi.txt", std::string("screenbook book\npage hi/one.ans\npage hi/two.txt\n"));
  dir.write("odd.dat", withSauce(bytes("\x1b[32mart by its record"), {}));
  struct Case {
    const char* name;
    std::vector<std::string> view;  // what view is given, after --script
    std::vector<std::string> pack;  // the same book made by pack -o HI.EXE
  };
  const std::vector<Case> cases = {
      {"an ANSI file", {"hi.ans"}, {"hi.ans"}},
      {"a folder", {"hi"}, {"hi"}},
      {"a book file", {"hi.txt"}, {"hi.txt"}},
      {"art by its SAUCE record", {"odd.dat"}, {"odd.dat"}},
      {"art because --as says so", {"--as", "art", "hi/two.txt"}, {"hi/two.txt"}},
  };
  for (const auto& test : cases) {
    std::vector<std::string> pack = {"pack", "-o", "HI.EXE"};
    pack.insert(pack.end(), test.pack.begin(), test.pack.end());
    const auto packed = screenbook(pack, dir.path());
    ASSERT_EQ(packed.status, 0) << test.name << ": " << packed.err;
    // The DOS name of a book made in memory is its source's name with .EXE: C:\HI.EXE here,
    // as for the book pack wrote (odd.dat's and two.txt's show other names, not on screen).
    const auto fromBook = screenbook({"view", "--script", "leave.txt", "HI.EXE"}, dir.path());
    std::vector<std::string> view = {"view", "--script", "leave.txt"};
    view.insert(view.end(), test.view.begin(), test.view.end());
    const auto fromSource = screenbook(view, dir.path());
    EXPECT_EQ(fromSource.status, 154) << test.name << ": " << fromSource.err;
    EXPECT_FALSE(firstScreenRow(fromSource.out).empty()) << test.name;
    EXPECT_EQ(fromSource.out, fromBook.out) << test.name;
  }
  // What the art shows: 'H' in yellow on black in the top left corner.
  const auto art = screenbook({"view", "--script", "leave.txt", "hi.ans"}, dir.path());
  EXPECT_EQ(firstScreenRow(art.out).substr(0, 4), "480e") << art.out.substr(0, 200);
}

TEST(ViewSource, WhatIsNeitherABookNorArtIsSaidSo) {
  Scratch dir;
  dir.write("notes.dat", std::string(13000, 'x'));
  dir.write("menu.bin", rows(3));
  ASSERT_EQ(screenbook({"pack", "-o", "GOOD.EXE", "menu.bin"}, dir.path()).status, 0);
  auto broken = readAll(dir / "GOOD.EXE");
  broken[12002] = 0;  // pageCount 0
  dir.write("BROKEN.EXE", broken);
  dir.write("bad.txt", std::string(100, 'w') + "\n");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    std::vector<std::string> messages;
  };
  const std::vector<Case> cases = {
      {"neither", {"view", "notes.dat"}, 1, {"notes.dat is neither a book nor art"}},
      {"a malformed book",
       {"view", "BROKEN.EXE"},
       1,
       {"BROKEN.EXE is not a well-formed book", "pageCount is 0", "--force"}},
      {"art that cannot be packed", {"view", "bad.txt"}, 1, {"bad.txt", "100 columns"}},
      {"a missing file", {"view", "gone.ans"}, 2, {"gone.ans"}},
  };
  for (const auto& test : cases) {
    const auto run = screenbook(test.arguments, dir.path());
    EXPECT_EQ(run.status, test.status) << test.name << ": " << run.err;
    for (const auto& message : test.messages)
      EXPECT_TRUE(contains(run.err, message)) << test.name << ": no '" << message << "' in\n"
                                              << run.err;
  }
  // A scripted run keeps running a malformed book exactly as DOS would.
  dir.write("leave.txt", kLeave);
  const auto scripted = screenbook({"view", "--script", "leave.txt", "BROKEN.EXE"}, dir.path());
  EXPECT_TRUE(contains(scripted.out, "\"end\":\"exit\"")) << scripted.err;
  EXPECT_FALSE(contains(scripted.err, "not a well-formed book"));
  // And art with --force packs past what a book cannot keep.
  const auto forced =
      screenbook({"view", "--force", "--script", "leave.txt", "bad.txt"}, dir.path());
  EXPECT_EQ(forced.status, 154) << forced.err;
  EXPECT_TRUE(contains(forced.err, "warning: bad.txt")) << forced.err;
}

}  // namespace
