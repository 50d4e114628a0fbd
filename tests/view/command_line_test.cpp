// Wrong command lines for `screenbook view`: each is refused with what is wrong, exit 2,
// before anything runs.
#include <gtest/gtest.h>

#include "view_run.h"

namespace view_test {
namespace {

// Runs the command with arguments it must refuse and checks each time for exit status 2, a reason
// on the error stream and nothing on standard output. Each row holds the words and the expected
// message, and the suite at the end feeds the rows to the single test body.
struct BadCommand {
  const char* name;
  std::vector<std::string> words;
  std::string message;
};

// GoogleTest finds this by argument type, so it must stay in BadCommand's namespace.
void PrintTo(const BadCommand& c, std::ostream* out) { *out << c.name; }

class BadCommandTest : public ::testing::TestWithParam<BadCommand> {};

TEST_P(BadCommandTest, IsRefusedWithItsReason) {
  const BadCommand& c = GetParam();
  std::string output, errors;
  EXPECT_EQ(runCommand(c.words, output, errors), 2);
  // Matches part of the text, so other wording may surround the message.
  EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
  EXPECT_EQ(output, "");
}

// Row names become test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    View, BadCommandTest,
    ::testing::Values(
        BadCommand{"unknownOption", {"view", "--bogus"}, "unknown option '--bogus'"},
        BadCommand{"scriptWithoutFile", {"view", "--script"}, "--script needs a file name"},
        BadCommand{"recordWithoutScript",
                   {"view", "--record", "r.jsonl", "B.EXE"},
                   "--record needs --script"},
        BadCommand{"twoBooks", {"view", "A.EXE", "B.EXE"}, "only one book at a time"},
        BadCommand{"missingScript",
                   {"view", "--script", "/nonexistent/s.txt", "B.EXE"},
                   "cannot read script '/nonexistent/s.txt'"},
        BadCommand{"missingBookLive",
                   {"view", "/nonexistent/BOOK.EXE"},
                   "cannot open book '/nonexistent/BOOK.EXE'"},
        BadCommand{"typoOfACommand", {"frobnicate"}, "cannot open book 'frobnicate'"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

}  // namespace
}  // namespace view_test
