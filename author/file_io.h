// Whole-file reads and writes for the screenbook command.
//
// Every file the command reads from the user goes through readInputFile with a limit that
// fits what the file is meant to be, and every file it writes goes through
// writeFileAtomically, after refuseOutputOverInput has checked that no input is overwritten.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "textmode/book_layout.h"

namespace author {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The largest art file (ANSI, XBin, binary screen, plain text) the command reads: 64 MiB.
// The tallest page a book can hold is 65536 rows of 160 bytes (10 MiB); even at the
// most long-winded encoding of ANSI art (a colour change before every character, about
// six bytes per cell) such a page stays well under this, so no real piece is refused,
// while an endless or mistaken input (a disk image, /dev/zero) is stopped early.
inline constexpr std::uint64_t kMaxArtFileBytes = std::uint64_t{64} << 20;

// The largest book: the program region and page table (the rows start at offset 12228),
// then at most 65536 rows of 160 bytes.
inline constexpr std::uint64_t kMaxBookBytes = kRowDataOffset + std::uint64_t{65536} * kRowBytes;

// A regular file opened for reading by the rules below, read at offsets without being held
// whole. Opens without blocking (a FIFO with no writer or a terminal device is refused at
// once, not waited on), refuses what is not a regular file ("PATH: is a folder", "PATH: is
// not a regular file") and a file larger than `maxBytes` where its size is known. Throws
// FileError ("PATH: reason").
class InputFile {
 public:
  InputFile(const std::filesystem::path& path, std::uint64_t maxBytes);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // The size the file had when it was opened (0 for files that say nothing of their size).
  std::uint64_t size() const { return size_; }
  // Fills `into` from byte `offset` on; returns the bytes read, fewer only at the file's end.
  std::size_t readAt(std::uint64_t offset, std::span<uint8_t> into) const;
  // Exactly `into.size()` bytes from `offset`, which the size the file had when opened says
  // it holds: "PATH: changed while it was read" when they are not all there any more.
  void readExactly(std::uint64_t offset, std::span<uint8_t> into) const;
  // Throws "PATH: changed while it was read" when the file's size or time of change is not
  // what it was when it was opened: for readers that read it a piece at a time.
  void checkUnchanged() const;
  // The whole file, on to its end whatever its size said, stopping with an error as soon as
  // more than `maxBytes` arrive (files that grow while read, files whose size is not known).
  std::vector<uint8_t> readAll() const;

 private:
  std::filesystem::path path_;
  std::uint64_t maxBytes_ = 0, size_ = 0;
  int fd_ = -1;
  struct timespec changed_ {};
};

// The bytes of the regular file at `path`, at most `maxBytes` of them: InputFile's readAll.
std::vector<uint8_t> readInputFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// readInputFile with the art-file limit, for callers that read art or books.
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// Writes `bytes` to `path` so that a regular file at `path` is either untouched or
// complete: the bytes go to a new temporary file created exclusively (mkstemp: no
// guessable name, no symbolic link followed) in the same folder, which is renamed over
// `path` once written. A file that replaces another is flushed to disk (fsync) before the
// rename and its folder after it, so that a crash leaves the old file or the new one whole
// and the call returns with the new one on disk; a new file, which replaces nothing a crash
// could lose, is left to the system's own writeback, as cp and tar leave theirs. (The
// temporary's own name is never flushed: a crash before the rename leaves `path` as it was,
// at most with the temporary beside it.) A symbolic link at `path` is written through: its
// target is replaced. A path naming something that is not a regular file (a terminal,
// /dev/null, a FIFO, standard output as /dev/stdout) is written in place and flushed, never
// replaced by a rename; a folder is refused ("PATH: is a folder"). Throws FileError; on
// failure no temporary file is left behind.
void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

struct FileToWrite {
  std::filesystem::path path;
  std::span<const uint8_t> bytes;
};

// A file whose bytes are made when it is written (FileSet::write): `bytes` puts them into the
// vector it is given, which it may find holding an earlier file's bytes. It may throw.
struct FileToMake {
  std::filesystem::path path;
  std::function<void(std::vector<uint8_t>& bytes)> bytes;
};

// writeFileAtomically a piece at a time, for outputs too large to hold whole: the constructor
// opens the temporary file (or the device in place), write() adds bytes, commit() renames it
// over the path (flushed first where it replaces a file). An OutputFile destroyed without
// commit() leaves the path as it was and no temporary file behind. Every call throws
// FileError ("PATH: cannot write: reason"), after which the object is finished.
class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  void write(std::span<const uint8_t> bytes);
  void commit();

 private:
  friend class FileSet;
  // commit()'s steps: the bytes done (and on disk where they must be), the rename (the
  // folder is flushed after it where the file replaced another).
  bool mustFlush() const { return temporary_.empty() || replaces_; }
  void startWriteback();
  void finishData();
  // Holds the file the rename replaces open, so that the rename only unlinks it and the
  // file system frees it when it is let go (letGo(), or the destructor).
  void holdReplaced();
  void letGo();
  void renameIntoPlace();
  [[noreturn]] void abandon(int error);
  void drop();  // closes and removes the temporary: the path stays as it was
  std::filesystem::path path_, target_, folder_, temporary_;  // temporary_ empty: in place
  int fd_ = -1;
  int held_ = -1;          // the replaced file, held (O_PATH) across the rename
  bool replaces_ = false;  // a regular file is at the path: the rename replaces it
  bool renamed_ = false;
  bool writebackStarted_ = false;
};

// Several files written as writeFileAtomically writes one, and put in place together:
// add() opens each file's temporary, whose bytes go to the OutputFile it returns, and write()
// makes and writes many files so on a few threads at once; commit() renames them all, after
// every file that must be flushed is flushed, so that a failure before the renames leaves
// every path as it was, and flushes each folder once after the renames, not once a file.
// The disk writes of each file to flush are started as soon as it is written and the flushes
// run on a few threads at once. The files the renames replace are held open across the
// renames and the folders' flush and let go after it, so that freeing them (a discard on a
// disk mounted with it) is no part of the renames. A path added twice gets the later file's
// bytes. A FileSet destroyed without commit() changes nothing and leaves no temporary file.
// Throws FileError.
class FileSet {
 public:
  FileSet();
  ~FileSet();
  FileSet(const FileSet&) = delete;
  FileSet& operator=(const FileSet&) = delete;
  OutputFile& add(const std::filesystem::path& path);
  // add(path).write(bytes) for each of `files`, in their order, the bytes made and written on
  // a few threads at once; where `leaveSame`, a file whose path already holds exactly its
  // bytes is left out (holdsBytes). Returns how many were left out. When any fails, the first
  // failure in the order of `files` is thrown once all have ended, and none of them is added.
  std::size_t write(std::span<const FileToMake> files, bool leaveSame);
  void commit();

 private:
  class Workers;
  Workers& workers();
  std::vector<std::unique_ptr<OutputFile>> files_;
  std::unique_ptr<Workers> workers_;
};

// A FileSet of `files`, each written whole, committed.
void writeFilesAtomically(std::span<const FileToWrite> files);

// Writes all of `bytes` to the open file descriptor `fd`, retrying after interruptions and
// short writes. Returns 0, or the errno of the write that failed.
int writeToDescriptor(int fd, std::span<const uint8_t> bytes);

// Throws FileError ("OUTPUT: is the input INPUT; choose another output") when `output`
// already exists and is the same file as one of `inputs`: the same device and inode, so
// that symbolic and hard links, "./x" and "x" are all caught. Call it before anything is
// written. Inputs that do not exist are ignored.
// True when `path` is a regular file holding exactly `bytes` (a writer may leave it alone).
bool holdsBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);

void refuseOutputOverInput(const std::filesystem::path& output,
                           std::span<const std::filesystem::path> inputs);
void refuseOutputOverInput(const std::filesystem::path& output,
                           std::initializer_list<std::filesystem::path> inputs);
// refuseOutputOverInput for each of `outputs` in turn, each input and output looked at once.
void refuseOutputsOverInputs(std::span<const std::filesystem::path> outputs,
                             std::span<const std::filesystem::path> inputs);

}  // namespace author
