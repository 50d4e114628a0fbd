/*
 * Runs the screenbook command for the tests and builds the pages and books they feed it. Every run
 * goes through `screenbook`, which hands the options to the shared process runner and folds a
 * time-out or a signal into one status. `smallBook` uses that same path: it writes pages from
 * `rowsOf` into a scratch folder, packs them and returns the book's bytes.
 */
#include "tests/cli/cli_support.h"

#include <algorithm>
#include <stdexcept>

#include "tests/support/command.h"

namespace cli_test {

std::vector<std::string> Scratch::namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> all;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    all.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so tests could not compare the names without
  // sorting.
  std::sort(all.begin(), all.end());
  return all;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

Result screenbook(const std::vector<std::string>& words, const RunOptions& options) {
  test_support::CommandOptions command;
  command.input = options.input;
  command.output = options.output;
  command.folder = options.folder;
  command.limit = options.limit;
  const test_support::CommandRun run = test_support::runScreenbook(words, command);
  Result result;
  result.status = run.timedOut || run.signal != 0 ? -1 : run.status;
  result.timedOut = run.timedOut;
  result.out = run.out;
  result.err = run.err;
  return result;
}

std::vector<uint8_t> rowsOf(char letter, uint8_t attribute, std::size_t rows) {
  std::vector<uint8_t> cells(rows * 160);
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    cells[i] = static_cast<uint8_t>(letter);
    cells[i + 1] = attribute;
  }
  return cells;
}

std::vector<uint8_t> smallBook(int pages, int rows) {
  Scratch scratch;
  std::vector<std::string> words = {"pack", "-o", (scratch / "BOOK.EXE").string()};
  for (int p = 0; p < pages; ++p) {
    const auto cells = rowsOf(static_cast<char>('A' + p), 0x07, static_cast<std::size_t>(rows));
    const auto page = scratch / ("page" + std::to_string(p + 1) + ".bin");
    writeBytes(page, cells);
    // The first page is the one a book opens on; each later page needs a link to be reachable.
    words.push_back(page.string() + (p == 0 ? "" : "@1:1-5"));
  }
  const Result run = screenbook(words);
  if (run.status != 0) throw std::runtime_error("pack failed: " + run.err);
  // Read into memory before returning, because the scratch folder goes with this function.
  const std::string text = readText(scratch / "BOOK.EXE");
  return {text.begin(), text.end()};
}

}  // namespace cli_test
