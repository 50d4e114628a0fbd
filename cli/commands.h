// The screenbook commands: one table gives each command's name, its handler, its usage, what
// it does, its options and its exit statuses. Dispatch, the help, the usage printed after a
// mistake and the parsing of the command line all come from it.
#pragma once

#include <span>
#include <string_view>

namespace cli {

class CommandLine;

using Arguments = std::span<const std::string_view>;

// What an option's value is, for the completion of the command line: a file's name, a
// folder's, either (Path), one of a few words, or anything (None).
enum class ValueKind { None, File, Folder, Path, Word };

struct OptionRow {
  std::string_view names;  // "-o,--output": the first is the one the help explains
  std::string_view value;  // the value's name, as "OUT.png"; empty for a flag
  std::string_view help;   // what it does, lines of at most 50 characters joined by '\n'
  ValueKind kind = ValueKind::None;
  std::string_view words = {};  // for ValueKind::Word: the words it takes, separated by spaces
  std::string_view needs = "a value";  // what its value is, for the message when it is missing
};

struct Command {
  std::string_view name;
  int (*run)(const CommandLine& line);
  std::string_view usage;  // "usage: screenbook NAME ...", further forms on lines of their own
  std::string_view about;  // what the command does, a paragraph
  std::span<const OptionRow> options;
  std::string_view exitStatus;           // "Exit status: ..."
  ValueKind operands = ValueKind::File;  // what its other words are, for the completion
  bool jsonReport = false;  // --json prints the report of cli/json_report.h when it ends
};

// The commands, in the order the help lists them.
std::span<const Command> commandTable();

// The command called `name`, or nullptr.
const Command* findCommand(std::string_view name);

// The handlers.
int viewCommand(const CommandLine& line);
int packCommand(const CommandLine& line);
int infoCommand(const CommandLine& line);
int renderCommand(const CommandLine& line);
int unpackCommand(const CommandLine& line);
int htmlCommand(const CommandLine& line);
int catCommand(const CommandLine& line);
int mirrorCommand(const CommandLine& line);

}  // namespace cli
