// The command's help: what `screenbook --help`, `screenbook help COMMAND` and
// `screenbook COMMAND --help` print, and the nearest command to a mistyped word.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace cli {

inline constexpr std::string_view kVersionLine = "screenbook 1.0\n";

// The commands, in the order the overview lists them.
std::span<const std::string_view> commandNames();

// The overview: every command's usage in one line and where to read more.
std::string_view overviewHelp();

// A command's usage with each of its options explained; nullopt for a word that names none.
std::optional<std::string_view> commandHelp(std::string_view command);

// The command a mistyped word most likely meant: one edit away (a letter added, dropped,
// changed or two swapped), or two for words of five letters or more. A word holding '.' or
// '/' is a file name, never a command. nullopt when no command is that close.
std::optional<std::string_view> nearestCommand(std::string_view word);

}  // namespace cli
