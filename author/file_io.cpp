#include "author/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

namespace author {

namespace {

constexpr std::size_t kBlockBytes = 1 << 16;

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

// Writes to something that is not a regular file (a device, a FIFO, standard output):
// in place, since a rename would replace the device node or pipe with a file.
void writeInPlace(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  // O_NONBLOCK so that a FIFO with no reader is refused (ENXIO) instead of waited on.
  const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(path, "cannot write", errno);
  Descriptor descriptor(fd);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
    fail(path, "cannot write", errno);
  if (const int error = writeToDescriptor(fd, bytes)) fail(path, "cannot write", error);
  // Devices and pipes may not support fsync; that is no failure of the write.
  if (::fsync(fd) != 0 && errno != EINVAL && errno != ENOTSUP && errno != EROFS)
    fail(path, "cannot write", errno);
  if (const int error = descriptor.close()) fail(path, "cannot write", error);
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

std::vector<uint8_t> readInputFile(const std::filesystem::path& path, std::uint64_t maxBytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) fail(path, "cannot open", errno);
  Descriptor descriptor(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail(path, "cannot open", errno);
  if (S_ISDIR(status.st_mode)) throw FileError(path.string() + ": is a folder");
  if (!S_ISREG(status.st_mode)) throw FileError(path.string() + ": is not a regular file");
  const std::string tooLarge =
      path.string() + ": is too large (more than " + std::to_string(maxBytes) + " bytes)";
  if (status.st_size > 0 && static_cast<std::uint64_t>(status.st_size) > maxBytes)
    throw FileError(tooLarge);

  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(status.st_size > 0 ? status.st_size : 0) + 1);
  for (;;) {
    if (bytes.size() > maxBytes) throw FileError(tooLarge);
    // Read up to one byte past the limit, so that a file that grew is noticed.
    const std::uint64_t room = maxBytes + 1 - bytes.size();
    const std::size_t want = static_cast<std::size_t>(
        std::min<std::uint64_t>(room, std::max(kBlockBytes, bytes.capacity() - bytes.size())));
    const std::size_t before = bytes.size();
    bytes.resize(before + want);
    const ssize_t got = ::read(fd, bytes.data() + before, want);
    if (got < 0) {
      const int error = errno;
      bytes.resize(before);
      if (error == EINTR) continue;
      fail(path, "cannot read", error);
    }
    bytes.resize(before + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  return readInputFile(path, kMaxArtFileBytes);
}

void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  std::filesystem::path target = path;
  struct stat status {};
  if (::stat(path.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) throw FileError(path.string() + ": is a folder");
    if (!S_ISREG(status.st_mode)) return writeInPlace(path, bytes);
    // A symbolic link is written through: the file it names is replaced, the link kept.
    struct stat link {};
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      std::error_code error;
      target = std::filesystem::canonical(path, error);
      if (error) throw FileError(path.string() + ": cannot write: " + error.message());
    }
  } else if (errno != ENOENT) {
    fail(path, "cannot write", errno);
  }

  std::filesystem::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  std::string name = ".";
  name += target.filename().string();
  name += ".XXXXXX";
  std::string pattern = (folder / name).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) fail(path, "cannot write", errno);
  const std::filesystem::path temporary = pattern;
  Descriptor descriptor(fd);
  auto abandon = [&](int error) {
    ::unlink(temporary.c_str());
    fail(path, "cannot write", error);
  };

  // mkstemp makes the file readable by its owner only; give it the mode an ordinary new
  // file gets, or keep the mode of the file it replaces.
  mode_t mode = 0;
  if (S_ISREG(status.st_mode)) {
    mode = status.st_mode & 07777;
  } else {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = static_cast<mode_t>(0666 & ~mask);
  }
  if (::fchmod(fd, mode) != 0) abandon(errno);
  if (const int error = writeToDescriptor(fd, bytes)) abandon(error);
  if (::fsync(fd) != 0) abandon(errno);
  if (const int error = descriptor.close()) abandon(error);
  if (const int error = syncFolder(folder)) abandon(error);
  if (::rename(temporary.c_str(), target.c_str()) != 0) abandon(errno);
  if (const int error = syncFolder(folder)) fail(path, "cannot write", error);
}

void refuseOutputOverInput(const std::filesystem::path& output,
                           std::span<const std::filesystem::path> inputs) {
  struct stat out {};
  if (::stat(output.c_str(), &out) != 0) return;
  for (const auto& input : inputs) {
    struct stat in {};
    if (::stat(input.c_str(), &in) != 0) continue;
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      throw FileError(output.string() + ": is the input " + input.string() +
                      "; choose another output");
  }
}

void refuseOutputOverInput(const std::filesystem::path& output,
                           std::initializer_list<std::filesystem::path> inputs) {
  refuseOutputOverInput(output,
                        std::span<const std::filesystem::path>(inputs.begin(), inputs.size()));
}

}  // namespace author
