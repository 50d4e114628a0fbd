/*
 * Starts a child process with its standard streams redirected to files, waits for it, and turns
 * its wait status into a result. Captured output goes through a scratch folder that lives until
 * the run returns, so the files are read after the child has ended and before they are removed.
 * Because files are used and not pipes, a child that writes a lot cannot stall on a full buffer
 * while the parent only waits.
 */
#include "tests/support/command.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/files.h"

extern char** environ;

namespace test_support {

namespace {

// posix_spawn's file actions, destroyed however the spawn ends.
class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  void open(int fd, const std::filesystem::path& path, int flags) {
    posix_spawn_file_actions_addopen(&actions_, fd, path.c_str(), flags, 0644);
  }
  void chdir(const std::filesystem::path& folder) {
    posix_spawn_file_actions_addchdir_np(&actions_, folder.c_str());
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// Waits for `pid` to end; past `limit` (when not zero) kills it and says so in `timedOut`.
int waitFor(pid_t pid, std::chrono::milliseconds limit, bool& timedOut) {
  int status = 0;
  if (limit.count() == 0) {
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) throw std::runtime_error("waitpid failed");
    }
    return status;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // WNOHANG makes this return 0 while the child still runs, so the loop can look at the clock
    // between polls.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) throw std::runtime_error("waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      // The blocking wait after the kill reaps the child, so no zombie is left. A child that ended
      // by itself just before the kill keeps its own status, though timedOut is still set.
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      timedOut = true;
      return status;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

CommandRun runProgram(const std::vector<std::string>& argv, const CommandOptions& options) {
  if (argv.empty()) throw std::invalid_argument("runProgram: no program");
  // posix_spawn takes pointers to mutable characters, so the words are copied. The pointers refer
  // into this copy, which must stay unchanged until the spawn.
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);

  ScratchDir scratch;
  const std::filesystem::path null = "/dev/null";
  // An output file takes precedence over capture for standard output: out then stays empty, while
  // standard error is still captured.
  const bool outputCaptured = options.capture && options.output.empty();
  const auto outPath = !options.output.empty() ? options.output
                       : options.capture       ? scratch / "stdout"
                                               : null;
  const auto errPath = options.capture ? scratch / "stderr" : null;
  FileActions actions;
  actions.open(0, options.input, O_RDONLY | O_NONBLOCK);
  actions.open(1, outPath, O_WRONLY | (outputCaptured ? O_CREAT | O_TRUNC : 0));
  actions.open(2, errPath, O_WRONLY | O_CREAT | O_TRUNC);
  // Actions run in the child in the order added, so relative input and output paths are resolved
  // before the folder changes.
  if (!options.folder.empty()) actions.chdir(options.folder);

  pid_t pid = 0;
  // The error number is the return value; errno is not used for it.
  const int failed =
      posix_spawn(&pid, pointers[0], actions.get(), nullptr, pointers.data(), environ);
  if (failed != 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
  }
  CommandRun run;
  const int status = waitFor(pid, options.limit, run.timedOut);
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.signal = WTERMSIG(status);
    // A run killed at its limit normally has signal 9 and so status 137.
    run.status = 128 + run.signal;
  }
  if (outputCaptured) run.out = readText(outPath);
  if (options.capture) run.err = readText(errPath);
  return run;
}

const char* screenbookBinary() { return SCREENBOOK_BINARY; }

CommandRun runScreenbook(const std::vector<std::string>& words, const CommandOptions& options) {
  std::vector<std::string> argv = {screenbookBinary()};
  argv.insert(argv.end(), words.begin(), words.end());
  return runProgram(argv, options);
}

}  // namespace test_support
