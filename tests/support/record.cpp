/*
 * Parses a record line by line, taking lines with a "frame" key as frames and any other as the end
 * line, where a later one replaces an earlier.
 */
#include "tests/support/record.h"

#include <sstream>

namespace test_support {

Record parseRecord(const std::string& text) {
  Record record;
  std::istringstream lines(text);
  std::string line;
  // Outlives each iteration: a "same" frame copies the last full screen, or an empty one if none
  // came before.
  std::vector<std::string> screen;
  while (std::getline(lines, line)) {
    nlohmann::json entry = nlohmann::json::parse(line);
    if (entry.contains("frame")) {
      RecordFrame frame;
      frame.number = entry["frame"];
      frame.t = entry["t"];
      frame.same = entry.value("same", false);
      frame.blink = entry.value("blink", true);
      frame.font = entry.value("font", std::string());
      frame.palette = entry.value("palette", std::vector<std::string>());
      if (!frame.same) screen = entry["screen"].get<std::vector<std::string>>();
      frame.screen = screen;
      record.frames.push_back(std::move(frame));
    } else {
      record.end = std::move(entry);
    }
  }
  return record;
}

}  // namespace test_support
