// Timed scripts for the virtual PC: set-up lines, then events at virtual times.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "machine/machine.h"

namespace machine::script {

// The longest script taken: far more events than any run needs, so that a mistaken input (a
// disk image, /dev/zero) is refused instead of read.
constexpr std::size_t kMaxScriptBytes = std::size_t{4} << 20;

struct Event {
  uint64_t atMicros = 0;               // given in milliseconds, to three decimals
  std::vector<uint8_t> keyboardBytes;  // sent one interrupt each
  std::optional<MouseEvent> mouse;
};

struct Script {
  bool mousePresent = true;
  int32_t memory = 400000;
  int rows = 25;
  uint8_t mode = 3;
  int cursorColumn = 1;
  int cursorRow = 1;
  std::vector<uint8_t> screen;
  std::vector<uint16_t> typeahead;
  uint32_t failRead = 0;
  uint16_t failReadCode = 0;
  uint64_t stopAtMillis = 600000;
  std::vector<Event> events;  // in order of time; equal times keep the script's order
};

// A line of a script that cannot be taken: its file, 1-based line number and what is wrong.
struct ScriptError {
  std::string file;
  int line = 0;
  std::string message;
  std::string text() const;
};

// Parses `text`; FILE lines (screen) are read relative to `baseDirectory`.
// Returns the script, or the first bad line in `error`.
std::optional<Script> parseScript(const std::string& text, const std::string& fileName,
                                  const std::filesystem::path& baseDirectory, ScriptError& error);

}  // namespace machine::script
