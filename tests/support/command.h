// Running a program to its end with its output captured, for tests and benchmarks.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// What a finished program left: its exit status (128 + N when signal N ended it, as a shell
// reports it) and what it wrote on standard output and standard error.
struct CommandRun {
  int status = -1;
  int signal = 0;         // the signal that ended it; 0 when it exited
  bool timedOut = false;  // the time limit ran out and it was killed
  std::string out;
  std::string err;
};

struct CommandOptions {
  std::filesystem::path folder;  // the working folder; empty: this process's
  // Standard input, opened without blocking (a FIFO with no writer does not hold the start).
  std::filesystem::path input = "/dev/null";
  // Standard output to this file, opened as it is (neither created nor truncated: a device
  // stays a device); empty: captured in `out`.
  std::filesystem::path output;
  bool capture = true;  // false: output and errors go to /dev/null (out and err stay empty)
  std::chrono::milliseconds limit{0};  // killed (SIGKILL) after this long; 0: no limit
};

// Runs argv[0] (a path, not looked up in PATH) with these words; throws std::runtime_error
// when it cannot be started.
CommandRun runProgram(const std::vector<std::string>& argv, const CommandOptions& options = {});

// The screenbook command this build made.
const char* screenbookBinary();

// Runs `screenbook WORDS...`.
CommandRun runScreenbook(const std::vector<std::string>& words, const CommandOptions& options = {});

}  // namespace test_support
