/*
 * Builds book files in memory, runs the screenbook command on them and turns what it records into
 * values a test can compare. markedBook writes each row's page and row number into its text, and
 * BookBytes::bytes lays the table and rows out as a file. runView saves book and script in a
 * workspace, runs the command and parses the record; shown and markOf then read the numbers back
 * from the top row of each frame.
 */
#include "view_run.h"

#include <cstdio>

#include "tests/support/command.h"

namespace view_test {

std::vector<uint8_t> BookBytes::bytes() const {
  std::vector<uint8_t> file = program;
  // Shorter programs are padded and longer ones cut, so the table starts at 12000 and the rows at
  // 12228.
  file.resize(12000, 0);
  std::vector<uint8_t> table(228, 0);
  table[1] = 0x4E;
  table[2] = pageCount;
  // The bound keeps writes inside the table: entry 45 starts at 3 + 5 * 44 = 223 and ends at 227,
  // its last byte. Further entries are dropped.
  for (std::size_t i = 0; i < entries.size() && i < 45; ++i) {
    const std::size_t at = 3 + 5 * i;
    table[at] = static_cast<uint8_t>(entries[i].firstRow & 0xFF);
    table[at + 1] = static_cast<uint8_t>(entries[i].firstRow >> 8);
    table[at + 2] = entries[i].firstColumn;
    table[at + 3] = entries[i].lastColumn;
    table[at + 4] = entries[i].row;
  }
  file.insert(file.end(), table.begin(), table.end());
  file.insert(file.end(), rows.begin(), rows.end());
  return file;
}

std::vector<uint8_t> markedRow(int page, int row, uint8_t attribute) {
  char mark[16];
  std::snprintf(mark, sizeof mark, "p%02dr%04d", page, row);
  std::string text = mark;
  // The mark takes 8 characters; dots fill the other 72 of the 80 cells.
  text.resize(80, '.');
  std::vector<uint8_t> bytes;
  for (const char c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(attribute);
  }
  return bytes;
}

BookBytes markedBook(const std::vector<int>& pageRows, const std::vector<Entry>& links) {
  BookBytes book;
  book.pageCount = static_cast<uint8_t>(pageRows.size());
  uint16_t first = 0;
  for (std::size_t p = 0; p < pageRows.size(); ++p) {
    Entry entry = p < links.size() ? links[p] : Entry{};
    // Replaces whatever firstRow the link came with; pages of 144 and 66 rows start at 0 and 144.
    entry.firstRow = first;
    book.entries.push_back(entry);
    for (int r = 1; r <= pageRows[p]; ++r) {
      const auto row = markedRow(static_cast<int>(p + 1), r);
      book.rows.insert(book.rows.end(), row.begin(), row.end());
    }
    first = static_cast<uint16_t>(first + pageRows[p]);
  }
  // The end sentinel, one entry more than pageCount: its firstRow is the total row count, 210 for
  // pages of 144 and 66 rows.
  book.entries.push_back(Entry{first, 0, 0, 0});
  return book;
}

BookBytes demoShapedBook() { return markedBook({144, 66}, {{}, {0, 4, 11, 136}}); }

std::vector<uint8_t> rowBytes(const std::string& hexRow) {
  std::vector<uint8_t> bytes;
  // Two hex digits make a byte; an odd last digit is ignored.
  for (std::size_t i = 0; i + 1 < hexRow.size(); i += 2) {
    bytes.push_back(static_cast<uint8_t>(std::stoi(hexRow.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

std::string rowText(const std::string& hexRow) {
  std::string text;
  const auto bytes = rowBytes(hexRow);
  // Steps over the attribute byte that follows each character.
  for (std::size_t i = 0; i < bytes.size(); i += 2) text += static_cast<char>(bytes[i]);
  return text;
}

std::pair<int, int> markOf(const std::string& hexRow) {
  const std::string text = rowText(hexRow);
  int page = 0, row = 0;
  if (text.size() >= 8 && std::sscanf(text.c_str(), "p%2dr%4d", &page, &row) == 2) {
    return {page, row};
  }
  return {0, 0};
}

std::vector<Shown> shown(const ViewRun& run) {
  std::vector<Shown> result;
  for (const Frame& frame : run.frames) {
    const auto [page, row] = markOf(frame.screen.at(0));
    // Page 0 means the top row has no mark, so the frame is skipped.
    if (page != 0) result.push_back({frame.t, page, row});
  }
  return result;
}

// Rows count from 0 here; throws if the run left no record, since `end` is then null.
std::vector<uint8_t> ViewRun::finalRow(int row) const {
  return rowBytes(end.at("screen").at(static_cast<std::size_t>(row)).get<std::string>());
}

std::string ViewRun::finalText(int row) const {
  return rowText(end.at("screen").at(static_cast<std::size_t>(row)).get<std::string>());
}

int runCommand(const std::vector<std::string>& words, std::string& output, std::string& errors) {
  test_support::CommandRun run = test_support::runScreenbook(words);
  output = std::move(run.out);
  errors = std::move(run.err);
  return run.status;
}

ViewRun runView(Workspace& workspace, const std::filesystem::path& book,
                const std::string& script) {
  const auto scriptPath = workspace.write("script.txt", script);
  const auto recordPath = workspace.directory() / "record.jsonl";
  ViewRun run;
  std::string output;
  run.status = runCommand(
      {"view", "--script", scriptPath.string(), "--record", recordPath.string(), book.string()},
      output, run.stderrText);
  // A run refused before it starts leaves no record.
  if (!std::filesystem::exists(recordPath)) return run;
  test_support::Record record = test_support::parseRecord(test_support::readText(recordPath));
  run.frames = std::move(record.frames);
  run.end = std::move(record.end);
  return run;
}

ViewRun runView(const BookBytes& book, const std::string& script) {
  Workspace workspace;
  const auto path = workspace.write("BOOK.EXE", book.bytes());
  return runView(workspace, path, script);
}

}  // namespace view_test
