#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "author/book_source.h"
#include "author/file_io.h"
#include "cli/bright_backgrounds.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/demo_book.h"
#include "cli/output.h"
#include "cli/read_options.h"
#include "cli/standard_streams.h"
#include "machine/script/script.h"
#include "machine/script/scripted_run.h"
#include "machine/terminal/terminal_frontend.h"
#include "runtime/runtime.h"

namespace cli {

namespace {

constexpr int kUsageStatus = 2;

struct ViewOptions {
  std::optional<std::string> script;
  std::optional<std::string> record;
  std::optional<std::string> book;
  // What BOOK is read as and how art becomes a book; its --force also runs a malformed book as
  // DOS would, and its --ice gives the book a bright-background viewer.
  author::SourceOptions source;
};

// A book made in memory (the demo book the command carries, a book made from art) as a file the
// virtual PC can open: an anonymous memory file, gone with the process.
std::optional<std::filesystem::path> memoryFile(std::span<const uint8_t> bytes, const char* name) {
  if (bytes.empty()) return std::nullopt;
  const int fd = memfd_create(name, 0);
  if (fd < 0) return std::nullopt;
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n <= 0) {
      close(fd);
      return std::nullopt;
    }
    written += static_cast<std::size_t>(n);
  }
  return std::filesystem::path("/proc/self/fd") / std::to_string(fd);
}

// "screenbook view: WHAT 'PATH': REASON", the reason taken from the file error.
int inputError(const char* what, const std::filesystem::path& path,
               const author::FileError& error) {
  std::string reason = error.what();
  if (const std::string prefix = path.string() + ": "; reason.starts_with(prefix))
    reason.erase(0, prefix.size());
  if (reason.starts_with("cannot open: ")) reason.erase(0, 13);
  say(std::string(what) + " '" + path.string() + "': " + reason);
  return kUsageStatus;
}

// What no DOS file can be, for a scripted run's book: a folder, a FIFO, a device (opened
// without blocking, so that a FIFO with no writer cannot hold the command). A missing or
// unreadable book is left for the program to meet, as under DOS; the virtual DOS reads the
// book as the program reads it, so its size needs no limit here.
std::optional<std::string> notAFile(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat status {};
  const bool known = fstat(fd, &status) == 0;
  close(fd);
  if (!known) return std::nullopt;
  if (S_ISDIR(status.st_mode)) return "is a folder";
  if (!S_ISREG(status.st_mode)) return "is not a regular file";
  return std::nullopt;
}

// The command line judged: the options, or a wrong command line's exit status.
std::variant<ViewOptions, int> readViewOptions(const CommandLine& line) {
  ViewOptions options;
  options.script = line.value("--script");
  options.record = line.value("--record");
  if (const auto mistake = readSourceOptions(line, options.source)) return usageError(*mistake);
  if (line.words().size() > 1)
    return usageError("only one book at a time ('" + line.words()[1] + "')");
  if (!line.words().empty()) options.book = line.words().front();
  if (options.record && !options.script) return usageError("--record needs --script");
  if (options.book == "-" && !options.script)
    return usageError("standard input (-) is read by a scripted run only (--script)");
  if (options.book == "-" && options.script == "-")
    return usageError("standard input (-) can be read once: the book or the script");
  return options;
}

// The book the viewer runs: a file (the one named, or one made in memory) and the name DOS
// knows it by.
struct BookToRun {
  std::filesystem::path file;
  std::string dosPath;
  std::vector<std::filesystem::path> madeFrom;  // the files a book made in memory was read from
};

// A step's end: nothing, or the exit status after what it said.
using Stop = std::optional<int>;

// A scripted run has no terminal to show bit 7 otherwise: a book for --ice gets the viewer that
// shows it as a bright background.
Stop giveBrightViewer(author::Input& input, BookToRun& run) {
  auto bright = withBrightBackgrounds(input.all());
  if (const auto* reason = std::get_if<std::string>(&bright)) {
    say(run.file.string() + ": " + *reason);
    return 1;
  }
  const auto file = memoryFile(std::get<std::vector<uint8_t>>(bright), "book");
  if (!file) {
    say("cannot hold the book '" + run.file.string() + "'");
    return 1;
  }
  run.madeFrom.push_back(run.file);
  run.file = *file;
  return std::nullopt;
}

// A malformed book is refused with info's verdict, judged from the file's head (and its facts
// block, its end) without its rows, which the viewer reads a page at a time as it opens them;
// --force runs it as DOS would.
Stop refuseIllFormed(author::Input& input, const BookToRun& run) {
  const auto refusal = author::refusalOf(input, run.file.string());
  if (refusal.empty()) return std::nullopt;
  for (const auto& refused : refusal) say(refused);
  say("(--force runs it as DOS would)");
  return 1;
}

// Art, a folder, an archive or a book file made into a book in memory.
Stop makeInMemory(author::Input& input, const author::SourceOptions& source,
                  const ViewOptions& options, BookToRun& run) {
  const auto made = author::makeBook(input, source);
  run.madeFrom = made.sources;
  sayWarnings(made.warnings, run.file.string());
  run.dosPath = "C:\\" + (options.book == "-" ? std::string("BOOK.EXE") : made.dosName);
  const auto file = memoryFile(made.bytes, "book");
  if (!file) {
    say("cannot hold the book made from '" + run.file.string() + "'");
    return 1;
  }
  run.file = *file;
  return std::nullopt;
}

// The book named (standard input for "-"), opened by the rule every command follows. A book is
// run as it is; a scripted run lets the program meet a book as it is, as DOS would, even one
// that cannot be read.
std::variant<BookToRun, int> namedBook(const ViewOptions& options) {
  BookToRun run;
  run.file = *options.book;
  run.dosPath = "C:\\" + author::dosNameOf(run.file, author::SourceKind::Book);
  if (*options.book == "-") {
    try {
      run.file = inputPath("-", author::kMaxArchiveBytes);
    } catch (const author::FileError& error) {
      say(error.what());
      return kUsageStatus;
    }
    run.dosPath = "C:\\BOOK.EXE";
  }
  const author::SourceOptions& source = options.source;
  bool opened = false;
  try {
    author::Input input = author::openInput(run.file, source);
    opened = true;
    Stop stop;
    if (input.kind != author::SourceKind::Book)
      stop = makeInMemory(input, source, options, run);
    else if (options.script && source.pack.brightBackgrounds)
      stop = giveBrightViewer(input, run);
    else if (!options.script && !source.pack.force)
      stop = refuseIllFormed(input, run);
    if (stop) return *stop;
  } catch (const author::PackError& error) {
    for (const auto& message : error.messages()) say(message);
    return 1;
  } catch (const author::InputKindError& error) {
    return inputError("cannot open book", run.file, error);
  } catch (const author::FileError& error) {
    // A scripted run meets a book file it cannot open as DOS would; what is not a file at
    // all is said before the run.
    if (opened || !options.script || (source.as && *source.as != author::SourceKind::Book))
      return inputError("cannot open book", run.file, error);
  }
  return run;
}

// Without BOOK: the demo book this program carries.
std::variant<BookToRun, int> demoBookToRun() {
  const auto demo = memoryFile(demoBook(), "DEMO.EXE");
  if (!demo) return usageError("this build carries no demo book; name a BOOK");
  return BookToRun{*demo, "C:\\DEMO.EXE", {}};
}

int runInTerminal(const ViewOptions& options, const BookToRun& run) {
  machine::terminal::TerminalOptions terminal;
  terminal.programFile = run.file;
  terminal.programPath = run.dosPath;
  terminal.brightBackgrounds = options.source.pack.brightBackgrounds;
  // The reader left the book (666, of which DOS keeps 154): a success for the shell.
  terminal.successStatus = 154;
  return machine::terminal::runInTerminal(terminal, viewerMain);
}

// The script `name` (standard input for "-", read from `scriptFile`) parsed, or the exit
// status after what was wrong with it.
std::variant<machine::script::Script, int> readScript(const std::string& name,
                                                      std::filesystem::path& scriptFile) {
  std::string text;
  scriptFile = name;
  try {
    scriptFile = inputPath(name, machine::script::kMaxScriptBytes);
    const auto bytes = author::readInputFile(scriptFile, machine::script::kMaxScriptBytes);
    text.assign(bytes.begin(), bytes.end());
  } catch (const author::FileError& error) {
    return inputError("cannot read script", name, error);
  }
  machine::script::ScriptError error;
  auto script =
      machine::script::parseScript(text, name, std::filesystem::path(name).parent_path(), error);
  if (!script) {
    say(error.text());
    return kUsageStatus;
  }
  return std::move(*script);
}

// Where the record goes: standard output, or the file --record names, refused before it is
// opened (and so truncated) when it is the book or the script, which the run needs, or the art
// file, book file or archive a book was made from in memory.
std::variant<machine::script::RecordTarget, int> openRecord(
    const ViewOptions& options, const BookToRun& run, const std::filesystem::path& scriptFile) {
  machine::script::RecordTarget record;
  record.lostMessage = "screenbook view: cannot write the record to standard output";
  if (!options.record) return record;
  try {
    std::vector<std::filesystem::path> inputs = {scriptFile};
    if (options.book) inputs.push_back(run.file);
    if (options.book) inputs.push_back(*options.book);
    inputs.insert(inputs.end(), run.madeFrom.begin(), run.madeFrom.end());
    author::refuseOutputOverInput(*options.record, inputs);
  } catch (const author::FileError& refused) {
    say(refused.what());
    return kUsageStatus;
  }
  record.file = std::fopen(options.record->c_str(), "wb");
  if (record.file == nullptr) {
    say("cannot write record '" + *options.record + "': " + std::strerror(errno));
    return kUsageStatus;
  }
  record.lostMessage = "screenbook view: cannot write record '" + printable(*options.record) + "'";
  return record;
}

// A scripted run in a virtual PC: returns only when it cannot start.
int runScript(const ViewOptions& options, const BookToRun& run) {
  if (options.book) {
    if (const auto reason = notAFile(run.file)) {
      say("cannot open book '" + run.file.string() + "': " + *reason);
      return kUsageStatus;
    }
  }
  std::filesystem::path scriptFile;
  const auto script = readScript(*options.script, scriptFile);
  if (const int* status = std::get_if<int>(&script)) return *status;
  const auto record = openRecord(options, run, scriptFile);
  if (const int* status = std::get_if<int>(&record)) return *status;
  machine::script::runScripted(std::get<machine::script::Script>(script), {run.file, run.dosPath},
                               std::get<machine::script::RecordTarget>(record), viewerMain);
}

}  // namespace

int viewCommand(const CommandLine& line) {
  const auto read = readViewOptions(line);
  if (const int* status = std::get_if<int>(&read)) return *status;
  const ViewOptions& options = std::get<ViewOptions>(read);
  const auto book = options.book ? namedBook(options) : demoBookToRun();
  if (const int* status = std::get_if<int>(&book)) return *status;
  const BookToRun& run = std::get<BookToRun>(book);
  return options.script ? runScript(options, run) : runInTerminal(options, run);
}

}  // namespace cli
