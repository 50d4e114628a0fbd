/*
 * Copies standard input into an anonymous memory file that can be opened by path, and turns a
 * failed write to standard output into a FileError.
 */
#include "cli/standard_streams.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "author/file_io.h"
#include "cli/output.h"

namespace cli {

std::filesystem::path inputPath(const std::string& word, std::uint64_t maxBytes) {
  if (word != "-") return word;
  const int fd = memfd_create("standard input", 0);
  if (fd < 0)
    throw author::FileError(std::string("standard input: cannot hold it: ") + std::strerror(errno));
  std::vector<uint8_t> block(1 << 16);
  std::uint64_t total = 0;
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, block.data(), block.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0)
      throw author::FileError(std::string("standard input: cannot read: ") + std::strerror(errno));
    // A pipe may give less than a full block per read, so only zero bytes mean the end.
    if (got == 0) break;
    total += static_cast<std::uint64_t>(got);
    // Exactly maxBytes passes: with 70000, reads of 65536 and 4464 bytes fit, and one byte more
    // throws.
    if (total > maxBytes)
      throw author::FileError("standard input: is too large (more than " +
                              std::to_string(maxBytes) + " bytes)");
    if (author::writeToDescriptor(
            fd, std::span<const uint8_t>(block.data(), static_cast<std::size_t>(got))) != 0)
      throw author::FileError("standard input: cannot hold it");
  }
  // The descriptor stays open on return, since the path resolves only while it is; opening the
  // path starts at byte 0, so nothing is rewound.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  nameInMessages(path, "standard input");
  return path;
}

void writeToStandardOutput(std::span<const uint8_t> bytes) {
  // Zero means success; any other value is read as an errno code.
  if (const int error = writeStandardOutput(bytes))
    throw author::FileError(std::string("standard output: cannot write: ") + std::strerror(error));
}

}  // namespace cli
