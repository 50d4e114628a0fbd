// What the command-line tests share: a scratch folder and running the screenbook binary
// with chosen standard input and output, never waiting on it for ever.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace cli_test {

// A fresh folder, removed with everything in it when the object goes, that can list itself.
class Scratch : public test_support::ScratchDir {
 public:
  // The names in the folder, sorted.
  std::vector<std::string> names() const { return namesIn(path()); }
  static std::vector<std::string> namesIn(const std::filesystem::path& folder);
};

using test_support::readText;
using test_support::writeBytes;
void writeText(const std::filesystem::path& path, const std::string& text);

struct Result {
  int status = -1;        // exit status; -1 when killed by a signal or by the time limit
  bool timedOut = false;  // the time limit ran out and the process was killed
  std::string out;        // standard output, when it went to a file of the run's own
  std::string err;        // standard error
};

struct RunOptions {
  std::filesystem::path input = "/dev/null";  // standard input
  std::filesystem::path output;               // standard output; empty: captured in Run::out
  std::filesystem::path folder;               // the working folder; empty: this process's own
  std::chrono::seconds limit{20};
};

inline RunOptions standardOutputTo(std::filesystem::path path) {
  RunOptions options;
  options.output = std::move(path);
  return options;
}

inline RunOptions inFolder(std::filesystem::path folder) {
  RunOptions options;
  options.folder = std::move(folder);
  return options;
}

// Runs screenbook with `words` after the program name.
Result screenbook(const std::vector<std::string>& words, const RunOptions& options = {});

// Whether this build has the browser viewer that `screenbook html` needs (emscripten found
// and SCREENBOOK_WEB on); without it html says so, which tests/cli/manual_test.cpp checks.
inline constexpr bool kHtmlBuilt = SCREENBOOK_HTML_BUILT;

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// `rows` rows of 80 cells, each the character `letter` in `attribute`.
std::vector<uint8_t> rowsOf(char letter, uint8_t attribute, std::size_t rows);

// A small well-formed book of `pages` pages, each `rows` rows of the letter of its page
// number (A, B, ...), packed by the command itself.
std::vector<uint8_t> smallBook(int pages = 2, int rows = 3);

}  // namespace cli_test
