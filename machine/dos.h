// DOS: the program's own file (and no other), memory blocks, standard output captured. Its
// Ctrl-C check and the echo of standard output on the screen are the machine's, which joins
// DOS to the BIOS keyboard and video.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace machine {

// DOS error codes the machine gives.
constexpr uint16_t kDosFileNotFound = 2;
constexpr uint16_t kDosAccessDenied = 5;
constexpr uint16_t kDosInvalidHandle = 6;
constexpr uint16_t kDosReadFault = 30;  // the host could not read the file

struct DosResult {
  uint32_t value = 0;
  uint16_t error = 0;  // DOS error code, 0 for success
};

class Dos {
 public:
  struct Start {
    std::string programPath;            // as DOS reports it
    std::filesystem::path programFile;  // the host file behind that path
    uint32_t failRead = 0;              // the N-th block read of the program file fails...
    uint16_t failReadCode = 0;          // ...with this DOS error code
    int32_t freeMemory = 0;
  };
  explicit Dos(Start start);

  const std::string& programPath() const { return start_.programPath; }
  // The first `count` bytes of the program's own file (fewer for a shorter file, none for one
  // that cannot be read), as the loader of a real PC has them: no DOS call, no block read
  // counted.
  std::vector<uint8_t> programFileHead(std::size_t count) const;
  // Opens the program's own file (the path compared without regard to case).
  DosResult open(const std::string& path);
  DosResult seek(uint16_t handle, uint32_t position);
  // Reads up to `count` bytes at the file's position into `buffer`. `writable` is asked
  // first whether that many bytes may land there; a refusal is DOS's access denied.
  DosResult read(uint16_t handle, uint8_t* buffer, uint16_t count,
                 const std::function<bool(std::size_t)>& writable);
  DosResult position(uint16_t handle) const;

  int32_t freeMemory() const { return freeMemory_; }
  // Blocks are counted in whole paragraphs of 16 bytes; nullptr when too few are free.
  uint8_t* allocate(uint32_t size);
  // False unless `block` is a block of exactly `size` bytes.
  bool release(uint8_t* block, uint32_t size);
  // The memory block that holds `pointer`, or an empty span.
  std::span<const uint8_t> blockHolding(const uint8_t* pointer) const;

  void captureOutput(const std::string& text) { stdout_ += text; }
  const std::string& standardOutput() const { return stdout_; }

 private:
  // The host file stays open and is read when the program reads, as DOS reads the disk: a
  // file changed meanwhile shows its new bytes.
  struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    OpenFile(OpenFile&& other) noexcept : fd(other.fd), position(other.position) { other.fd = -1; }
    OpenFile& operator=(OpenFile&&) = delete;
    OpenFile(const OpenFile&) = delete;
    ~OpenFile();
    int fd = -1;
    uint32_t position = 0;
  };
  OpenFile* file(uint16_t handle);
  const OpenFile* file(uint16_t handle) const;

  Start start_;
  std::vector<OpenFile> files_;
  std::vector<uint8_t> transfer_;  // a read lands here before it is let into the program
  uint32_t blockReads_ = 0;
  int32_t freeMemory_ = 0;
  std::vector<std::vector<uint8_t>> blocks_;
  std::string stdout_;
};

}  // namespace machine
