// --json of pack, render and unpack: one report on standard output, parsed and checked
// against the files written and against info's report of them, every rule one docs/json.md
// lists, the status the command exits with.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace fs = std::filesystem;

namespace cli_test {
namespace {

// The rule names docs/json.md lists: "| `rule` |" rows of its table of rules.
std::set<std::string> documentedRules() {
  const std::string doc = readText(fs::path(SCREENBOOK_SOURCE_DIR) / "docs" / "json.md");
  std::set<std::string> rules;
  const std::size_t from = doc.find("## Rules");
  const std::size_t to = doc.find("## Exit statuses");
  for (std::size_t at = doc.find("\n| `", from); at < to; at = doc.find("\n| `", at + 1)) {
    const std::size_t end = doc.find('`', at + 4);
    rules.insert(doc.substr(at + 4, end - at - 4));
  }
  return rules;
}

nlohmann::json reportOf(const Result& run, const std::string& command) {
  nlohmann::json report;
  EXPECT_NO_THROW(report = nlohmann::json::parse(run.out)) << command << ": " << run.out;
  EXPECT_EQ(report["command"], command);
  EXPECT_EQ(report["status"], run.status) << command;
  const auto rules = documentedRules();
  EXPECT_GT(rules.size(), 10u);
  for (const auto& message : report["messages"]) {
    EXPECT_TRUE(rules.count(message["rule"].get<std::string>()))
        << command << ": rule " << message["rule"] << " is not in docs/json.md";
    // Every message is on standard error too.
    EXPECT_TRUE(contains(run.err, message["text"].get<std::string>())) << message["text"];
  }
  return report;
}

bool hasRule(const nlohmann::json& report, const std::string& level, const std::string& rule) {
  for (const auto& message : report["messages"])
    if (message["level"] == level && message["rule"] == rule) return true;
  return false;
}

TEST(Json, PackRenderAndUnpackReportWhatTheyWroteAndSaid) {
  Scratch dir;
  fs::create_directory(dir / "art");
  writeText(dir / "art" / "wide.txt", std::string(100, 'w') + "\n");
  writeText(dir / "art" / "red.ans", "\x1b[0;31mred\x1b[0m\r\n");
  writeText(dir / "art" / "notes.xyz", "not art\n");
  const auto in = inFolder(dir.path());

  // pack: the book it wrote, as info sees it.
  const Result pack = screenbook({"pack", "--force", "--json", "-o", "ART.EXE", "art"}, in);
  ASSERT_EQ(pack.status, 0) << pack.err;
  const auto packed = reportOf(pack, "pack");
  EXPECT_EQ(packed["output"], "ART.EXE");
  EXPECT_EQ(packed["written"], nlohmann::json::array({"ART.EXE"}));
  EXPECT_EQ(packed["bytes"].get<std::size_t>(), fs::file_size(dir / "ART.EXE"));
  EXPECT_TRUE(hasRule(packed, "warning", "wider-than-80")) << pack.out;
  EXPECT_TRUE(hasRule(packed, "note", "skipped")) << pack.out;
  const auto info = nlohmann::json::parse(screenbook({"info", "--json", "ART.EXE"}, in).out);
  ASSERT_TRUE(info.contains("pages")) << info.dump();

  // A pack refused: its errors and status 1, nothing written.
  const Result refused = screenbook({"pack", "--json", "-o", "NO.EXE", "art/wide.txt"}, in);
  EXPECT_EQ(refused.status, 1);
  const auto refusal = reportOf(refused, "pack");
  EXPECT_FALSE(refusal.contains("written"));
  EXPECT_TRUE(hasRule(refusal, "error", "wider-than-80")) << refused.out;
  EXPECT_TRUE(hasRule(refusal, "error", "not-written")) << refused.out;
  EXPECT_FALSE(fs::exists(dir / "NO.EXE"));

  // unpack: a file a page, as many pages as info counts.
  const Result unpack = screenbook({"unpack", "--json", "ART.EXE", "pages"}, in);
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  const auto unpacked = reportOf(unpack, "unpack");
  EXPECT_EQ(unpacked["pages"], info["pages"].size());
  ASSERT_EQ(unpacked["written"].size(), info["pages"].size() + 1) << unpack.out;  // + book.txt
  for (const auto& file : unpacked["written"])
    EXPECT_TRUE(fs::exists(dir / file.get<std::string>())) << file;
  const Result again = screenbook({"unpack", "--json", "ART.EXE", "pages"}, in);
  EXPECT_EQ(again.status, 1);
  EXPECT_TRUE(hasRule(reportOf(again, "unpack"), "error", "already-there")) << again.out;

  // render: every page it drew, and its notes.
  const Result render = screenbook({"render", "--json", "--all", "ART.EXE", "-o", "png"}, in);
  ASSERT_EQ(render.status, 0) << render.err;
  const auto drawn = reportOf(render, "render");
  EXPECT_EQ(drawn["written"].size(), info["pages"].size());
  for (const auto& file : drawn["written"])
    EXPECT_TRUE(fs::exists(dir / file.get<std::string>())) << file;
  const Result noted = screenbook({"render", "--json", "art/wide.txt", "-o", "w.png"}, in);
  EXPECT_TRUE(hasRule(reportOf(noted, "render"), "note", "wider-than-80")) << noted.out;

  // Standard output cannot hold both.
  EXPECT_EQ(screenbook({"pack", "--json", "-o", "-", "art/red.ans"}, in).status, 2);
  EXPECT_EQ(screenbook({"render", "--json", "art/red.ans", "-o", "-"}, in).status, 2);
}

}  // namespace
}  // namespace cli_test
