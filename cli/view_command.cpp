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
  bool brightBackgrounds = false;
  bool force = false;                    // run a malformed book as DOS would, pack past problems
  bool crop = false;                     // art cut at column 80, as pack --crop
  std::optional<author::SourceKind> as;  // what BOOK is, instead of the guess
  author::Format format = author::Format::Automatic;        // art read as, as pack --format
  author::Encoding encoding = author::Encoding::Automatic;  // art's text, as pack --encoding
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

}  // namespace

int viewCommand(const CommandLine& line) {
  ViewOptions options;
  options.script = line.value("--script");
  options.record = line.value("--record");
  options.brightBackgrounds = line.flag("--ice");
  options.force = line.flag("--force");
  options.crop = line.flag("--crop");
  if (const auto mistake = readOptions(line, options.format, options.encoding, &options.as))
    return usageError(*mistake);
  if (line.words().size() > 1)
    return usageError("only one book at a time ('" + line.words()[1] + "')");
  if (!line.words().empty()) options.book = line.words().front();
  if (options.record && !options.script) return usageError("--record needs --script");
  if (options.book == "-" && !options.script)
    return usageError("standard input (-) is read by a scripted run only (--script)");
  if (options.book == "-" && options.script == "-")
    return usageError("standard input (-) can be read once: the book or the script");
  std::filesystem::path book;
  std::string dosPath;
  std::vector<std::filesystem::path> madeFrom;  // the files a book made in memory was read from
  if (options.book) {
    book = *options.book;
    dosPath = "C:\\" + author::dosNameOf(book, author::SourceKind::Book);
    if (*options.book == "-") {
      try {
        book = inputPath("-", author::kMaxArchiveBytes);
      } catch (const author::FileError& error) {
        say(error.what());
        return kUsageStatus;
      }
      dosPath = "C:\\BOOK.EXE";
    }
    // Art, a folder, an archive or a book file becomes a book in memory; a book is run as it
    // is (a scripted run meets a book that cannot be read as DOS would).
    author::SourceOptions source;
    source.as = options.as;
    source.pack.force = options.force;
    source.pack.crop = options.crop;
    source.pack.brightBackgrounds = options.brightBackgrounds;
    source.format = options.format;
    source.encoding = options.encoding;
    bool opened = false;
    try {
      author::Input input = author::openInput(book, source);
      opened = true;
      if (input.kind == author::SourceKind::Book && options.script && options.brightBackgrounds) {
        // A scripted run has no terminal to show bit 7 otherwise: the book gets the viewer
        // that shows it as a bright background.
        auto bright = withBrightBackgrounds(input.all());
        if (const auto* reason = std::get_if<std::string>(&bright)) {
          say(book.string() + ": " + *reason);
          return 1;
        }
        const auto file = memoryFile(std::get<std::vector<uint8_t>>(bright), "book");
        if (!file) {
          say("cannot hold the book '" + book.string() + "'");
          return 1;
        }
        madeFrom.push_back(book);
        book = *file;
      }
      // A scripted run lets the program meet a book as it is, as DOS would.
      else if (input.kind == author::SourceKind::Book) {
        // A malformed book is refused with info's verdict, judged from the file's head (and
        // its facts block, its end) without its rows, which the viewer reads a page at a time
        // as it opens them; --force runs it as DOS would.
        if (!options.script && !options.force) {
          const auto refusal = author::refusalOf(input, book.string());
          if (!refusal.empty()) {
            for (const auto& refused : refusal) say(refused);
            say("(--force runs it as DOS would)");
            return 1;
          }
        }
      } else {
        const auto made = author::makeBook(input, source);
        madeFrom = made.sources;
        sayWarnings(made.warnings, book.string());
        dosPath = "C:\\" + (options.book == "-" ? std::string("BOOK.EXE") : made.dosName);
        const auto file = memoryFile(made.bytes, "book");
        if (!file) {
          say("cannot hold the book made from '" + book.string() + "'");
          return 1;
        }
        book = *file;
      }
    } catch (const author::PackError& error) {
      for (const auto& message : error.messages()) say(message);
      return 1;
    } catch (const author::InputKindError& error) {
      return inputError("cannot open book", book, error);
    } catch (const author::FileError& error) {
      // A scripted run meets a book file it cannot open as DOS would; what is not a file at
      // all is said below.
      if (opened || !options.script || (options.as && *options.as != author::SourceKind::Book))
        return inputError("cannot open book", book, error);
    }
  } else {
    const auto demo = memoryFile(demoBook(), "DEMO.EXE");
    if (!demo) return usageError("this build carries no demo book; name a BOOK");
    book = *demo;
    dosPath = "C:\\DEMO.EXE";
  }
  if (!options.script) {
    machine::terminal::TerminalOptions terminal;
    terminal.programFile = book;
    terminal.programPath = dosPath;
    terminal.brightBackgrounds = options.brightBackgrounds;
    // The reader left the book (666, of which DOS keeps 154): a success for the shell.
    terminal.successStatus = 154;
    return machine::terminal::runInTerminal(terminal, viewerMain);
  }

  if (options.book) {
    if (const auto reason = notAFile(book)) {
      say("cannot open book '" + book.string() + "': " + *reason);
      return kUsageStatus;
    }
  }
  std::string text;
  std::filesystem::path scriptFile = *options.script;
  try {
    scriptFile = inputPath(*options.script, machine::script::kMaxScriptBytes);
    const auto bytes = author::readInputFile(scriptFile, machine::script::kMaxScriptBytes);
    text.assign(bytes.begin(), bytes.end());
  } catch (const author::FileError& error) {
    return inputError("cannot read script", *options.script, error);
  }
  machine::script::ScriptError error;
  const std::filesystem::path scriptPath(*options.script);
  const auto script =
      machine::script::parseScript(text, *options.script, scriptPath.parent_path(), error);
  if (!script) {
    say(error.text());
    return kUsageStatus;
  }

  machine::script::RecordTarget record;
  record.lostMessage = "screenbook view: cannot write the record to standard output";
  if (options.record) {
    // Refused before the record is opened (and so truncated): a record over the book or the
    // script would destroy what the run needs, and one over the art file, book file or archive
    // a book was made from in memory would destroy the art.
    try {
      std::vector<std::filesystem::path> inputs = {scriptFile};
      if (options.book) inputs.push_back(book);
      if (options.book) inputs.push_back(*options.book);
      inputs.insert(inputs.end(), madeFrom.begin(), madeFrom.end());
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
    record.lostMessage =
        "screenbook view: cannot write record '" + printable(*options.record) + "'";
  }
  machine::script::runScripted(*script, {book, dosPath}, record, viewerMain);
}

}  // namespace cli
