// The virtual PC: the devices a DOS program meets below its run-time, and the board that
// joins them. Each device owns its state in a file of its own: the clock, text-mode video and
// BIOS video, the keyboard controller, the BIOS keyboard handler, the mouse driver and DOS.
// The machine holds the interrupt vector table, routes the program's calls to the devices,
// costs each call on the clock, and carries what one device does to another (a mode set
// clears the mouse pointer's cell; DOS meets a Ctrl-C in the BIOS keyboard buffer). It knows
// nothing of the program that runs on it.
//
// A front-end (a timed script, a terminal, a browser) drives it: it feeds keyboard bytes and
// mouse events in, is told of every call the program makes, of every wait and of every block
// copy into text memory, and is handed the program's end.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "machine/bios_keyboard.h"
#include "machine/clock.h"
#include "machine/dos.h"
#include "machine/fault_log.h"
#include "machine/interrupts.h"
#include "machine/keyboard_controller.h"
#include "machine/mouse_driver.h"
#include "machine/video.h"

namespace machine {

// Virtual time that one call of the program into the machine costs: every port access,
// software interrupt, DOS service, vector access, copy and fill.
constexpr uint64_t kCallCostMicros = 10;

struct Setup {
  bool mousePresent = true;
  // The mouse pointer is drawn only once the mouse has moved (live front-ends).
  bool pointerAfterMove = false;
  int32_t freeMemory = 400000;
  int rows = 25;
  uint8_t videoMode = 3;
  int cursorColumn = 1;               // 1-based
  int cursorRow = 1;                  // 1-based
  std::vector<uint8_t> screen;        // laid on text memory from offset 0
  std::vector<uint16_t> typeahead;    // BIOS buffer at start: scan code high, char low
  std::string programPath;            // as DOS reports it
  std::filesystem::path programFile;  // the host file behind that path
  uint32_t failRead = 0;              // the N-th block read of the program file fails...
  uint16_t failReadCode = 0;          // ...with this DOS error code
};

class Machine;

class Frontend {
 public:
  virtual ~Frontend() = default;
  // The program entered the machine; the clock has moved on by kCallCostMicros.
  virtual void enteredCall(Machine&) {}
  // The program waits `milliseconds`.
  virtual void delay(Machine& machine, uint32_t milliseconds) = 0;
  // A block copy has landed in text memory.
  virtual void frame(Machine&) {}
  // The mouse driver is asked for the pointer's position and buttons.
  virtual void mouseQuery(Machine&) {}
  // The program has read `count` bytes of a file at `position` (its own book, for a viewer):
  // what a front-end may show about where the reader is, without reading the file itself.
  virtual void fileRead(Machine&, uint32_t /*position*/, const uint8_t* /*bytes*/,
                        std::size_t /*count*/) {}
  // The program has ended with `status` (the low byte is what DOS keeps).
  [[noreturn]] virtual void ended(Machine& machine, int status) = 0;
};

class Machine {
 public:
  Machine(Setup setup, Frontend& frontend);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the run-time talks to; set by the constructor.
  static Machine& current();

  // --- the devices ------------------------------------------------------------------
  const Clock& clock() const { return clock_; }
  const Video& video() const { return video_; }
  // The VGA's state: what every painter shows.
  const Vga& vga() const { return vga_; }
  const KeyboardController& keyboardController() const { return keyboardController_; }
  const BiosKeyboard& biosKeyboard() const { return biosKeyboard_; }
  const MouseDriver& mouseDriver() const { return mouse_; }
  const Dos& dos() const { return dos_; }

  // --- clock -------------------------------------------------------------------------
  uint64_t micros() const { return clock_.micros(); }
  uint64_t millis() const { return clock_.millis(); }
  void setMicros(uint64_t micros) { clock_.set(micros); }
  void advanceMicros(uint64_t micros) { clock_.advance(micros); }

  // --- input, from the front-end ------------------------------------------------------
  // Both are safe to call from a signal handler; the bytes and events wait in small queues
  // until serviceInput takes them.
  bool queueKeyboardByte(uint8_t byte) { return keyboardController_.queue(byte); }
  bool queueMouseEvent(const MouseEvent& event) { return mouse_.queue(event); }
  // Applies queued mouse events and raises one keyboard interrupt per queued byte, in order;
  // does nothing while a keyboard interrupt is being handled.
  void serviceInput();
  bool inCall() const { return callDepth_ > 0; }
  // Calls the program has made into the machine so far.
  uint64_t calls() const { return calls_.load(std::memory_order_relaxed); }
  bool inInterrupt() const { return keyboardController_.inInterrupt(); }
  // True while input is waiting in the queues.
  bool inputPending() const { return keyboardController_.pending() || mouse_.pending(); }

  // --- what the program calls (through the run-time) ----------------------------------
  // Each public operation below enters the machine: it costs kCallCostMicros and lets the
  // front-end deliver what is due.
  void interrupt(uint8_t number, Registers& registers);
  uint8_t inPort(uint16_t port);
  void outPort(uint16_t port, uint8_t value);
  Vector getVector(uint8_t number);
  void setVector(uint8_t number, Vector vector);
  void copy(const uint8_t* source, uint8_t* destination, std::size_t count);
  void fill(uint8_t* destination, std::size_t count, uint8_t value);
  void delay(uint32_t milliseconds);

  // BIOS-level text services the run-time's console uses.
  uint8_t* textMemory() { return video_.textMemory(); }
  const uint8_t* textMemory() const { return video_.textMemory(); }
  int rows() const { return video_.rows(); }
  uint8_t videoMode() const { return video_.mode(); }
  int cursorColumn0() const { return video_.cursorColumn0(); }
  int cursorRow0() const { return video_.cursorRow0(); }
  void setCursor0(int column, int row) { video_.setCursor0(column, row); }
  uint16_t cursorShape() const { return video_.cursorShape(); }
  // Whether attribute bit 7 blinks the cell (true) or brightens its background (false).
  bool blinkEnabled() const { return video_.blinkEnabled(); }
  // The BIOS video functions that pass a table in memory: AX=1110h (load glyphs), AX=1012h
  // (set DAC registers), AX=1017h (read them).
  void videoLoadFont(const uint8_t* glyphs, int count, int first, int block, int height);
  void videoWriteDac(const uint8_t* rgb, int first, int count);
  void videoReadDac(uint8_t* rgb, int first, int count);
  // Teletype at the cursor: CR, LF, BS, BEL handled, wrap at the right edge, scroll at the
  // bottom row; written cells take `attribute`, or keep theirs when it is negative.
  void consoleWrite(const std::string& text, int attribute);
  void clearScreen(uint8_t attribute);

  // DOS.
  const std::string& programPath() const { return dos_.programPath(); }
  // The program file's first bytes, read as a PC's loader reads them: no time, no DOS call.
  std::vector<uint8_t> programFileHead(std::size_t count) const {
    return dos_.programFileHead(count);
  }
  DosResult dosOpen(const std::string& path);
  DosResult dosSeek(uint16_t handle, uint32_t position);
  DosResult dosRead(uint16_t handle, uint8_t* buffer, uint16_t count);
  DosResult dosPosition(uint16_t handle);
  int32_t dosFreeMemory();
  uint8_t* dosAllocate(uint32_t size);
  bool dosRelease(uint8_t* block, uint32_t size);
  // Standard output: captured, and shown on the screen as DOS shows it.
  void dosWriteStdout(const std::string& text);
  [[noreturn]] void dosExit(int status);

  // --- state the front-ends read ------------------------------------------------------
  const std::string& standardOutput() const { return dos_.standardOutput(); }
  const std::vector<std::string>& faults() const { return faults_.entries(); }
  void addFault(const std::string& fault) { faults_.addText(fault); }
  // While held, faults are kept without being put into words: for a front-end that delivers
  // input from a signal handler, around that delivery.
  void holdFaults(bool held) { faults_.hold(held); }
  bool keyboardVectorOriginal() const;
  bool pointerShown() const { return mouse_.pointerShown(); }
  bool mousePresent() const { return mouse_.present(); }
  std::vector<uint16_t> biosKeys() const { return biosKeyboard_.keys(); }

 private:
  friend class CallScope;
  friend void biosKeyboardHandler();

  void enter();
  void leave();

  void runBiosKeyboardHandler();
  void checkCtrlC();
  bool checkRange(const uint8_t* start, std::size_t count, const char* what);

  Frontend& frontend_;
  Clock clock_;
  FaultLog faults_{clock_};
  Vga vga_;
  Video video_;
  KeyboardController keyboardController_{faults_};
  BiosKeyboard biosKeyboard_;
  MouseDriver mouse_;
  Dos dos_;

  std::array<Vector, 256> vectors_{};
  std::atomic<int> callDepth_{0};
  std::atomic<uint64_t> calls_{0};
  std::atomic<bool> servicing_{false};
};

}  // namespace machine
