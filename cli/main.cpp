#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/help.h"
#include "cli/output.h"

namespace {

int printHelp(std::string_view text) { return cli::printOrReport("help", text) ? 0 : 2; }

// True when `word` names something on disk (a file, a folder, a link even if it dangles).
bool namesAFile(std::string_view word) {
  struct stat status {};
  return ::lstat(std::string(word).c_str(), &status) == 0;
}

bool asksForHelp(cli::Arguments words) {
  for (std::string_view word : words)
    if (word == "--help" || word == "-h") return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  if (words.empty()) return cli::viewCommand({});
  const std::string_view command = words.front();
  const cli::Arguments rest(words.data() + 1, words.size() - 1);

  if (command == "--version" || command == "-V") {
    return cli::printOrReport("version", cli::kVersionLine) ? 0 : 2;
  }
  if (command == "--help" || command == "-h" || command == "help") {
    if (command == "help" && !rest.empty()) {
      if (const auto help = cli::commandHelp(rest.front())) return printHelp(*help);
      std::fprintf(stderr, "screenbook help: no command '%s'\n",
                   cli::printable(rest.front()).c_str());
      return 2;
    }
    return printHelp(cli::overviewHelp());
  }
  if (const auto help = cli::commandHelp(command); help && asksForHelp(rest)) {
    return printHelp(*help);
  }
  if (command == "view") return cli::viewCommand(rest);
  if (command == "pack") return cli::packCommand(rest);
  if (command == "info") return cli::infoCommand(rest);
  if (command == "render") return cli::renderCommand(rest);
  if (command == "unpack") return cli::unpackCommand(rest);
  if (command == "html") return cli::htmlCommand(rest);

  // "screenbook BOOK" views the book; a word that names no file but is close to a command
  // is taken for a mistyped command rather than a missing book.
  if (!command.starts_with("-") && !namesAFile(command)) {
    if (const auto nearest = cli::nearestCommand(command)) {
      std::fprintf(stderr, "screenbook: unknown command '%s'; did you mean '%.*s'?\n",
                   cli::printable(command).c_str(), static_cast<int>(nearest->size()),
                   nearest->data());
      std::fprintf(stderr, "(screenbook --help lists the commands)\n");
      return 2;
    }
  }
  if (asksForHelp(words)) return printHelp(*cli::commandHelp("view"));
  return cli::viewCommand(cli::Arguments(words));
}
