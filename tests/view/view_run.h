// Scripted runs of the screenbook command, for tests: books written from bytes, a script in,
// the record parsed back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/record.h"

namespace view_test {

using Json = nlohmann::json;

constexpr std::size_t kRowBytes = 160;

struct Entry {
  uint16_t firstRow = 0;
  uint8_t firstColumn = 0, lastColumn = 0, row = 0;
};

// A book's bytes, laid out by hand so that tests can also write books a packer would refuse.
struct BookBytes {
  std::vector<uint8_t> program = std::vector<uint8_t>(12000, 0);
  uint8_t pageCount = 0;
  std::vector<Entry> entries;  // entry 1 first; the rest of the table stays zero
  std::vector<uint8_t> rows;
  std::vector<uint8_t> bytes() const;
};

// Row `row` (1-based) of page `page`, recognisable on screen: "p01r0001" and so on.
std::vector<uint8_t> markedRow(int page, int row, uint8_t attribute = 0x1F);
// A well-formed book of pages with these row counts; `links[i]` is entry i + 1's link.
BookBytes markedBook(const std::vector<int>& pageRows, const std::vector<Entry>& links = {});
// The demo book's shape: 144 and 66 rows, page 2 linked on row 136, columns 4 to 11.
BookBytes demoShapedBook();

using Frame = test_support::RecordFrame;

struct ViewRun {
  int status = -1;
  std::vector<Frame> frames;
  Json end;
  std::string stderrText;
  // Screen row `row` of the final screen, as bytes.
  std::vector<uint8_t> finalRow(int row) const;
  // The characters of a final screen row, trailing blanks kept.
  std::string finalText(int row) const;
};

// The characters of a hex row.
std::string rowText(const std::string& hexRow);
std::vector<uint8_t> rowBytes(const std::string& hexRow);
// Page and row of a marked row's text ("p01r0001" gives 1, 1); {0, 0} for anything else.
std::pair<int, int> markOf(const std::string& hexRow);

// The top row (page, row) of every frame that shows a marked page, with its time; the last
// copy of a run that ends (the user's screen coming back) is left out.
struct Shown {
  uint64_t t;
  int page;
  int row;
};
std::vector<Shown> shown(const ViewRun& run);

// A scratch folder for a run's book, script and record.
class Workspace : public test_support::ScratchDir {
 public:
  const std::filesystem::path& directory() const { return path(); }
};

// Runs `screenbook view --script SCRIPT --record RECORD BOOK` and parses the record.
ViewRun runView(Workspace& workspace, const std::filesystem::path& book, const std::string& script);
ViewRun runView(const BookBytes& book, const std::string& script);

// Runs the screenbook command with these words; returns the exit status, output in `output`.
int runCommand(const std::vector<std::string>& words, std::string& output, std::string& errors);

}  // namespace view_test
