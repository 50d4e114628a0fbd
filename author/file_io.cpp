#include "author/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace author {

namespace {

// The process's umask, read once: reading it means setting it, and two threads that wrote
// files at once could otherwise each see the other's 0 and leave it so.
mode_t processUmask() {
  static const mode_t mask = [] {
    const mode_t old = ::umask(0);
    ::umask(old);
    return old;
  }();
  return mask;
}

constexpr std::size_t kBlockBytes = 1 << 16;
// The most a thread of a FileSet keeps of the buffer it makes files in, between files.
constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

// A file descriptor closed when it goes out of scope (errors of that close are ignored:
// callers that care call close() themselves).
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Gives the descriptor up: it is not closed.
  void release() { fd_ = -1; }
  // Closes now; returns the errno of a failed close, or 0.
  int close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& what, int error) {
  throw FileError(path.string() + ": " + what + ": " + std::strerror(error));
}

// Flushes a folder's entries to disk; returns 0 or the errno.
int syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  Descriptor descriptor(fd);
  if (::fsync(fd) != 0 && errno != EINVAL) return errno;
  return descriptor.close();
}

}  // namespace

int writeToDescriptor(int fd, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), std::min(bytes.size(), kBlockBytes * 16));
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (written == 0) return ENOSPC;
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return 0;
}

InputFile::InputFile(const std::filesystem::path& path, std::uint64_t maxBytes)
    : path_(path), maxBytes_(maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(path, "cannot open", errno);
  Descriptor descriptor(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail(path, "cannot open", errno);
  if (S_ISDIR(status.st_mode)) throw FileError(path.string() + ": is a folder");
  if (!S_ISREG(status.st_mode)) throw FileError(path.string() + ": is not a regular file");
  if (status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) > maxBytes)
    throw FileError(path.string() + ": is too large (more than " + std::to_string(maxBytes) +
                    " bytes)");
  size_ = static_cast<std::uint64_t>(status.st_size > 0 ? status.st_size : 0);
  changed_ = status.st_ctim;
  fd_ = fd;
  descriptor.release();
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::readAt(std::uint64_t offset, std::span<uint8_t> into) const {
  std::size_t filled = 0;
  while (filled < into.size()) {
    const ssize_t got = ::pread(fd_, into.data() + filled, into.size() - filled,
                                static_cast<off_t>(offset + filled));
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(path_, "cannot read", errno);
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

void InputFile::readExactly(std::uint64_t offset, std::span<uint8_t> into) const {
  if (offset + into.size() > size_ || readAt(offset, into) != into.size())
    throw FileError(path_.string() + ": changed while it was read");
}

void InputFile::checkUnchanged() const {
  struct stat status {};
  if (::fstat(fd_, &status) != 0) fail(path_, "cannot read", errno);
  if (static_cast<std::uint64_t>(status.st_size > 0 ? status.st_size : 0) != size_ ||
      status.st_ctim.tv_sec != changed_.tv_sec || status.st_ctim.tv_nsec != changed_.tv_nsec)
    throw FileError(path_.string() + ": changed while it was read");
}

std::vector<uint8_t> InputFile::readAll() const {
  const std::string tooLarge =
      path_.string() + ": is too large (more than " + std::to_string(maxBytes_) + " bytes)";
  // Read straight into place as many bytes as the file says it has, then on in blocks
  // until the end: files that say nothing of their size (/proc) or grow while read.
  std::vector<uint8_t> bytes(static_cast<std::size_t>(size_));
  bytes.resize(readAt(0, bytes));
  std::vector<uint8_t> block(kBlockBytes);
  for (;;) {
    const std::size_t got = readAt(bytes.size(), block);
    if (got == 0) break;
    if (bytes.size() + got > maxBytes_) throw FileError(tooLarge);
    bytes.insert(bytes.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
  }
  return bytes;
}

std::vector<uint8_t> readInputFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  return InputFile(path, maxBytes).readAll();
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  return readInputFile(path, kMaxArtFileBytes);
}

OutputFile::OutputFile(const std::filesystem::path& path) : path_(path), target_(path) {
  struct stat status {};
  bool exists = ::lstat(path.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) fail(path, "cannot write", errno);
  if (exists && S_ISLNK(status.st_mode)) {
    // A symbolic link is written through: the file it names is replaced, the link kept.
    exists = ::stat(path.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) fail(path, "cannot write", errno);
    std::error_code error;
    if (exists) target_ = std::filesystem::canonical(path, error);
    if (error) throw FileError(path.string() + ": cannot write: " + error.message());
  }
  if (exists) {
    if (S_ISDIR(status.st_mode)) throw FileError(path.string() + ": is a folder");
    if (!S_ISREG(status.st_mode)) {
      // A device, a FIFO, standard output: written in place, since a rename would replace
      // the device node or pipe with a file. O_NONBLOCK so that a FIFO with no reader is
      // refused (ENXIO) instead of waited on; the writes then block as usual.
      fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
      if (fd_ < 0) fail(path, "cannot write", errno);
      const int flags = ::fcntl(fd_, F_GETFL);
      if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        fail(path, "cannot write", error);
      }
      return;
    }
    replaces_ = true;
  }

  folder_ = target_.parent_path();
  if (folder_.empty()) folder_ = ".";
  // ".NAME.XXXXXX", the name cut short where it would not fit the folder's longest name: a
  // temporary name fits wherever the output's own does. The longest name is asked of the
  // folder only when the usual longest (255) is too long for it.
  constexpr std::size_t kAround = 8;  // the leading dot and ".XXXXXX"
  const std::string filename = target_.filename().string();
  auto open = [&](std::size_t room) {
    std::string name = ".";
    name += filename.substr(0, room);
    name += ".XXXXXX";
    std::string pattern = (folder_ / name).string();
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ >= 0) temporary_ = pattern;
  };
  open(255 - kAround);
  if (fd_ < 0 && errno == ENAMETOOLONG) {
    const long longest = ::pathconf(folder_.c_str(), _PC_NAME_MAX);
    if (longest > 0 && longest < 255)
      open(longest > static_cast<long>(kAround) ? static_cast<std::size_t>(longest) - kAround : 1);
    else
      errno = ENAMETOOLONG;
  }
  if (fd_ < 0) fail(path, "cannot write", errno);

  // mkstemp makes the file readable by its owner only; give it the mode an ordinary new
  // file gets, or keep the mode of the file it replaces.
  mode_t mode = 0;
  if (replaces_) {
    mode = status.st_mode & 07777;
  } else {
    mode = static_cast<mode_t>(0666 & ~processUmask());
  }
  if (::fchmod(fd_, mode) != 0) abandon(errno);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  letGo();
}

void OutputFile::abandon(int error) {
  drop();
  fail(path_, "cannot write", error);
}

void OutputFile::drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

void OutputFile::write(std::span<const uint8_t> bytes) {
  if (fd_ < 0) throw FileError(path_.string() + ": cannot write: already finished");
  if (const int error = writeToDescriptor(fd_, bytes)) abandon(error);
}

void OutputFile::finishData() {
  if (fd_ < 0) throw FileError(path_.string() + ": cannot write: already finished");
  // Devices and pipes may not support fsync; that is no failure of the write.
  if (mustFlush() && ::fsync(fd_) != 0 &&
      (!temporary_.empty() || (errno != EINVAL && errno != ENOTSUP && errno != EROFS)))
    abandon(errno);
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) abandon(errno);
}

void OutputFile::startWriteback() {
  if (writebackStarted_ || fd_ < 0 || temporary_.empty() || !mustFlush()) return;
  writebackStarted_ = true;
#ifdef SYNC_FILE_RANGE_WRITE
  // Only a start: finishData's fsync is what makes the bytes safe, so a failure here is none.
  (void)::sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void OutputFile::holdReplaced() {
  // O_PATH: no read permission needed, no FIFO waited on, nothing read. Where it fails the
  // rename frees the file itself, as without the hold.
  if (replaces_ && !temporary_.empty() && held_ < 0)
    held_ = ::open(target_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
}

void OutputFile::letGo() {
  if (held_ >= 0) ::close(held_);
  held_ = -1;
}

void OutputFile::renameIntoPlace() {
  if (temporary_.empty()) return;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) abandon(errno);
  temporary_.clear();
  renamed_ = true;
}

void OutputFile::commit() {
  finishData();
  renameIntoPlace();
  if (renamed_ && replaces_)
    if (const int error = syncFolder(folder_)) fail(path_, "cannot write", error);
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  OutputFile out(path);
  out.write(bytes);
  out.commit();
}

// A few threads that share out the items of one task at a time with the calling thread: the
// threads are started once for a FileSet, not once a step, and are not waited for at its end
// (they share what they use with it and end by themselves once told), so that a command is
// not kept by its threads' ending.
class FileSet::Workers {
 public:
  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    {
      const std::lock_guard lock(shared_->mutex);
      shared_->stopping = true;
    }
    shared_->start.notify_all();
  }

  // work(i) for each i below `count`, once each, on at most kMost threads (the caller one of
  // them); returns when every call has returned. `work` must not throw.
  void run(std::size_t count, const std::function<void(std::size_t)>& work) {
    if (count == 0) return;
    const std::size_t wanted = std::min(count, kMost) - 1;
    Shared& shared = *shared_;
    {
      const std::lock_guard lock(shared.mutex);
      // A thread the system will not start is done without: the others, the caller at least,
      // share out its items.
      try {
        for (; threads_ < wanted; ++threads_)
          std::thread([state = shared_] { state->serve(); }).detach();
      } catch (const std::system_error&) {
      }
      shared.work = &work;
      shared.count = count;
      shared.next = 0;
      shared.busy = threads_;
      ++shared.task;
    }
    shared.start.notify_all();
    shared.take(work, count);
    std::unique_lock lock(shared.mutex);
    shared.done.wait(lock, [&shared] { return shared.busy == 0; });
  }

 private:
  static constexpr std::size_t kMost = 8;

  struct Shared {
    void take(const std::function<void(std::size_t)>& given, std::size_t items) {
      for (std::size_t i = next++; i < items; i = next++) given(i);
    }

    void serve() {
      std::uint64_t seen = 0;
      std::unique_lock lock(mutex);
      for (;;) {
        start.wait(lock, [&] { return stopping || task != seen; });
        if (stopping) return;
        seen = task;
        const auto& given = *work;
        const std::size_t items = count;
        lock.unlock();
        take(given, items);
        lock.lock();
        if (--busy == 0) done.notify_all();
      }
    }

    std::mutex mutex;
    std::condition_variable start, done;
    const std::function<void(std::size_t)>* work = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::size_t busy = 0;    // threads still on the current task
    std::uint64_t task = 0;  // which task the threads are given
    bool stopping = false;
  };

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::size_t threads_ = 0;
};

FileSet::FileSet() = default;
FileSet::~FileSet() = default;

FileSet::Workers& FileSet::workers() {
  if (!workers_) workers_ = std::make_unique<Workers>();
  return *workers_;
}

OutputFile& FileSet::add(const std::filesystem::path& path) {
  files_.push_back(std::make_unique<OutputFile>(path));
  return *files_.back();
}

namespace {

// The failure of the first file in order that failed, if any.
void throwFirst(const std::vector<std::exception_ptr>& failures) {
  for (const auto& failure : failures)
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

std::size_t FileSet::write(std::span<const FileToMake> files, bool leaveSame) {
  std::vector<std::unique_ptr<OutputFile>> made(files.size());
  std::vector<std::exception_ptr> failures(files.size());
  std::atomic<std::size_t> same{0};
  workers().run(files.size(), [&](std::size_t i) {
    // Each thread makes its files' bytes in a vector of its own, kept for its next file
    // unless it grew large (a tall page).
    thread_local std::vector<uint8_t> bytes;
    try {
      bytes.clear();
      files[i].bytes(bytes);
      if (leaveSame && holdsBytes(files[i].path, bytes)) {
        ++same;
      } else {
        auto file = std::make_unique<OutputFile>(files[i].path);
        file->write(bytes);
        file->startWriteback();
        file->holdReplaced();
        made[i] = std::move(file);
      }
    } catch (...) {
      failures[i] = std::current_exception();
    }
    if (bytes.capacity() > kKeptBytes) std::vector<uint8_t>().swap(bytes);
  });
  throwFirst(failures);
  for (auto& file : made)
    if (file) files_.push_back(std::move(file));
  return same;
}

void FileSet::commit() {
  // A path given twice is written by the later file alone (the outcome of renaming both in
  // turn); the earlier one's temporary is dropped.
  std::vector<OutputFile*> files;
  for (std::size_t i = 0; i < files_.size(); ++i) {
    OutputFile& file = *files_[i];
    const bool later =
        std::any_of(files_.begin() + static_cast<std::ptrdiff_t>(i) + 1, files_.end(),
                    [&file](const auto& other) {
                      return !file.temporary_.empty() && other->target_ == file.target_;
                    });
    if (later)
      file.drop();
    else
      files.push_back(&file);
  }
  // Every file that must be flushed is on disk first (the disk writes of all started, then
  // each waited for), then the renames; until the renames nothing has changed under any of
  // the paths. Then each folder of a replaced file once.
  std::vector<OutputFile*> flushed;
  for (OutputFile* file : files) {
    if (file->mustFlush()) {
      file->startWriteback();
      flushed.push_back(file);
    } else {
      file->finishData();
    }
  }
  // The flushes on a few threads at once: flushes that wait together are served together.
  {
    std::vector<std::exception_ptr> failures(flushed.size());
    workers().run(flushed.size(), [&](std::size_t i) {
      try {
        flushed[i]->finishData();
      } catch (...) {
        failures[i] = std::current_exception();
      }
    });
    throwFirst(failures);
  }
  std::vector<std::filesystem::path> folders;
  for (OutputFile* file : files) {
    if (file->temporary_.empty() || !file->replaces_) continue;
    if (std::find(folders.begin(), folders.end(), file->folder_) == folders.end())
      folders.push_back(file->folder_);
  }
  // The renames one after another: with the replaced files held, a rename only changes the
  // folder, which the renames of one folder would take in turn anyway.
  for (OutputFile* file : files) {
    file->holdReplaced();
    file->renameIntoPlace();
  }
  for (const auto& folder : folders)
    if (const int error = syncFolder(folder)) fail(folder, "cannot write", error);
  // Now that the new files are in place on disk, the replaced ones are freed, a few at once.
  std::vector<OutputFile*> held;
  for (OutputFile* file : files)
    if (file->held_ >= 0) held.push_back(file);
  workers().run(held.size(), [&held](std::size_t i) { held[i]->letGo(); });
}

bool holdsBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
      static_cast<std::uint64_t>(status.st_size) != bytes.size())
    return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Descriptor descriptor(fd);
  // A block at a time, the first a small one, so that a file that differs early (most files
  // that differ at all) is not read whole.
  std::vector<uint8_t> block(std::min<std::size_t>(bytes.size() + 1, kBlockBytes));
  std::size_t at = 0;
  for (;;) {
    const std::size_t want = at == 0 ? std::min<std::size_t>(block.size(), 4096) : block.size();
    const ssize_t got = ::read(fd, block.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return at == bytes.size();
    const auto n = static_cast<std::size_t>(got);
    if (at + n > bytes.size() ||
        !std::equal(block.begin(), block.begin() + got, bytes.begin() + static_cast<long>(at)))
      return false;
    at += n;
  }
}

void writeFilesAtomically(std::span<const FileToWrite> files) {
  FileSet set;
  for (const FileToWrite& file : files) set.add(file.path).write(file.bytes);
  set.commit();
}

void refuseOutputsOverInputs(std::span<const std::filesystem::path> outputs,
                             std::span<const std::filesystem::path> inputs) {
  // Each file looked at once: the inputs' identities (the first input of each kept, to be
  // named), then each output's.
  std::map<std::pair<dev_t, ino_t>, const std::filesystem::path*> inputIds;
  for (const auto& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) == 0) inputIds.try_emplace({in.st_dev, in.st_ino}, &input);
  }
  if (inputIds.empty()) return;
  for (const auto& output : outputs) {
    struct stat out {};
    if (::stat(output.c_str(), &out) != 0) continue;
    const auto same = inputIds.find({out.st_dev, out.st_ino});
    if (same != inputIds.end())
      throw FileError(output.string() + ": is the input " + same->second->string() +
                      "; choose another output");
  }
}

void refuseOutputOverInput(const std::filesystem::path& output,
                           std::span<const std::filesystem::path> inputs) {
  refuseOutputsOverInputs(std::span<const std::filesystem::path>(&output, 1), inputs);
}

void refuseOutputOverInput(const std::filesystem::path& output,
                           std::initializer_list<std::filesystem::path> inputs) {
  refuseOutputOverInput(output,
                        std::span<const std::filesystem::path>(inputs.begin(), inputs.size()));
}

}  // namespace author
