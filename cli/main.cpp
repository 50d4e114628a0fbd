#include <cstdio>
#include <string_view>
#include <vector>

#include "cli/commands.h"

namespace {

constexpr const char* kUsage =
    "usage: screenbook [view] [--ice] [BOOK]\n"
    "       screenbook view --script SCRIPT [--record RECORD] BOOK\n"
    "       screenbook pack [--force] [--crop] -o OUT PAGE[@ROW:FIRST-LAST]... | BOOK.txt\n"
    "       screenbook info [--json] BOOK\n"
    "       screenbook render BOOK|PAGEFILE [--page N] [--nine] [--ice] -o OUT.png\n"
    "       screenbook unpack BOOK DIR\n";

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> words(argv + 1, argv + argc);
  if (words.empty()) return cli::viewCommand({});
  const std::string_view command = words.front();
  const cli::Arguments rest(words.data() + 1, words.size() - 1);
  if (command == "view") return cli::viewCommand(rest);
  if (command == "pack") return cli::packCommand(rest);
  if (command == "info") return cli::infoCommand(rest);
  if (command == "render") return cli::renderCommand(rest);
  if (command == "unpack") return cli::unpackCommand(rest);
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // "screenbook BOOK" and "screenbook --option ... BOOK" view the book.
  return cli::viewCommand(cli::Arguments(words));
}
