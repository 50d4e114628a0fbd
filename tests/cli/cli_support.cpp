#include "tests/cli/cli_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "tests/support/command.h"

extern char** environ;

namespace cli_test {

std::vector<std::string> Scratch::namesIn(const std::filesystem::path& folder) {
  std::vector<std::string> all;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    all.push_back(entry.path().filename().string());
  std::sort(all.begin(), all.end());
  return all;
}

void writeText(const std::filesystem::path& path, const std::string& text) {
  writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

Result screenbook(const std::vector<std::string>& words, const RunOptions& options) {
  Scratch scratch;
  const auto errPath = scratch / "stderr";
  const auto outPath = options.output.empty() ? scratch / "stdout" : options.output;
  std::vector<std::string> argv = {test_support::screenbookBinary()};
  argv.insert(argv.end(), words.begin(), words.end());
  std::vector<char*> pointers;
  for (auto& word : argv) pointers.push_back(word.data());
  pointers.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, options.input.c_str(), O_RDONLY | O_NONBLOCK, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                   O_WRONLY | (options.output.empty() ? O_CREAT | O_TRUNC : 0),
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  if (!options.folder.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, pointers[0], &actions, nullptr, pointers.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed) throw std::runtime_error("cannot start " + argv[0]);

  Result run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + options.limit;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.timedOut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.status = !run.timedOut && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (options.output.empty()) run.out = readText(outPath);
  run.err = readText(errPath);
  return run;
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
    words.push_back(page.string() + (p == 0 ? "" : "@1:1-5"));
  }
  const Result run = screenbook(words);
  if (run.status != 0) throw std::runtime_error("pack failed: " + run.err);
  const std::string text = readText(scratch / "BOOK.EXE");
  return {text.begin(), text.end()};
}

}  // namespace cli_test
