// The too-small message fits whatever the terminal's size: never wider than it, never more
// lines than it has rows (a line too many would scroll the first away), the most important
// words first.
#include "machine/terminal/painter.h"

#include <gtest/gtest.h>

#include <string>

namespace machine::terminal {
namespace {

TEST(SmallTerminalMessage, FitsEverySize) {
  const struct {
    int columns;
    int rows;
    const char* first;  // how the first line begins
    bool saysHowToLeave;
  } cases[] = {
      {79, 25, "screenbook needs a terminal of 80x25 characters;", true},
      {70, 20, "screenbook needs a terminal of 80x25 characters;", true},
      {30, 10, "screenbook needs a terminal", true},
      {20, 5, "Needs 80x25, has", true},
      {12, 4, "Needs 80x25,", false},
      {5, 1, "Needs", false},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> lines = smallTerminalMessage(80, 25, c.columns, c.rows);
    const std::string name = std::to_string(c.columns) + "x" + std::to_string(c.rows);
    ASSERT_FALSE(lines.empty()) << name;
    EXPECT_LE(static_cast<int>(lines.size()), c.rows) << name;
    std::string all;
    for (const std::string& line : lines) {
      EXPECT_LE(static_cast<int>(line.size()), c.columns) << name << ": " << line;
      all += line + " ";
    }
    EXPECT_EQ(lines[0].rfind(c.first, 0), 0u) << name << ": " << lines[0];
    const bool leave = all.find("Esc or q to leave") != std::string::npos ||
                       all.find("Esc/q to leave") != std::string::npos;
    EXPECT_EQ(leave, c.saysHowToLeave) << name << ": " << all;
    if (c.rows > 1) {
      EXPECT_NE(all.find(name), std::string::npos) << name << ": says the size it has: " << all;
    }
  }
}

}  // namespace
}  // namespace machine::terminal
