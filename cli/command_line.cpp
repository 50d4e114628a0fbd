/*
 * Turns a command's option rows into a CLI11 parser, and what it reads into a CommandLine.
 * parseCommandLine ties each row to the slot of the same index in values_ and flags_, and rowOf
 * finds that index again from any of the row's names. The CommandLine keeps a pointer to its
 * Command, which must outlive it. When the words are wrong, the result of usageError is returned
 * in its place.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <stdexcept>

#include "cli/output.h"

namespace cli {

namespace {

// The names of a row ("-o,--output") one by one.
std::vector<std::string> namesOf(const OptionRow& row) {
  std::vector<std::string> names;
  std::string_view rest = row.names;
  while (!rest.empty()) {
    const std::size_t comma = std::min(rest.find(','), rest.size());
    names.emplace_back(rest.substr(0, comma));
    // The last name has no comma after it, hence the min: "-o,--output" loses 3 characters, then
    // the remaining 8.
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  return names;
}

std::string firstName(const OptionRow& row) { return namesOf(row).front(); }

// The option whose value is missing: CLI11 says only that one is. It is the last word (or a
// "--name=" with nothing after it), since any later word would have been taken as the value.
std::string optionMissingItsValue(const Command& command, Arguments arguments) {
  for (auto word = arguments.rbegin(); word != arguments.rend(); ++word) {
    std::string_view name = *word;
    if (name == "--") continue;
    if (const std::size_t equals = name.find('='); equals != std::string_view::npos)
      name = name.substr(0, equals);
    for (const OptionRow& row : command.options) {
      const auto names = namesOf(row);
      if (!row.value.empty() && std::find(names.begin(), names.end(), name) != names.end())
        return std::string(name) + " needs " + std::string(row.needs);
    }
    break;
  }
  return "value missing";
}

}  // namespace

std::size_t CommandLine::rowOf(std::string_view name) const {
  for (std::size_t i = 0; i < command_->options.size(); ++i) {
    const auto names = namesOf(command_->options[i]);
    if (std::find(names.begin(), names.end(), name) != names.end()) return i;
  }
  // No row has the name: a mistake in the calling command, not in the user's words.
  throw std::logic_error("screenbook " + std::string(command_->name) + " has no option " +
                         std::string(name));
}

bool CommandLine::flag(std::string_view name) const { return flags_[rowOf(name)]; }

std::optional<std::string> CommandLine::value(std::string_view name) const {
  const auto& given = values_[rowOf(name)];
  if (given.empty()) return std::nullopt;
  return given.front();
}

bool asksForHelp(Arguments arguments) {
  for (std::string_view word : arguments) {
    if (word == "--") return false;
    if (word == "--help" || word == "-h") return true;
  }
  return false;
}

std::variant<CommandLine, int> parseCommandLine(const Command& command, Arguments arguments) {
  CommandLine line;
  line.command_ = &command;
  // CLI11 is given references to the elements of values_ and flagCounts, so both have their full
  // size before the first option is added and must not grow until parsing is over.
  line.values_.resize(command.options.size());
  line.flags_.resize(command.options.size());
  std::vector<int> flagCounts(command.options.size());

  CLI::App app;
  app.set_help_flag();
  app.allow_extras();
  for (std::size_t i = 0; i < command.options.size(); ++i) {
    const OptionRow& row = command.options[i];
    if (row.value.empty()) {
      app.add_flag(std::string(row.names), flagCounts[i]);
    } else {
      // TakeAll keeps the values of a repeated option so that the check after parsing can see
      // them. Without allow_extra_args(false) the vector would also take the words that follow: in
      // "-o OUT a.ans", a.ans has to stay a word.
      app.add_option(std::string(row.names), line.values_[i])
          ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
          ->allow_extra_args(false);
    }
  }
  app.add_option("words", line.words_);

  // CLI11 takes the words last first.
  std::vector<std::string> words(arguments.rbegin(), arguments.rend());
  try {
    // ArgumentMismatch is itself a ParseError, so its handler has to come first.
    app.parse(words);
  } catch (const CLI::ArgumentMismatch&) {
    return usageError(command, "option " + optionMissingItsValue(command, arguments));
  } catch (const CLI::ParseError& error) {
    return usageError(command, error.what());
  }
  for (const std::string& extra : app.remaining()) {
    if (extra == "--") continue;
    return usageError(command, "unknown option '" + extra + "'");
  }
  for (std::size_t i = 0; i < command.options.size(); ++i) {
    const OptionRow& row = command.options[i];
    // Names of one row share a slot, so "-o A --output B" counts as two.
    if (line.values_[i].size() > 1 || flagCounts[i] > 1)
      return usageError(command, "option " + firstName(row) + " given twice");
    line.flags_[i] = flagCounts[i] > 0;
  }
  return line;
}

}  // namespace cli
