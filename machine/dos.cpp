// DOS: the program's own file (and no other), memory, standard output, Ctrl-C and the exit.
#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "machine/call_scope.h"
#include "machine/machine.h"

namespace machine {

namespace {

constexpr uint16_t kFileNotFound = 2;
constexpr uint16_t kAccessDenied = 5;
constexpr uint16_t kInvalidHandle = 6;
constexpr uint16_t kFirstHandle = 5;
constexpr uint8_t kCtrlCVector = 0x23;

bool samePath(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

uint32_t paragraphs(uint32_t size) { return (size + 15) / 16 * 16; }

}  // namespace

void Machine::checkCtrlC() {
  if (biosBuffer_.empty() || (biosBuffer_.front() & 0xFF) != 0x03) return;
  biosBuffer_.erase(biosBuffer_.begin());
  consoleWrite("^C\r\n", -1);
  if (const Vector handler = vectors_[kCtrlCVector]; handler != nullptr) {
    handler();
  } else {
    dosExit(0);
  }
}

Machine::OpenFile* Machine::openFile(uint16_t handle) {
  if (handle < kFirstHandle || handle - kFirstHandle >= static_cast<int>(files_.size())) {
    return nullptr;
  }
  return &files_[handle - kFirstHandle];
}

DosResult Machine::dosOpen(const std::string& path) {
  CallScope scope(*this);
  checkCtrlC();
  if (!samePath(path, setup_.programPath)) return {0, kFileNotFound};
  std::ifstream in(setup_.programFile, std::ios::binary);
  if (!in) {
    std::error_code error;
    return {0, std::filesystem::exists(setup_.programFile, error) ? kAccessDenied : kFileNotFound};
  }
  OpenFile file;
  file.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  files_.push_back(std::move(file));
  return {static_cast<uint32_t>(kFirstHandle + files_.size() - 1), 0};
}

DosResult Machine::dosSeek(uint16_t handle, uint32_t position) {
  CallScope scope(*this);
  checkCtrlC();
  OpenFile* file = openFile(handle);
  if (file == nullptr) return {0, kInvalidHandle};
  file->position = position;
  return {position, 0};
}

DosResult Machine::dosRead(uint16_t handle, uint8_t* buffer, uint16_t count) {
  CallScope scope(*this);
  checkCtrlC();
  OpenFile* found = openFile(handle);
  if (found == nullptr) return {0, kInvalidHandle};
  ++blockReads_;
  if (blockReads_ == setup_.failRead) return {0, setup_.failReadCode};
  OpenFile& file = *found;
  const std::size_t size = file.bytes.size();
  const std::size_t available = file.position >= size ? 0 : size - file.position;
  const std::size_t delivered = std::min<std::size_t>(count, available);
  if (delivered > 0 && !checkRange(buffer, delivered, "file read")) return {0, kAccessDenied};
  std::copy_n(file.bytes.begin() + file.position, delivered, buffer);
  file.position += static_cast<uint32_t>(delivered);
  return {static_cast<uint32_t>(delivered), 0};
}

DosResult Machine::dosPosition(uint16_t handle) {
  CallScope scope(*this);
  checkCtrlC();
  const OpenFile* file = openFile(handle);
  if (file == nullptr) return {0, kInvalidHandle};
  return {file->position, 0};
}

int32_t Machine::dosFreeMemory() {
  CallScope scope(*this);
  checkCtrlC();
  return freeMemory_;
}

uint8_t* Machine::dosAllocate(uint32_t size) {
  CallScope scope(*this);
  checkCtrlC();
  if (freeMemory_ < 0 || paragraphs(size) > static_cast<uint32_t>(freeMemory_)) return nullptr;
  freeMemory_ -= static_cast<int32_t>(paragraphs(size));
  Block block;
  block.bytes.assign(size, 0);
  blocks_.push_back(std::move(block));
  return blocks_.back().bytes.data();
}

bool Machine::dosRelease(uint8_t* block, uint32_t size) {
  CallScope scope(*this);
  checkCtrlC();
  const auto found = std::find_if(blocks_.begin(), blocks_.end(), [&](const Block& b) {
    return b.bytes.data() == block && b.bytes.size() == size;
  });
  if (found == blocks_.end()) return false;
  blocks_.erase(found);
  freeMemory_ += static_cast<int32_t>(paragraphs(size));
  return true;
}

void Machine::dosWriteStdout(const std::string& text) {
  CallScope scope(*this);
  stdout_ += text;
  consoleWrite(text, -1);
}

void Machine::dosExit(int status) {
  CallScope scope(*this);
  frontend_.ended(*this, status & 0xFF);
  __builtin_unreachable();
}

}  // namespace machine
