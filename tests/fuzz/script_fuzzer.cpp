// The script parser over any text: a script that parses has its events in order of time and
// a screen that fits its rows; a refusal names a line of the text and says what is wrong.
// Texts whose `screen` line names another file than the seed's s.bin are passed over, so
// that no run reads whatever file a mutation names.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "machine/script/script.h"

namespace {

constexpr std::string_view kScreenLine = "screen s.bin";

// A folder holding s.bin, a screen of one row, made once a run.
const std::filesystem::path& screenFolder() {
  static const std::filesystem::path folder = [] {
    const auto path =
        std::filesystem::temp_directory_path() / ("script-fuzzer-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    std::ofstream(path / "s.bin", std::ios::binary) << std::string(160, '\x07');
    return path;
  }();
  return folder;
}

// True when every "screen" in the text starts the words "screen s.bin" at a line's end.
bool onlyTheSeedScreen(const std::string& text) {
  for (auto at = text.find("screen"); at != std::string::npos; at = text.find("screen", at + 1)) {
    if (text.compare(at, kScreenLine.size(), kScreenLine) != 0) return false;
    const auto after = at + kScreenLine.size();
    if (after < text.size() && text[after] != '\n') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!onlyTheSeedScreen(text)) return 0;
  machine::script::ScriptError error;
  const auto script = machine::script::parseScript(text, "fuzz.script", screenFolder(), error);
  if (script) {
    const auto& events = script->events;
    if (!std::is_sorted(events.begin(), events.end(),
                        [](const auto& a, const auto& b) { return a.atMicros < b.atMicros; })) {
      std::abort();
    }
    if (script->rows <= 0 || script->screen.size() > static_cast<std::size_t>(script->rows) * 160) {
      std::abort();
    }
  } else {
    const auto lines = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
    if (error.line < 1 || error.line > lines || error.message.empty()) std::abort();
    if (error.text().find("fuzz.script") == std::string::npos) std::abort();
  }
  return 0;
}
