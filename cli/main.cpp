#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/help.h"
#include "cli/json_report.h"
#include "cli/output.h"

namespace {

int printHelp(std::string_view text) { return cli::printOrReport("help", text) ? 0 : 2; }

// True when `word` names something on disk (a file, a folder, a link even if it dangles).
bool namesAFile(std::string_view word) {
  struct stat status {};
  return ::lstat(std::string(word).c_str(), &status) == 0;
}

// The command's words parsed by its row of the table, and the command run.
int run(const cli::Command& command, cli::Arguments words) {
  cli::setCommandForMessages(command);
  if (cli::asksForHelp(words)) return printHelp(cli::commandHelp(command));
  auto parsed = cli::parseCommandLine(command, words);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const cli::CommandLine& line = std::get<cli::CommandLine>(parsed);
  const bool json = command.jsonReport && line.flag("--json");
  if (json) cli::keepMessages();
  const int status = command.run(line);
  if (json && !cli::printOrReport(command.name, cli::jsonReportText(command.name, status)))
    return status == 0 ? 1 : status;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  const cli::Command& view = *cli::findCommand("view");
  if (words.empty()) return run(view, {});
  const std::string_view first = words.front();
  const cli::Arguments rest(words.data() + 1, words.size() - 1);

  if (first == "--version" || first == "-V") {
    return cli::printOrReport("version", cli::kVersionLine) ? 0 : 2;
  }
  if (first == "--help" || first == "-h" || first == "help") {
    if (first == "help" && !rest.empty()) {
      if (const cli::Command* command = cli::findCommand(rest.front()))
        return printHelp(cli::commandHelp(*command));
      std::fprintf(stderr, "screenbook help: no command '%s'\n",
                   cli::printable(rest.front()).c_str());
      return 2;
    }
    return printHelp(cli::overviewHelp());
  }
  if (const cli::Command* command = cli::findCommand(first)) return run(*command, rest);

  // "screenbook BOOK" views the book; a word that names no file but is close to a command
  // is taken for a mistyped command rather than a missing book.
  if (!first.starts_with("-") && !namesAFile(first)) {
    if (const auto nearest = cli::nearestCommand(first)) {
      std::fprintf(stderr, "screenbook: unknown command '%s'; did you mean '%.*s'?\n",
                   cli::printable(first).c_str(), static_cast<int>(nearest->size()),
                   nearest->data());
      std::fprintf(stderr, "(screenbook --help lists the commands)\n");
      return 2;
    }
  }
  return run(view, cli::Arguments(words));
}
