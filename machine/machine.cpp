/*
 * Routes the program's calls to the devices and delivers waiting input around them. The program's
 * calls open a CallScope, which charges the cost and tells the front-end, and whose end at the
 * outermost level lets serviceInput apply queued mouse events and keyboard bytes. Handlers run
 * from there through the vector table and may call back into the machine; the depth count, the
 * servicing flag and the keyboard controller's interrupt state keep that from delivering input
 * recursively. Copies, fills and table transfers are checked against the memory that holds their
 * pointer before they touch it.
 */
#include "machine/machine.h"

#include <algorithm>

namespace machine {

// One call of the program into the machine: its cost, and the input due once it is over.
// (In namespace machine, not a nameless one: Machine names it as its friend.)
class CallScope {
 public:
  explicit CallScope(Machine& machine) : machine_(machine) { machine_.enter(); }
  // Runs after the return value is computed, so input delivered here cannot change the answer of
  // the call that is ending.
  ~CallScope() { machine_.leave(); }
  // A copy would call leave twice for one enter and drive the depth below zero.
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  Machine& machine_;
};

namespace {

// Handlers are plain procedures without an argument, so they reach the machine through this
// pointer.
Machine* currentMachine = nullptr;

// The set-up counts the cursor from 1 and loses one here: column 1, row 1 goes in as 0, 0.
Video::Start videoStart(const Setup& setup) {
  return {setup.rows, setup.videoMode, setup.cursorColumn - 1, setup.cursorRow - 1, setup.screen};
}

// Moves the two paths out of the set-up, so nothing may read them from it afterwards; dos_ is
// built after the other members that take set-up values.
Dos::Start dosStart(Setup& setup) {
  return {std::move(setup.programPath), std::move(setup.programFile), setup.failRead,
          setup.failReadCode, setup.freeMemory};
}

}  // namespace

// The BIOS's own handler in vector 9.
void biosKeyboardHandler() { Machine::current().runBiosKeyboardHandler(); }

// Members are built in the order the class declares them, so vga_, faults_ and video_ exist before
// the devices that take them by reference. Vectors other than the keyboard's start null, which
// means no handler.
Machine::Machine(Setup setup, Frontend& frontend)
    : frontend_(frontend),
      video_(videoStart(setup), vga_, faults_),
      biosKeyboard_(setup.typeahead),
      mouse_(setup.mousePresent, video_, faults_, setup.pointerAfterMove),
      dos_(dosStart(setup)) {
  vectors_[kKeyboardInterrupt] = &biosKeyboardHandler;
  currentMachine = this;
}

Machine::~Machine() {
  // A machine built later may have taken the pointer over, and then it must stay.
  if (currentMachine == this) currentMachine = nullptr;
}

// Needs a live Machine: the pointer is null before one is built and after the current one is
// destroyed.
Machine& Machine::current() { return *currentMachine; }

void Machine::enter() {
  ++callDepth_;
  calls_.fetch_add(1, std::memory_order_relaxed);
  // The clock moves before the front-end is told, so enteredCall sees a time that includes this
  // call.
  clock_.advance(kCallCostMicros);
  frontend_.enteredCall(*this);
}

void Machine::leave() {
  --callDepth_;
  // Calls nest, as when dosRead reaches consoleWrite through checkCtrlC; only the outermost one
  // delivers, so input does not arrive halfway through a service.
  if (callDepth_ == 0) serviceInput();
}

// --- input ---------------------------------------------------------------------------

void Machine::serviceInput() {
  // A handler's own port access can end in leave at depth 0 and come back here. Without this test
  // the next byte would overwrite the latch before the handler is done.
  if (keyboardController_.inInterrupt()) return;
  // Tests and claims in one atomic step, so a second entry finds the flag set and leaves the
  // queues to the first.
  if (servicing_.exchange(true)) return;
  // Waiting mouse events are applied before any keyboard byte, whatever order the two kinds were
  // queued in.
  for (MouseEvent event; mouse_.nextQueued(event);) mouse_.apply(event);
  for (uint8_t byte = 0; keyboardController_.nextQueued(byte);) {
    // The vector is looked up for each byte, so a handler that replaces it takes effect from the
    // next byte on.
    keyboardController_.raise(byte, vectors_[kKeyboardInterrupt]);
  }
  servicing_.store(false);
}

void Machine::runBiosKeyboardHandler() {
  const uint8_t byte = keyboardController_.data();
  // Answers at the controller directly, not through outPort, so the BIOS's own work costs no call
  // time.
  keyboardController_.endOfInterrupt();
  if (biosKeyboard_.take(byte) == BiosKeyboard::Action::kCtrlBreak) {
    // Runs while the keyboard interrupt is still in progress, so serviceInput delivers nothing
    // until this handler returns.
    if (const Vector handler = vectors_[kCtrlBreakInterrupt]; handler != nullptr) handler();
  }
}

// --- ports, vectors and interrupts -------------------------------------------------------

uint8_t Machine::inPort(uint16_t port) {
  CallScope scope(*this);
  if (port == kKeyboardDataPort) return keyboardController_.data();
  faults_.add("read of unknown port %04Xh", {port});
  return 0xFF;
}

void Machine::outPort(uint16_t port, uint8_t value) {
  CallScope scope(*this);
  if (port == kInterruptCommandPort && value == kEndOfInterrupt) {
    if (!keyboardController_.endOfInterrupt()) {
      faults_.add("end-of-interrupt outside an interrupt");
    }
    return;
  }
  faults_.add("write of %02Xh to unknown port %04Xh", {value, port});
}

Vector Machine::getVector(uint8_t number) {
  CallScope scope(*this);
  // The number is a byte and the table has 256 entries, so no index falls outside it.
  return vectors_[number];
}

void Machine::setVector(uint8_t number, Vector vector) {
  CallScope scope(*this);
  vectors_[number] = vector;
}

bool Machine::keyboardVectorOriginal() const {
  return vectors_[kKeyboardInterrupt] == &biosKeyboardHandler;
}

void Machine::interrupt(uint8_t number, Registers& registers) {
  CallScope scope(*this);
  // Video and mouse calls are answered by their devices without a look at the vector table; only
  // the other numbers go to a handler found there.
  switch (number) {
    case kVideoInterrupt:
      // The pointer's cell is gone with the rest of the screen. If the mouse driver were not told,
      // its next erase would write the old character onto the cleared screen.
      if (video_.service(registers) == Video::Effect::kScreenCleared) mouse_.screenCleared();
      return;
    case kMouseInterrupt:
      // Without a driver the vector points at a bare interrupt return.
      if (!mouse_.present()) return;
      if (registers.ax == kMousePositionFunction) {
        // The answer is the state at this moment: what is due arrives first.
        frontend_.mouseQuery(*this);
        serviceInput();
      }
      mouse_.service(registers);
      return;
    default:
      break;
  }
  if (const Vector handler = vectors_[number]; handler != nullptr) {
    handler();
    return;
  }
  faults_.add("interrupt %02Xh is not provided", {number});
}

// --- memory ----------------------------------------------------------------------------

bool Machine::checkRange(const uint8_t* start, std::size_t count, const char* what) {
  std::span<const uint8_t> memory;
  if (video_.contains(start)) {
    memory = {video_.textMemory(), kTextMemoryBytes};
  } else {
    memory = dos_.blockHolding(start);
  }
  if (memory.empty()) return true;  // the program's own data
  // With `start` 90 bytes into a block of 100 and a count of 20, 90 + 20 = 110 is over 100, and
  // the fault reports 10 bytes past the end.
  const auto offset = static_cast<std::size_t>(start - memory.data());
  if (offset + count <= memory.size()) return true;
  faults_.add("%s of %zu bytes runs %zu bytes past the end of its memory",
              {count, offset + count - memory.size()}, what);
  return false;
}

void Machine::copy(const uint8_t* source, uint8_t* destination, std::size_t count) {
  CallScope scope(*this);
  // Both ranges are checked before a byte moves, so a refused copy leaves the destination as it
  // was.
  if (!checkRange(source, count, "copy source") ||
      !checkRange(destination, count, "copy destination")) {
    return;
  }
  std::copy_n(source, count, destination);
  if (video_.contains(destination)) frontend_.frame(*this);
}

void Machine::fill(uint8_t* destination, std::size_t count, uint8_t value) {
  CallScope scope(*this);
  if (!checkRange(destination, count, "fill")) return;
  std::fill_n(destination, count, value);
}

void Machine::delay(uint32_t milliseconds) {
  CallScope scope(*this);
  frontend_.delay(*this, milliseconds);
}

// --- console ----------------------------------------------------------------------------

void Machine::consoleWrite(const std::string& text, int attribute) {
  CallScope scope(*this);
  video_.write(text, attribute);
}

void Machine::videoLoadFont(const uint8_t* glyphs, int count, int first, int block, int height) {
  CallScope scope(*this);
  // The table holds `height` bytes for each glyph: 256 glyphs of 16 lines need 4096 bytes.
  if (!checkRange(glyphs, static_cast<std::size_t>(count) * static_cast<std::size_t>(height),
                  "font load"))
    return;
  video_.loadFont(glyphs, count, first, block, height);
}

void Machine::videoWriteDac(const uint8_t* rgb, int first, int count) {
  CallScope scope(*this);
  if (!checkRange(rgb, static_cast<std::size_t>(count) * 3, "DAC write")) return;
  video_.writeDac(rgb, first, count);
}

void Machine::videoReadDac(uint8_t* rgb, int first, int count) {
  CallScope scope(*this);
  if (!checkRange(rgb, static_cast<std::size_t>(count) * 3, "DAC read")) return;
  video_.readDac(rgb, first, count);
}

void Machine::clearScreen(uint8_t attribute) {
  CallScope scope(*this);
  video_.clear(attribute);
  mouse_.screenCleared();
}

// --- DOS ---------------------------------------------------------------------------------

// DOS meets a Ctrl-C at the front of the BIOS buffer in any of its services.
void Machine::checkCtrlC() {
  if (!biosKeyboard_.takeCtrlC()) return;
  consoleWrite("^C\r\n", -1);
  if (const Vector handler = vectors_[kCtrlCInterrupt]; handler != nullptr) {
    handler();
  } else {
    // dosExit does not return, so the DOS service that made this check is not carried out.
    dosExit(0);
  }
}

DosResult Machine::dosOpen(const std::string& path) {
  CallScope scope(*this);
  checkCtrlC();
  return dos_.open(path);
}

DosResult Machine::dosSeek(uint16_t handle, uint32_t position) {
  CallScope scope(*this);
  checkCtrlC();
  return dos_.seek(handle, position);
}

DosResult Machine::dosRead(uint16_t handle, uint8_t* buffer, uint16_t count) {
  CallScope scope(*this);
  checkCtrlC();
  // Taken before the read, so the front-end is told where the block begins.
  const uint32_t position = dos_.position(handle).value;
  // The range check is handed to Dos as a callback and tests the delivered count it passes, not
  // the `count` asked for.
  const DosResult result = dos_.read(handle, buffer, count, [&](std::size_t delivered) {
    return checkRange(buffer, delivered, "file read");
  });
  if (result.error == 0 && result.value > 0) {
    frontend_.fileRead(*this, position, buffer, result.value);
  }
  return result;
}

DosResult Machine::dosPosition(uint16_t handle) {
  CallScope scope(*this);
  checkCtrlC();
  return dos_.position(handle);
}

int32_t Machine::dosFreeMemory() {
  CallScope scope(*this);
  checkCtrlC();
  return dos_.freeMemory();
}

uint8_t* Machine::dosAllocate(uint32_t size) {
  CallScope scope(*this);
  checkCtrlC();
  return dos_.allocate(size);
}

bool Machine::dosRelease(uint8_t* block, uint32_t size) {
  CallScope scope(*this);
  checkCtrlC();
  return dos_.release(block, size);
}

void Machine::dosWriteStdout(const std::string& text) {
  CallScope scope(*this);
  dos_.captureOutput(text);
  // Opens a scope of its own, so one write to standard output costs two calls, 20 microseconds.
  consoleWrite(text, -1);
}

void Machine::dosExit(int status) {
  CallScope scope(*this);
  // Keeps the low byte only: 256 becomes 0 and -1 becomes 255.
  frontend_.ended(*this, status & 0xFF);
  // A front-end whose ended came back would run into undefined behaviour here.
  __builtin_unreachable();
}

}  // namespace machine
