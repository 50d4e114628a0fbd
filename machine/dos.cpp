/*
 * Answers the program's file and memory calls from one host file and a budget of free bytes. A
 * handle from open stands for an entry with its own position, which seek sets and read moves on;
 * failures come back as a DOS error code beside the value. Memory blocks are host buffers, charged
 * to the budget by allocate and credited again by release.
 */
#include "machine/dos.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace machine {

namespace {

// DOS gives handles 0 to 4 to the standard devices, so the first file opened is 5.
constexpr uint16_t kFirstHandle = 5;

bool samePath(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

// Rounds up to whole paragraphs: 17 bytes count as 32, 80000 stay 80000.
uint32_t paragraphs(uint32_t size) { return (size + 15) / 16 * 16; }

}  // namespace

Dos::OpenFile::~OpenFile() {
  if (fd >= 0) close(fd);
}

Dos::Dos(Start start) : start_(std::move(start)), freeMemory_(start_.freeMemory) {}

// The pointer holds only until the next open, which may move the entries of files_.
Dos::OpenFile* Dos::file(uint16_t handle) {
  if (handle < kFirstHandle || handle - kFirstHandle >= static_cast<int>(files_.size())) {
    return nullptr;
  }
  return &files_[handle - kFirstHandle];
}

const Dos::OpenFile* Dos::file(uint16_t handle) const {
  return const_cast<Dos*>(this)->file(handle);
}

DosResult Dos::open(const std::string& path) {
  if (!samePath(path, start_.programPath)) return {0, kDosFileNotFound};
  // Without blocking, so that a pipe with no writer cannot hold the machine; only a regular
  // file is a file to DOS.
  const int fd = ::open(start_.programFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {0, errno == ENOENT || errno == ENOTDIR ? kDosFileNotFound : kDosAccessDenied};
  // Takes over the descriptor before the checks, so the early return below closes it.
  OpenFile opened(fd);
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) return {0, kDosAccessDenied};
  files_.push_back(std::move(opened));
  return {static_cast<uint32_t>(kFirstHandle + files_.size() - 1), 0};
}

std::vector<uint8_t> Dos::programFileHead(std::size_t count) const {
  const int fd = ::open(start_.programFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {};
  std::vector<uint8_t> head(count);
  struct stat status {};
  ssize_t got = -1;
  if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) got = ::pread(fd, head.data(), count, 0);
  ::close(fd);
  // `got` is still -1 when the file is not a regular one, which leaves the result empty just as a
  // failed read does.
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

DosResult Dos::seek(uint16_t handle, uint32_t position) {
  OpenFile* found = file(handle);
  if (found == nullptr) return {0, kDosInvalidHandle};
  // A position past the end is accepted; the next read there delivers 0 bytes without an error.
  found->position = position;
  return {position, 0};
}

DosResult Dos::read(uint16_t handle, uint8_t* buffer, uint16_t count,
                    const std::function<bool(std::size_t)>& writable) {
  OpenFile* found = file(handle);
  if (found == nullptr) return {0, kDosInvalidHandle};
  // Counts from 1 over all handles, before the test: with failRead 3 the third read fails, and its
  // position does not move.
  ++blockReads_;
  if (blockReads_ == start_.failRead) return {0, start_.failReadCode};
  transfer_.resize(count);
  std::size_t delivered = 0;
  // The host may deliver less than asked, so it is asked again until the count is met or the file
  // ends. A short result therefore means the end of the file.
  while (delivered < count) {
    const ssize_t got = pread(found->fd, transfer_.data() + delivered, count - delivered,
                              static_cast<off_t>(found->position) + static_cast<off_t>(delivered));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return {0, kDosReadFault};
    if (got == 0) break;
    delivered += static_cast<std::size_t>(got);
  }
  // Asks about the bytes actually read, not those requested: with 40 bytes left in the file, a
  // read of 100 needs room for 40. A refusal leaves buffer and position unchanged.
  if (delivered > 0 && !writable(delivered)) return {0, kDosAccessDenied};
  std::copy_n(transfer_.begin(), delivered, buffer);
  found->position += static_cast<uint32_t>(delivered);
  return {static_cast<uint32_t>(delivered), 0};
}

DosResult Dos::position(uint16_t handle) const {
  const OpenFile* found = file(handle);
  if (found == nullptr) return {0, kDosInvalidHandle};
  return {found->position, 0};
}

uint8_t* Dos::allocate(uint32_t size) {
  // The sign is tested first, since a negative budget would turn into a huge unsigned number and
  // let the request pass.
  if (freeMemory_ < 0 || paragraphs(size) > static_cast<uint32_t>(freeMemory_)) return nullptr;
  freeMemory_ -= static_cast<int32_t>(paragraphs(size));
  // Growing blocks_ moves the inner vectors but not their bytes, so pointers given out earlier
  // stay valid.
  blocks_.emplace_back(size, 0);
  return blocks_.back().data();
}

bool Dos::release(uint8_t* block, uint32_t size) {
  const auto found = std::find_if(blocks_.begin(), blocks_.end(), [&](const auto& b) {
    return b.data() == block && b.size() == size;
  });
  if (found == blocks_.end()) return false;
  blocks_.erase(found);
  // Credits the same rounded size that allocate charged, which the exact match of `size` ensures.
  freeMemory_ += static_cast<int32_t>(paragraphs(size));
  return true;
}

std::span<const uint8_t> Dos::blockHolding(const uint8_t* pointer) const {
  for (const auto& block : blocks_) {
    if (pointer >= block.data() && pointer < block.data() + block.size()) return block;
  }
  return {};
}

}  // namespace machine
