// The command's help, made from the command table: what `screenbook --help`,
// `screenbook help COMMAND` and `screenbook COMMAND --help` print, and the nearest command to
// a mistyped word.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cli/commands.h"

namespace cli {

inline constexpr std::string_view kVersionLine = "screenbook 1.0\n";

// `text` broken into lines of at most `columns` characters at its spaces, joined by '\n' (no
// '\n' at the end): for help texts made from tables rather than written out.
std::string wrapLines(std::string_view text, std::size_t columns);

// The overview: every command's usage and where to read more.
std::string overviewHelp();

// A command's usage, what it does, each of its options explained, its exit statuses.
std::string commandHelp(const Command& command);

// The options of a command as the help lists them: a line or more for each.
std::string optionsHelp(const Command& command);

// The command a mistyped word most likely meant: one edit away (a letter added, dropped,
// changed or two swapped), or two for words of five letters or more. A word holding '.' or
// '/' is a file name, never a command. nullopt when no command is that close.
std::optional<std::string_view> nearestCommand(std::string_view word);

}  // namespace cli
