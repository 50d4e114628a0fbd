// What the commands print: paths and other bytes made safe to show, and standard output
// written whole or reported as failed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "cli/commands.h"

namespace cli {

// `bytes` as text that is valid UTF-8 and holds no control characters: every byte that is
// not part of a UTF-8 sequence, and every control character (00h-1Fh, 7Fh, U+0080-U+009F),
// is written as \xHH. File names are bytes, not text; this is how they are shown and how
// they go into JSON.
std::string printable(std::string_view bytes);

// Writes all of `bytes` to standard output (file descriptor 1), retrying after short writes.
// Returns 0, or the errno of the write that failed (ENOSPC on a full disk, EBADF when
// standard output is closed).
int writeStandardOutput(std::span<const uint8_t> bytes);
int writeStandardOutput(std::string_view text);

// writeStandardOutput, reporting a failure on standard error as
// "screenbook COMMAND: standard output: cannot write: REASON". Returns true when all was
// written.
bool printOrReport(std::string_view command, std::string_view text);

// The command whose messages these are: main sets it before the command runs.
void setCommandForMessages(const Command& command);

// A message on standard error, each line of `text` as "screenbook COMMAND: LINE": every byte
// made printable (a name's ESC or other control byte never reaches the terminal raw), and a
// hint in parentheses that names an option the command does not take left out.
void say(std::string_view text);
// `line` without the hints in parentheses, " (--option ...)", that name an option of another
// command than the one running.
std::string ownHintsOnly(std::string line);

// Messages say `name` wherever they would say `path` (a file in memory standing for standard
// input).
void nameInMessages(std::string path, std::string name);

// "screenbook COMMAND: warning: TEXT".
void warn(std::string_view text);

// The most files a command names one a line as skipped; past them it says how many more.
inline constexpr std::size_t kSkippedListed = 30;

// say() of each "skipped NAME (why)" line of `lines` (those that begin "skipped "), the first
// kSkippedListed of them, then how many more there are and that `screenbook info --json PACK`
// lists every one; then warn() of every other line. `pack` names the pack in that hint.
void sayWarnings(std::span<const std::string> lines, std::string_view pack);
// A note: said as a message, kept in a --json report as one of level "note".
void note(std::string_view text);
// The message, then the command's usage; returns the exit status of a wrong command line (2).
int usageError(std::string_view text);
int usageError(const Command& command, std::string_view text);

}  // namespace cli
