// The virtual PC: text-mode video and BIOS video, the keyboard controller and the BIOS
// keyboard handler, the interrupt vector table, a mouse driver, DOS (files, memory, console,
// standard output, Ctrl-C) and a clock. It knows nothing of the program that runs on it.
//
// A front-end (a timed script, a terminal) drives it: it feeds keyboard bytes and mouse
// events in, is told of every call the program makes, of every wait and of every block copy
// into text memory, and is handed the program's end.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace machine {

constexpr int kColumns = 80;
constexpr int kMaxRows = 50;
constexpr std::size_t kRowBytes = kColumns * 2;
constexpr std::size_t kTextMemoryBytes = kMaxRows * kRowBytes;

// Virtual time that one call of the program into the machine costs: every port access,
// software interrupt, DOS service, vector access, copy and fill.
constexpr uint64_t kCallCostMicros = 10;

constexpr std::size_t kBiosBufferKeys = 15;

// BIOS-side interrupt handler: a plain procedure.
using Vector = void (*)();

struct Registers {
  uint16_t ax = 0;
  uint16_t bx = 0;
  uint16_t cx = 0;
  uint16_t dx = 0;
  uint16_t bp = 0;
  uint16_t si = 0;
  uint16_t di = 0;
  uint16_t ds = 0;
  uint16_t es = 0;
  uint16_t flags = 0;
};

struct Setup {
  bool mousePresent = true;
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
  // The program has ended with `status` (the low byte is what DOS keeps).
  [[noreturn]] virtual void ended(Machine& machine, int status) = 0;
};

struct DosResult {
  uint32_t value = 0;
  uint16_t error = 0;  // DOS error code, 0 for success
};

struct MouseEvent {
  enum class Kind : uint8_t { kMove, kLeft, kRight };
  Kind kind = Kind::kMove;
  uint16_t column = 0;  // 0-based cell, for kMove
  uint16_t row = 0;
  bool down = false;  // for kLeft and kRight
};

class Machine {
 public:
  Machine(Setup setup, Frontend& frontend);
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the run-time talks to; set by the constructor.
  static Machine& current();

  // --- clock -------------------------------------------------------------------------
  uint64_t micros() const { return micros_.load(std::memory_order_relaxed); }
  uint64_t millis() const { return micros() / 1000; }
  void setMicros(uint64_t micros) { micros_.store(micros, std::memory_order_relaxed); }
  void advanceMicros(uint64_t micros) { setMicros(this->micros() + micros); }

  // --- input, from the front-end ------------------------------------------------------
  // Both are safe to call from a signal handler; the bytes and events wait in small queues
  // until serviceInput takes them.
  bool queueKeyboardByte(uint8_t byte);
  bool queueMouseEvent(const MouseEvent& event);
  // Applies queued mouse events and raises one keyboard interrupt per queued byte, in order;
  // does nothing while a keyboard interrupt is being handled.
  void serviceInput();
  bool inCall() const { return callDepth_ > 0; }
  // Calls the program has made into the machine so far.
  uint64_t calls() const { return calls_.load(std::memory_order_relaxed); }
  bool inInterrupt() const { return inInterrupt_; }
  // True while input is waiting in the queues.
  bool inputPending() const;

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
  uint8_t* textMemory() { return text_.data(); }
  const uint8_t* textMemory() const { return text_.data(); }
  int rows() const { return rows_; }
  uint8_t videoMode() const { return videoMode_; }
  int cursorColumn0() const { return cursorColumn_; }
  int cursorRow0() const { return cursorRow_; }
  void setCursor0(int column, int row);
  uint16_t cursorShape() const { return cursorShape_; }
  // Whether attribute bit 7 blinks the cell (true) or brightens its background (false): the
  // VGA's blink bit, set by BIOS video function 1003h and by every mode set; on at power-on.
  bool blinkEnabled() const { return blinkEnabled_; }
  // Teletype at the cursor: CR, LF, BS, BEL handled, wrap at the right edge, scroll at the
  // bottom row; written cells take `attribute`, or keep theirs when it is negative.
  void consoleWrite(const std::string& text, int attribute);
  void clearScreen(uint8_t attribute);

  // DOS.
  const std::string& programPath() const { return setup_.programPath; }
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
  const std::string& standardOutput() const { return stdout_; }
  const std::vector<std::string>& faults() const { return faults_; }
  void addFault(const std::string& fault);
  bool keyboardVectorOriginal() const;
  bool pointerShown() const { return mouseVisibility_ == 0 && setup_.mousePresent; }
  bool mousePresent() const { return setup_.mousePresent; }
  std::vector<uint16_t> biosKeys() const;

 private:
  friend class CallScope;
  friend void biosKeyboardHandler();

  void enter();
  void leave();

  void biosVideo(Registers& registers);
  void setVideoMode(uint8_t mode);
  void mouseDriver(Registers& registers);
  void biosKeyboard();
  void checkCtrlC();
  void scrollUp(uint8_t attribute);
  void drawPointer();
  void erasePointer();
  bool inTextMemory(const uint8_t* pointer) const;
  bool checkRange(const uint8_t* start, std::size_t count, const char* what);
  void raiseKeyboardInterrupt(uint8_t byte);
  struct OpenFile;
  OpenFile* openFile(uint16_t handle);

  Setup setup_;
  Frontend& frontend_;
  std::atomic<uint64_t> micros_{0};

  std::array<uint8_t, kTextMemoryBytes> text_{};
  int rows_ = 25;
  uint8_t videoMode_ = 3;
  int cursorColumn_ = 0;
  int cursorRow_ = 0;
  uint16_t cursorShape_ = 0x0607;
  bool blinkEnabled_ = true;

  std::array<Vector, 256> vectors_{};
  std::atomic<int> callDepth_{0};
  std::atomic<uint64_t> calls_{0};
  std::atomic<bool> servicing_{false};
  std::atomic<bool> inInterrupt_{false};
  bool endOfInterrupt_ = false;
  uint8_t port60_ = 0;

  // Single-producer queues, safe against a signal handler on the same thread.
  static constexpr std::size_t kQueueSize = 256;
  std::array<uint8_t, kQueueSize> keyQueue_{};
  std::atomic<std::size_t> keyHead_{0};
  std::atomic<std::size_t> keyTail_{0};
  std::array<MouseEvent, kQueueSize> mouseQueue_{};
  std::atomic<std::size_t> mouseHead_{0};
  std::atomic<std::size_t> mouseTail_{0};

  // BIOS keyboard state.
  std::vector<uint16_t> biosBuffer_;
  bool ctrlDown_ = false;
  bool shiftDown_ = false;
  bool altDown_ = false;
  bool extendedPrefix_ = false;

  // Mouse driver state: position in driver units (8 per cell), visibility counter (shown at
  // 0), buttons, and the cell the pointer has drawn over.
  int mouseX_ = 320;
  int mouseY_ = 96;
  int mouseVisibility_ = -1;
  bool leftDown_ = false;
  bool rightDown_ = false;
  bool pointerDrawn_ = false;
  std::size_t pointerOffset_ = 0;
  uint16_t pointerSaved_ = 0;

  // DOS state.
  struct OpenFile {
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
  };
  std::vector<OpenFile> files_;
  uint32_t blockReads_ = 0;
  int32_t freeMemory_ = 0;
  struct Block {
    std::vector<uint8_t> bytes;
  };
  std::vector<Block> blocks_;
  std::string stdout_;
  std::vector<std::string> faults_;
};

}  // namespace machine
