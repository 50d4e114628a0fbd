#include "tests/support/command.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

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

}  // namespace

CommandRun runProgram(const std::vector<std::string>& argv, const CommandOptions& options) {
  if (argv.empty()) throw std::invalid_argument("runProgram: no program");
  std::vector<std::string> words = argv;
  std::vector<char*> pointers;
  for (auto& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);

  ScratchDir scratch;
  const auto outPath = options.capture ? scratch / "stdout" : std::filesystem::path("/dev/null");
  const auto errPath = options.capture ? scratch / "stderr" : std::filesystem::path("/dev/null");
  FileActions actions;
  actions.open(0, options.input, O_RDONLY);
  actions.open(1, outPath, O_WRONLY | O_CREAT | O_TRUNC);
  actions.open(2, errPath, O_WRONLY | O_CREAT | O_TRUNC);
  if (!options.folder.empty()) actions.chdir(options.folder);

  pid_t pid = 0;
  const int failed =
      posix_spawn(&pid, pointers[0], actions.get(), nullptr, pointers.data(), environ);
  if (failed != 0) {
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(failed));
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed for " + argv[0]);
  }
  CommandRun run;
  if (WIFEXITED(status)) {
    run.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.status = 128 + WTERMSIG(status);
  }
  if (options.capture) {
    run.out = readText(outPath);
    run.err = readText(errPath);
  }
  return run;
}

const char* screenbookBinary() { return SCREENBOOK_BINARY; }

CommandRun runScreenbook(const std::vector<std::string>& words, const CommandOptions& options) {
  std::vector<std::string> argv = {screenbookBinary()};
  argv.insert(argv.end(), words.begin(), words.end());
  return runProgram(argv, options);
}

}  // namespace test_support
