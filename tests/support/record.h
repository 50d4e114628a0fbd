// A scripted run's record (`screenbook view --script S --record R`) read back: one JSON
// object a line, a line a frame, and the end line last (docs/scripted-runs.md).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace test_support {

struct RecordFrame {
  uint64_t number = 0;
  uint64_t t = 0;
  std::vector<std::string> screen;  // the screen as of this frame (carried over for "same")
  bool same = false;
  bool blink = true;                 // false where the frame line says "blink":false
  std::string font;                  // the frame's font digest; empty for the ROM font
  std::vector<std::string> palette;  // its 16 colours; empty for the VGA's own
};

struct Record {
  std::vector<RecordFrame> frames;
  nlohmann::json end;  // the end line; null when the record has none
};

// Reads a record's text; throws nlohmann::json::exception on a line that is not JSON.
Record parseRecord(const std::string& text);

}  // namespace test_support
