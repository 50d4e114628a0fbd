// --json for the commands that write (pack, render, unpack): one JSON object on standard
// output when the command ends, with its exit status, what it wrote and every message it
// said, each with a rule name (docs/json.md). The messages still go to standard error.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace cli {

// From now on every message said is kept for the report.
void keepMessages();
bool keepingMessages();

// A message kept (said or not): `level` is "error", "warning", "note" or "usage".
void keepMessage(std::string_view level, std::string_view text);

// The fields the command adds to its report ("output", "written", "pages", ...).
nlohmann::ordered_json& jsonReport();

// A file the command wrote, into the report's "written" (from any thread).
void reportWritten(const std::string& path);

// The rule a message is about: the name docs/json.md lists for it, "other" for the rest.
std::string_view ruleOf(std::string_view text);

// {"command":NAME,"status":STATUS,FIELDS...,"messages":[{"level","rule","text"}...]} and a
// line end.
std::string jsonReportText(std::string_view command, int status);

}  // namespace cli
