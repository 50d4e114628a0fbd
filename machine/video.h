// The BIOS video service (interrupt 10h) over the VGA's state (machine/vga.h): text of 80
// columns and 25, 43 or 50 rows, the video mode, the cursor and its shape, the blink bit, the
// colours and fonts, and the teletype output DOS and the console write through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/fault_log.h"
#include "machine/interrupts.h"
#include "machine/vga.h"

namespace machine {

// The BIOS video function numbers are textmode/pc.h's.
constexpr uint16_t kDefaultCursorShape = 0x0607;

class Video {
 public:
  struct Start {
    int rows = 25;
    uint8_t mode = 3;
    int cursorColumn0 = 0;
    int cursorRow0 = 0;
    std::vector<uint8_t> screen;  // laid on text memory from offset 0
  };
  Video(const Start& start, Vga& vga, FaultLog& faults);

  // What a service call did beyond its registers.
  enum class Effect : uint8_t { kNone, kScreenCleared };
  // Interrupt 10h.
  Effect service(Registers& registers);

  // The functions that pass a table in memory (ES:BP, ES:DX), which the virtual PC's
  // program hands over as a pointer. AX=1110h: `count` glyphs of `height` bytes from
  // character `first` into block `block`.
  void loadFont(const uint8_t* glyphs, int count, int first, int block, int height);
  // AX=1012h and AX=1017h: `count` DAC registers from `first`, 3 bytes each.
  void writeDac(const uint8_t* rgb, int first, int count);
  void readDac(uint8_t* rgb, int first, int count) const;

  uint8_t* textMemory() { return vga_.textMemory(); }
  const uint8_t* textMemory() const { return vga_.textMemory(); }
  bool contains(const uint8_t* pointer) const { return vga_.contains(pointer); }
  int rows() const { return rows_; }
  uint8_t mode() const { return mode_; }
  int cursorColumn0() const { return cursorColumn_; }
  int cursorRow0() const { return cursorRow_; }
  // Off-screen positions are ignored.
  void setCursor0(int column, int row);
  uint16_t cursorShape() const { return cursorShape_; }
  // Whether attribute bit 7 blinks the cell (true) or brightens its background (false): the
  // VGA's blink bit, set by function 1003h and by every mode set; on at power-on.
  bool blinkEnabled() const { return vga_.blinkEnabled(); }

  // Teletype at the cursor: CR, LF, BS, BEL handled, wrap at the right edge, scroll at the
  // bottom row; written cells take `attribute`, or keep theirs when it is negative.
  void write(const std::string& text, int attribute);
  // Every cell blank in `attribute`, the cursor home.
  void clear(uint8_t attribute);

 private:
  void setMode(uint8_t mode);
  void scrollUp(uint8_t attribute);

  Vga& vga_;
  FaultLog& faults_;
  int rows_ = 25;
  uint8_t mode_ = 3;
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  uint16_t cursorShape_ = kDefaultCursorShape;
};

}  // namespace machine
