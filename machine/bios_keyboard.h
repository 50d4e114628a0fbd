// The BIOS keyboard handler, the one in vector 9 until a program takes it: it turns scan codes
// into entries of the 15-key buffer (scan code high, character low) and acts on Ctrl-C and
// Ctrl-Break.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace machine {

constexpr std::size_t kBiosBufferKeys = 15;

class BiosKeyboard {
 public:
  // `typeahead`: the buffer at start, its first 15 entries.
  explicit BiosKeyboard(const std::vector<uint16_t>& typeahead);

  enum class Action : uint8_t { kNone, kCtrlBreak };
  // One byte from port 60h. Ctrl-Break flushes the buffer and stores 0000h; the caller then
  // raises interrupt 1Bh.
  Action take(uint8_t byte);

  const std::vector<uint16_t>& keys() const { return buffer_; }
  // Removes a Ctrl-C (character 03h) from the front of the buffer; false when none is there.
  bool takeCtrlC();

 private:
  std::vector<uint16_t> buffer_;
  bool ctrlDown_ = false;
  bool shiftDown_ = false;
  bool altDown_ = false;
  bool extendedPrefix_ = false;
};

}  // namespace machine
