// A scripted run: the program on a fresh virtual PC set up and driven by a script, in virtual
// time, with a record of every frame and of the machine's state at the end.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "machine/script/script.h"

namespace machine::script {

// The command's exit status for a run that stop-at ended.
constexpr int kStoppedStatus = 124;

struct RunTarget {
  std::filesystem::path programFile;  // the host file that is the program's own file
  std::string programPath;            // the path DOS reports for it
};

// The command's exit status for a run whose record could not be written whole.
constexpr int kRecordLostStatus = 1;

struct RecordTarget {
  std::FILE* file = stdout;
  // Said on standard error, followed by ": REASON", when a write of the record fails.
  std::string lostMessage = "cannot write the record";
};

// Runs `program` (which ends through the machine's exit) and writes the record to `record`.
// Never returns: the process ends with the program's exit status, or kStoppedStatus; or,
// as soon as a write of the record (or its final flush and close) fails, with
// kRecordLostStatus after the message.
[[noreturn]] void runScripted(const Script& script, const RunTarget& target,
                              const RecordTarget& record, void (*program)());

}  // namespace machine::script
