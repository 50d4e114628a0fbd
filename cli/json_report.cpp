/*
 * Gathers what a command says and writes in variables shared by the whole process, then turns them
 * into one JSON text when the command ends. keepMessages has to come first, as keepMessage and
 * reportWritten drop what reaches them before it; jsonReport hands out the fields whether or not
 * keeping is on. Each message is given its rule by ruleOf, from the words it holds.
 */
#include "cli/json_report.h"

#include <array>
#include <mutex>
#include <utility>
#include <vector>

namespace cli {

namespace {

bool keeping = false;
nlohmann::ordered_json fields = nlohmann::ordered_json::object();
nlohmann::ordered_json messages = nlohmann::ordered_json::array();

// The rules, each with the words every message of it holds; the first that matches names it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 25> kRules = {{
    {"skipped", "skipped "},
    {"wider-than-80", "wider than 80"},
    {"own-font", " font"},
    {"own-palette", "palette"},
    {"blink-and-bright", "no iCE colours"},
    {"too-many-rows", "rows after "},
    {"too-many-pages", "a book holds at most"},
    {"too-many-pages", "pages after page"},
    {"volumes", "volume"},
    {"unreachable-page", "no reader can reach it"},
    {"not-a-dos-name", "is not a DOS name"},
    {"link", " link "},
    {"empty-page", "the page is empty"},
    {"output-is-input", "is the input"},
    {"not-written", "not written"},
    {"not-written", "nothing written"},
    {"no-art", "no art files"},
    {"not-a-book", "neither a book nor art"},
    {"not-well-formed", "not a well-formed book"},
    {"too-large", "is too large"},
    {"cannot-read", "cannot open"},
    {"cannot-read", "cannot read"},
    {"cannot-read", "No such file"},
    {"cannot-write", "cannot write"},
    {"already-there", "already holds"},
}};

}  // namespace

void keepMessages() { keeping = true; }
bool keepingMessages() { return keeping; }

void keepMessage(std::string_view level, std::string_view text) {
  if (!keeping) return;
  messages.push_back({{"level", level}, {"rule", ruleOf(text)}, {"text", text}});
}

nlohmann::ordered_json& jsonReport() { return fields; }

void reportWritten(const std::string& path) {
  static std::mutex guard;
  const std::lock_guard lock(guard);
  // The first push_back turns the missing entry into an array, so a command that reports no file
  // adds no "written" here. The lock covers these appends alone.
  if (keeping) fields["written"].push_back(path);
}

std::string_view ruleOf(std::string_view text) {
  // Table order decides when several entries match: "skipped A.ANS: cannot open" is "skipped", not
  // "cannot-read". Rewording a message can therefore change its rule.
  for (const auto& [rule, words] : kRules)
    if (text.find(words) != std::string_view::npos) return rule;
  if (text.find("not kept") != std::string_view::npos) return "not-kept";
  return "other";
}

std::string jsonReportText(std::string_view command, int status) {
  nlohmann::ordered_json report = {{"command", command}, {"status", status}};
  // Fields follow in the order they were first set; one named "command" or "status" would replace
  // the value above.
  for (const auto& [key, value] : fields.items()) report[key] = value;
  report["messages"] = messages;
  // Bytes that are not UTF-8 become replacement characters instead of making dump throw.
  return report.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace cli
