// Loading pages, starting and ending: the loader's results and failures, the user's screen
// given back, the banner, the BIOS buffer, Ctrl-C and Ctrl-Break, seen through scripted runs.
#include <gtest/gtest.h>

#include <regex>

#include "view_run.h"

namespace view_test {
namespace {

constexpr const char* kBanner1 = "screenbook 1.0 - self-displaying text screens";
constexpr const char* kBanner2 = "this compiler/viewer was coded by tamsel ( tamsel@example.org )";

// The top row of the last page frame.
std::pair<int, int> lastPageTop(const ViewRun& run) {
  std::pair<int, int> top{0, 0};
  for (const Frame& frame : run.frames) {
    if (const auto mark = markOf(frame.screen.at(0)); mark.first != 0) top = mark;
  }
  return top;
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// A user's screen: every row says which it is, in attribute 1Eh.
std::vector<uint8_t> userScreen(int rows) {
  std::vector<uint8_t> bytes;
  for (int r = 1; r <= rows; ++r) {
    std::string text = "user row " + std::to_string(r);
    text.resize(80, ' ');
    for (const char c : text) {
      bytes.push_back(static_cast<uint8_t>(c));
      bytes.push_back(0x1E);
    }
  }
  return bytes;
}

ViewRun runWithScreen(const BookBytes& book, int rows, const std::string& script) {
  Workspace workspace;
  workspace.write("user.bin", userScreen(rows));
  const auto path = workspace.write("BOOK.EXE", book.bytes());
  return runView(workspace, path, "screen user.bin\n" + script);
}

// --- the loader ----------------------------------------------------------------------

struct LastWindow {
  const char* name;
  std::vector<int> pages;
  std::string script;  // brings the viewer to the page, then End
  int page;
  int topRow;
};

// Test names and failure messages show the case by its name.
void PrintTo(const LastWindow& c, std::ostream* out) { *out << c.name; }

class LastWindowTest : public ::testing::TestWithParam<LastWindow> {};

TEST_P(LastWindowTest, EndShowsThePagesLastRows) {
  const LastWindow& c = GetParam();
  const ViewRun run =
      runView(markedBook(c.pages, {{}, {0, 4, 11, 136}}), c.script + "stop-at 3000\n");
  EXPECT_EQ(lastPageTop(run), std::make_pair(c.page, c.topRow));
  EXPECT_EQ(run.end.at("faults"), Json::array());
}

INSTANTIATE_TEST_SUITE_P(
    Loader, LastWindowTest,
    ::testing::Values(
        // rowEnd 145: the last window starts at row 120.
        LastWindow{"menuPage", {144, 66}, "at 100 press end\nat 110 release end\n", 1, 120},
        // Page 2 reads to the end of the file: rowEnd 67, last window at row 42.
        LastWindow{"secondPage",
                   {144, 66},
                   "at 100 press end\nat 110 release end\nat 200 mouse 5 16\n"
                   "at 300 left down\nat 350 left up\nat 400 press end\nat 410 release end\n",
                   2,
                   42},
        LastWindow{"fiveHundredRows", {500}, "at 100 press end\nat 110 release end\n", 1, 476}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Loader, LastPageEndingInsideARowCountsTheEmptyRead) {
  // 40 rows, the last one cut to 100 bytes: rows 1 to 40 (the 40th partial), then an empty
  // read: rowEnd 42, so the last window starts at row 17 and ends with a zero row.
  BookBytes book = markedBook({40});
  book.rows.resize(book.rows.size() - 60);
  book.entries.back().firstRow = 41;  // the sentinel lies beyond the end of the file
  const ViewRun run = runView(book, "at 100 press end\nat 110 release end\nstop-at 500\n");
  ASSERT_EQ(lastPageTop(run), std::make_pair(1, 17));
  const Frame& last = run.frames.back();
  const auto partial = rowBytes(last.screen[23]);
  EXPECT_EQ(markOf(last.screen[23]), std::make_pair(1, 40));
  EXPECT_EQ(std::vector<uint8_t>(partial.begin() + 100, partial.end()),
            std::vector<uint8_t>(60, 0));
  EXPECT_EQ(last.screen[24], std::string(320, '0'));
}

TEST(Loader, ReloadKeepsTheWindow) {
  const ViewRun run = runView(markedBook({100}),
                              "mouse absent\nat 100 press down\n"
                              "at 220 release down\nat 300 press r\n"
                              "at 301 release r\nat 400 press esc\n");
  ASSERT_EQ(run.status, 154);
  EXPECT_EQ(lastPageTop(run), std::make_pair(1, 5));
}

// Books a packer refuses, which the viewer must still survive.
struct Malformed {
  const char* name;
  BookBytes book;
  std::string script;
  std::pair<int, int> top;  // last page frame's top row
};

// Test names and failure messages show the case by its name.
void PrintTo(const Malformed& c, std::ostream* out) { *out << c.name; }

BookBytes sixHundredRows() { return markedBook({600}); }

BookBytes emptySecondPage() {
  // Entry 3 repeats entry 2's first row: page 2 has no rows and reads on to the end of file.
  BookBytes book = markedBook({144, 66}, {{}, {0, 4, 11, 136}});
  book.pageCount = 3;
  book.entries.back() = {144, 0, 0, 0};
  book.entries.push_back({210, 0, 0, 0});
  return book;
}

BookBytes firstRowGoingDown() {
  // Page 2 starts at row 144 but the sentinel says 10: the page reads on to the end.
  BookBytes book = markedBook({144, 66}, {{}, {0, 4, 11, 136}});
  book.entries.back().firstRow = 10;
  return book;
}

BookBytes pageCount200() {
  BookBytes book = markedBook({144, 66}, {{}, {0, 4, 11, 136}});
  book.pageCount = 200;
  return book;
}

BookBytes longBookForManyEntries() {
  // 45 entries in use: link of entry 45 (read only because pageCount says 200) on row 2.
  BookBytes book = markedBook({60});
  book.pageCount = 200;
  book.entries.resize(45);
  book.entries[44] = {0, 1, 80, 2};
  return book;
}

const std::string kOpenPageTwo =
    "at 100 press end\nat 110 release end\nat 200 mouse 5 16\nat 300 left down\n"
    "at 350 left up\nat 400 press end\nat 410 release end\nstop-at 1000\n";

class MalformedTest : public ::testing::TestWithParam<Malformed> {};

TEST_P(MalformedTest, StaysInsideTheRowStore) {
  const Malformed& c = GetParam();
  const ViewRun run = runView(c.book, c.script);
  EXPECT_EQ(run.end.at("faults"), Json::array()) << run.end.dump();
  EXPECT_EQ(run.end.at("end"), "stopped");
  EXPECT_EQ(lastPageTop(run), c.top);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, MalformedTest,
    ::testing::Values(
        // Stops at slot 500: rowEnd 501, the last window shows rows 476 to 500.
        Malformed{"sixHundredRows",
                  sixHundredRows(),
                  "at 100 press end\nat 110 release end\nstop-at 500\n",
                  {1, 476}},
        // Page 2 runs from row 144 to the end of the file: 66 rows, then the empty read.
        Malformed{"emptyPage", emptySecondPage(), kOpenPageTwo, {2, 43}},
        Malformed{"firstRowGoingDown", firstRowGoingDown(), kOpenPageTwo, {2, 43}},
        Malformed{"pageCount200", pageCount200(), kOpenPageTwo, {2, 42}},
        // Entry 45 is never a link: the search looks at 44 entries at most.
        Malformed{"entry45",
                  longBookForManyEntries(),
                  "at 100 mouse 5 1\nat 200 left down\nat 250 left up\nstop-at 500\n",
                  {1, 1}}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Loader, FailedReadDuringALinkGivesTheUserTheirScreenBack) {
  // Read 1 is the table; page 1 takes 144 + 66 + 1 reads (2 to 212); page 2's first is 213.
  const ViewRun run = runWithScreen(demoShapedBook(), 25,
                                    "cursor 1 5\nfail-read 3 30\nat 100 press end\n"
                                    "at 110 release end\nat 200 mouse 5 16\nat 300 left down\n"
                                    "at 350 left up\nstop-at 1000\n");
  EXPECT_EQ(run.status, 30);
  EXPECT_EQ(run.end.at("end"), "exit");
  const std::string out = run.end.at("stdout");
  EXPECT_TRUE(
      std::regex_match(out, std::regex("Runtime error 030 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n")))
      << out;
  EXPECT_EQ(run.end.at("keyboardVector"), "original");
  EXPECT_EQ(run.end.at("pointer"), "hidden");
  EXPECT_EQ(run.end.at("cursorShape"), "0506");
  EXPECT_EQ(run.end.at("faults"), Json::array());
  // The report stands where the user's cursor was; the rest is the user's screen.
  EXPECT_EQ(trimmed(run.finalText(3)), "user row 4");
  EXPECT_TRUE(run.finalText(4).starts_with("Runtime error 030 at ")) << run.finalText(4);
  EXPECT_EQ(trimmed(run.finalText(6)), "user row 7");
}

// --- failures before the viewer shows anything -----------------------------------------

struct StartFailure {
  const char* name;
  std::string script;
  int status;
  std::string stdoutPattern;
};

// Test names and failure messages show the case by its name.
void PrintTo(const StartFailure& c, std::ostream* out) { *out << c.name; }

class StartFailureTest : public ::testing::TestWithParam<StartFailure> {};

TEST_P(StartFailureTest, ReportsAndEnds) {
  const StartFailure& c = GetParam();
  Workspace workspace;
  std::filesystem::path book = workspace.directory() / "MISSING.EXE";
  if (std::string(c.name) == "shortFile") {
    std::vector<uint8_t> bytes = demoShapedBook().bytes();
    bytes.resize(12227);
    book = workspace.write("SHORT.EXE", bytes);
  } else if (std::string(c.name) != "missingFile") {
    book = workspace.write("BOOK.EXE", demoShapedBook().bytes());
  }
  const ViewRun run = runView(workspace, book, c.script);
  EXPECT_EQ(run.status, c.status) << run.stderrText;
  EXPECT_EQ(run.end.at("exit"), c.status);
  const std::string out = run.end.at("stdout");
  EXPECT_TRUE(std::regex_match(out, std::regex(c.stdoutPattern))) << out;
  EXPECT_EQ(run.frames.size(), 0u);
  EXPECT_EQ(run.end.at("keyboardVector"), "original");
}

INSTANTIATE_TEST_SUITE_P(
    Start, StartFailureTest,
    ::testing::Values(
        StartFailure{"missingFile", "", 2, "Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
        StartFailure{"shortFile", "", 100, "Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
        StartFailure{"tableReadFails", "fail-read 1 21\n", 21,
                     "Runtime error 021 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
        StartFailure{"pageOneReadFails", "fail-read 2 23\n", 23,
                     "Runtime error 023 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"},
        StartFailure{"lowMemory", "memory 159999\n", 154, ""}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Start, LowMemoryWritesOneLineInTheAttributeUnderTheCursor) {
  const ViewRun run = runWithScreen(demoShapedBook(), 25, "memory 159999\ncursor 1 3\n");
  EXPECT_EQ(run.status, 154);
  EXPECT_EQ(trimmed(run.finalText(2)), "You'll need about 1 more memory to run this.");
  EXPECT_EQ(run.finalRow(2)[1], 0x1E);
  EXPECT_EQ(trimmed(run.finalText(3)), "user row 4");
  EXPECT_EQ(run.end.at("cursor"), Json::array({1, 4}));
  EXPECT_EQ(run.end.at("stdout"), "");
}

TEST(Start, ExactlyEnoughMemoryRuns) {
  const ViewRun run = runView(demoShapedBook(), "memory 160000\nat 100 press esc\n");
  EXPECT_EQ(run.status, 154);
  EXPECT_EQ(lastPageTop(run), std::make_pair(1, 1));
}

// --- shut-down ---------------------------------------------------------------------------

struct Ending {
  const char* name;
  std::string setUp;
  int rows;
  int bannerRow;             // 0-based screen row of banner line 1's start
  std::size_t bannerColumn;  // 0-based
  std::vector<int> cursor;
  int firstUserRow;  // the user's row shown on screen row 0 afterwards (1-based)
};

// Test names and failure messages show the case by its name.
void PrintTo(const Ending& c, std::ostream* out) { *out << c.name; }

class EndingTest : public ::testing::TestWithParam<Ending> {};

TEST_P(EndingTest, RestoresTheScreenAndWritesTheBanner) {
  const Ending& c = GetParam();
  const ViewRun run = runWithScreen(demoShapedBook(), c.rows, c.setUp + "at 100 press esc\n");
  ASSERT_EQ(run.status, 154) << run.stderrText;
  EXPECT_EQ(run.end.at("cursor"), Json(c.cursor));
  EXPECT_EQ(run.end.at("cursorShape"), "0506");
  EXPECT_EQ(run.end.at("keyboardVector"), "original");
  EXPECT_EQ(run.end.at("pointer"), "hidden");
  EXPECT_EQ(run.end.at("faults"), Json::array());
  const std::string line = run.finalText(c.bannerRow);
  EXPECT_EQ(
      line.substr(c.bannerColumn, 45).substr(0, std::min<std::size_t>(45, 80 - c.bannerColumn)),
      std::string(kBanner1).substr(0, std::min<std::size_t>(45, 80 - c.bannerColumn)));
  const int second = c.bannerColumn + 45 > 80 ? c.bannerRow + 2 : c.bannerRow + 1;
  EXPECT_EQ(trimmed(run.finalText(second).substr(0, 63)), kBanner2);
  EXPECT_EQ(run.finalRow(second)[1], 0x07);
  EXPECT_EQ(trimmed(run.finalText(0)).substr(0, 9), "user row ");
  EXPECT_EQ(trimmed(run.finalText(0)), "user row " + std::to_string(c.firstUserRow));
}

INSTANTIATE_TEST_SUITE_P(
    End, EndingTest,
    ::testing::Values(Ending{"middle", "cursor 5 10\n", 25, 9, 4, {1, 12}, 1},
                      Ending{"row24", "cursor 1 24\n", 25, 22, 0, {1, 25}, 2},
                      Ending{"row25", "cursor 1 25\n", 25, 22, 0, {1, 25}, 3},
                      // Banner line 1 (45 characters) from column 70 wraps onto the next row.
                      Ending{"rightEdge", "cursor 70 5\n", 25, 4, 69, {1, 8}, 1},
                      Ending{"noMouse", "mouse absent\ncursor 1 3\n", 25, 2, 0, {1, 5}, 1}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(End, FiftyRowScreenKeepsOnlyTheTopWindowAndTheCursorRow) {
  const ViewRun run =
      runWithScreen(demoShapedBook(), 50, "rows 50\ncursor 1 40\nat 100 press esc\n");
  ASSERT_EQ(run.status, 154);
  ASSERT_EQ(run.end.at("screen").size(), 50u);
  EXPECT_EQ(trimmed(run.finalText(24)), "user row 25");
  EXPECT_EQ(trimmed(run.finalText(39)), kBanner1);
  EXPECT_EQ(trimmed(run.finalText(40)), kBanner2);
  for (const int row : {25, 38, 41, 49}) {
    const auto bytes = run.finalRow(row);
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
      ASSERT_EQ(bytes[i], ' ') << "row " << row;
      ASSERT_EQ(bytes[i + 1], 0x07) << "row " << row;
    }
  }
  EXPECT_EQ(run.end.at("cursor"), Json::array({1, 42}));
}

TEST(End, GraphicsModeAtStartEndsOnABlankTextScreen) {
  const ViewRun run =
      runWithScreen(demoShapedBook(), 25, "mode 0x13\ncursor 30 20\nat 100 press esc\n");
  ASSERT_EQ(run.status, 154);
  EXPECT_EQ(lastPageTop(run), std::make_pair(1, 1));
  EXPECT_EQ(trimmed(run.finalText(0)), kBanner1);
  EXPECT_EQ(trimmed(run.finalText(1)), kBanner2);
  EXPECT_EQ(trimmed(run.finalText(2)), "");
  EXPECT_EQ(run.end.at("cursor"), Json::array({1, 3}));
}

TEST(End, TypedAheadKeysStayAndKeysPressedWhileViewingDoNot) {
  const ViewRun run = runView(demoShapedBook(),
                              "typeahead 0x1e61 0x3062\nat 100 press down\nat 150 release down\n"
                              "at 200 press space\nat 210 release space\nat 300 press esc\n");
  ASSERT_EQ(run.status, 154);
  EXPECT_EQ(run.end.at("biosKeys"), Json::array({"1E61", "3062"}));
}

// --- Ctrl-C and Ctrl-Break ---------------------------------------------------------------

TEST(Break, CtrlCBeforeTheHookEndsAtOnceWith255) {
  // At 0.15 ms the viewer is still starting (its run-time's vectors are taken, the keyboard
  // is not yet): the next DOS call meets the Ctrl-C.
  const ViewRun run = runView(demoShapedBook(), "at 0.15 ctrl-c\nstop-at 1000\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.frames.size(), 0u);
  EXPECT_EQ(run.end.at("keyboardVector"), "original");
  EXPECT_EQ(run.end.at("biosKeys"), Json::array());
}

TEST(Break, TypedAheadCtrlCEndsTheStart) {
  const ViewRun run = runView(demoShapedBook(), "typeahead 0x2e03\nstop-at 1000\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.frames.size(), 0u);
}

TEST(Break, CtrlCAndCtrlBreakWhileViewingDoNothing) {
  const ViewRun run =
      runView(demoShapedBook(), "at 100 ctrl-c\nat 200 ctrl-break\nat 300 press esc\n");
  EXPECT_EQ(run.status, 154);
  EXPECT_EQ(run.end.at("biosKeys"), Json::array());
}

TEST(Break, CtrlBreakBeforeTheHookActsAtBannerLineOne) {
  const ViewRun run =
      runWithScreen(demoShapedBook(), 25, "cursor 1 3\nat 0.15 ctrl-break\nat 100 press esc\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(trimmed(run.finalText(2)), kBanner1);
  // "^C" is written over the restored row; the cells to its right keep the user's text.
  EXPECT_EQ(trimmed(run.finalText(3)), "^Cer row 4");
  EXPECT_EQ(trimmed(run.finalText(4)), "user row 5");
  EXPECT_EQ(run.end.at("keyboardVector"), "original");
  EXPECT_EQ(run.end.at("cursorShape"), "0506");
}

// --- scripts -------------------------------------------------------------------------------

struct BadScript {
  const char* name;
  std::string script;
  std::string message;  // expected in standard error
};

// Test names and failure messages show the case by its name.
void PrintTo(const BadScript& c, std::ostream* out) { *out << c.name; }

class BadScriptTest : public ::testing::TestWithParam<BadScript> {};

TEST_P(BadScriptTest, IsRefusedBeforeAnythingRuns) {
  const BadScript& c = GetParam();
  const ViewRun run = runView(demoShapedBook(), c.script);
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.stderrText.find(c.message), std::string::npos) << run.stderrText;
  EXPECT_TRUE(run.frames.empty());
  EXPECT_TRUE(run.end.is_null());
}

INSTANTIATE_TEST_SUITE_P(
    Script, BadScriptTest,
    ::testing::Values(
        BadScript{"unknownDirective", "mouse present\nwobble 3\n",
                  "script.txt:2: unknown directive"},
        BadScript{"twice", "rows 25\nrows 50\n", "script.txt:2: 'rows' is given twice"},
        BadScript{"badRows", "rows 30\n", "script.txt:1: rows must be 25, 43 or 50"},
        BadScript{"badNumber", "at 1x0 press esc\n", "script.txt:1: time '1x0' is not a number"},
        BadScript{"fourDecimals", "at 1.2345 press esc\n",
                  "script.txt:1: time '1.2345' is not a number"},
        BadScript{"noDecimals", "at 1. press esc\n", "script.txt:1: time '1.' is not a number"},
        BadScript{"unknownKey", "# keys\nat 100 press capslock\n",
                  "script.txt:2: unknown key 'capslock'"},
        BadScript{"byteTooBig", "at 100 key 0x100\n", "script.txt:1: byte 0x100 is outside"},
        BadScript{"mouseBelowScreen", "at 100 mouse 10 30\n", "script.txt:1: mouse row 30"},
        BadScript{"cursorBelowScreen", "cursor 1 30\n", "script.txt:1: cursor row 30"},
        BadScript{"missingScreenFile", "screen nothing.bin\n", "script.txt:1: cannot read screen"},
        BadScript{"buttonState", "at 5 left pressed\n", "script.txt:1: button state"},
        BadScript{"nulByte", std::string("mouse pre\0sent\n", 15),
                  "script.txt:1: byte 00h at column 10 is not text"},
        BadScript{"controlByte", "rows 25\nat 5\x1b press esc\n",
                  "script.txt:2: byte 1Bh at column 5 is not text"},
        BadScript{"byteOrderMark", "\xEF\xBB\xBFmouse absent\n",
                  "script.txt:1: the script starts with a byte order mark (EF BB BF)"},
        BadScript{"bytesNamed", "at 5 press \xC3\xA9sc\n", "unknown key '\\xC3\\xA9sc'"},
        BadScript{"timeTooLarge", "at 99999999999999999999 press esc\n",
                  "script.txt:1: time 99999999999999999999 is outside 0 to 4294967295"},
        BadScript{"negativeTime", "stop-at -1\n", "script.txt:1: time -1 is outside 0 to"},
        BadScript{"hugeByte", "at 5 key 0x10000000000000000\n",
                  "script.txt:1: byte 0x10000000000000000 is outside 0 to 255"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(Script, SameBookAndScriptGiveTheSameRecord) {
  Workspace workspace;
  const auto book = workspace.write("BOOK.EXE", demoShapedBook().bytes());
  const std::string script =
      "mouse absent\nat 100 press down\nat 700 release down\nat 800 press esc\n";
  const ViewRun first = runView(workspace, book, script);
  const ViewRun second = runView(workspace, book, script);
  ASSERT_EQ(first.frames.size(), second.frames.size());
  for (std::size_t i = 0; i < first.frames.size(); ++i) {
    EXPECT_EQ(first.frames[i].t, second.frames[i].t);
    EXPECT_EQ(first.frames[i].screen, second.frames[i].screen);
  }
  EXPECT_EQ(first.end, second.end);
}

}  // namespace
}  // namespace view_test
