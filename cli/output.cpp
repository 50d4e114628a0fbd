/*
 * Makes bytes printable and carries the commands' output and messages. say, warn, note and
 * usageError all end in sayLines, which takes a text line by line, swaps in the alias, drops hints
 * foreign to the command, writes to standard error and hands the lines that are not empty to
 * keepMessage. The command and the alias are state shared by the whole file, so they must be set
 * before the messages they should affect.
 */
#include "cli/output.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "author/file_io.h"
#include "cli/json_report.h"
#include "textmode/cp437.h"

namespace cli {

std::string printable(std::string_view bytes) {
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(bytes.size());
  const auto escape = [&out](uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  };
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t start = at;
    const auto code = textmode::decodeUtf8(data, at);
    if (!code) {
      // Only one byte is escaped before decoding is tried again, so valid text right after a bad
      // byte is still shown as text.
      escape(data[at++]);
    } else if (*code < 0x20 || *code == 0x7F || (*code >= 0x80 && *code < 0xA0)) {
      // Escapes every byte of the character: U+0085, stored as C2 85, becomes "\xC2\x85".
      for (std::size_t i = start; i < at; ++i) escape(data[i]);
    } else {
      // A backslash is copied as it is, so the result cannot be turned back into the original
      // bytes with certainty.
      out.append(bytes.substr(start, at - start));
    }
  }
  return out;
}

int writeStandardOutput(std::span<const uint8_t> bytes) {
  return author::writeToDescriptor(STDOUT_FILENO, bytes);
}

int writeStandardOutput(std::string_view text) {
  return writeStandardOutput(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// Writes its error directly instead of through say, so the failure is not added to the kept
// messages; the text that failed may be the JSON report itself.
bool printOrReport(std::string_view command, std::string_view text) {
  const int error = writeStandardOutput(text);
  if (error == 0) return true;
  std::fprintf(stderr, "screenbook %.*s: standard output: cannot write: %s\n",
               static_cast<int>(command.size()), command.data(), std::strerror(error));
  return false;
}

namespace {

const Command* messagesCommand = nullptr;
std::string aliasPath, aliasName;  // a path messages call by another name

// Compares whole names, so "--in" does not match an option "--input".
bool takesOption(const Command& command, std::string_view option) {
  for (const OptionRow& row : command.options) {
    std::string_view names = row.names;
    while (!names.empty()) {
      const std::size_t comma = std::min(names.find(','), names.size());
      if (names.substr(0, comma) == option) return true;
      names.remove_prefix(std::min(comma + 1, names.size()));
    }
  }
  return false;
}

// `line` without the hints " (--option ...)" naming an option `command` does not take.
std::string ownHintsOnly(const Command& command, std::string line) {
  // `start` is at the option's first hyphen, and `end` stops at a space, ")" or "=", so "
  // (--width=100)" is looked up as "--width".
  for (std::size_t at = line.find(" (--"); at != std::string::npos; at = line.find(" (--", at)) {
    const std::size_t start = at + 2;
    std::size_t end = start;
    while (end < line.size() && line[end] != ' ' && line[end] != ')' && line[end] != '=') ++end;
    const std::size_t close = line.find(')', start);
    if (close == std::string::npos || takesOption(command, line.substr(start, end - start))) {
      // The hint stays, so the search goes on inside it; from `at` it would find the same one
      // forever.
      at = start;
      continue;
    }
    // The space before the parenthesis goes too. `at` stays put, so a hint that moves up into this
    // place is examined next.
    line.erase(at, close + 1 - at);
  }
  return line;
}

void sayLines(const Command* command, std::string_view prefix, std::string_view text,
              std::string_view level = "error") {
  std::string out;
  // The "<=" gives an empty text one line, and a text ending in a line end a last empty one; such
  // lines are printed but not kept.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line(text.substr(start, end - start));
    // Done before printable, while the line still holds the path's raw bytes. Searching on after
    // the inserted name keeps a name that contains the path from being replaced again and again.
    if (!aliasPath.empty())
      for (std::size_t at = line.find(aliasPath); at != std::string::npos;
           at = line.find(aliasPath, at + aliasName.size()))
        line.replace(at, aliasPath.size(), aliasName);
    if (command) line = ownHintsOnly(*command, std::move(line));
    out += "screenbook";
    if (command) out.append(" ").append(command->name);
    out += ": ";
    out.append(prefix).append(printable(line)).append("\n");
    if (!line.empty()) keepMessage(level, printable(line));
    start = end + 1;
  }
  std::fputs(out.c_str(), stderr);
}

}  // namespace

// Only the address is kept, so the command must outlive every later message.
void setCommandForMessages(const Command& command) { messagesCommand = &command; }

void nameInMessages(std::string path, std::string name) {
  aliasPath = std::move(path);
  aliasName = std::move(name);
}

std::string ownHintsOnly(std::string line) {
  return messagesCommand ? ownHintsOnly(*messagesCommand, std::move(line)) : line;
}

void say(std::string_view text) { sayLines(messagesCommand, "", text); }

void warn(std::string_view text) { sayLines(messagesCommand, "warning: ", text, "warning"); }

void note(std::string_view text) { sayLines(messagesCommand, "", text, "note"); }

// Goes through the lines twice, so the skipped files come before the warnings wherever they stood.
// With 35 skipped, 30 are said, 5 are only kept, and the summary says "5 more files (35 in all".
void sayWarnings(std::span<const std::string> lines, std::string_view pack) {
  std::size_t skipped = 0;
  for (const std::string& line : lines) {
    if (!line.starts_with("skipped ")) continue;
    if (++skipped <= kSkippedListed)
      note(line);
    else
      keepMessage("note", printable(line));  // the report lists every one
  }
  if (skipped > kSkippedListed)
    sayLines(messagesCommand, "",
             "skipped " + std::to_string(skipped - kSkippedListed) + " more files (" +
                 std::to_string(skipped) + " in all; screenbook info --json " + std::string(pack) +
                 " lists every file and why)",
             "summary");
  for (const std::string& line : lines)
    if (!line.starts_with("skipped ")) warn(line);
}

int usageError(const Command& command, std::string_view text) {
  sayLines(&command, "", text, "usage");
  // The usage goes to standard error alone; only the message is kept for the report.
  std::fputs(std::string(command.usage).c_str(), stderr);
  return 2;
}

int usageError(std::string_view text) {
  // With no command set there is no usage to show, so the message stands alone.
  if (!messagesCommand) {
    sayLines(nullptr, "", text);
    return 2;
  }
  return usageError(*messagesCommand, text);
}

}  // namespace cli
