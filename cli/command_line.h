// A command's words parsed by its row of the command table (with CLI11): options anywhere
// among the other words, a value as the next word or after '=' (--output=FILE, -oFILE), "--"
// ending the options, a lone "-" an ordinary word.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/commands.h"

namespace cli {

class CommandLine {
 public:
  const Command& command() const { return *command_; }
  // True when the flag was given (by any of its names).
  bool flag(std::string_view name) const;
  // The value the option was given, by any of its names; nullopt when it was not given.
  std::optional<std::string> value(std::string_view name) const;
  // The words that are not options or their values, in order.
  const std::vector<std::string>& words() const { return words_; }

 private:
  friend std::variant<CommandLine, int> parseCommandLine(const Command&, Arguments);
  std::size_t rowOf(std::string_view name) const;

  const Command* command_ = nullptr;
  std::vector<std::vector<std::string>> values_;  // a row's values, as often as given
  std::vector<bool> flags_;                       // a flag row given
  std::vector<std::string> words_;
};

// The command line, or the exit status (2) of a mistake already said with the usage: an
// option the command does not take, an option's value missing, an option given twice.
std::variant<CommandLine, int> parseCommandLine(const Command& command, Arguments arguments);

// True when the words ask for help (-h or --help before any "--").
bool asksForHelp(Arguments arguments);

}  // namespace cli
