#include "machine/machine.h"

#include <algorithm>
#include <cstdio>

#include "machine/call_scope.h"

namespace machine {

namespace {

Machine* currentMachine = nullptr;

constexpr uint16_t kKeyboardDataPort = 0x60;
constexpr uint16_t kInterruptCommandPort = 0x20;
constexpr uint8_t kEndOfInterrupt = 0x20;
constexpr uint8_t kKeyboardVector = 9;
constexpr uint16_t kBlank = 0x0720;

}  // namespace

void biosKeyboardHandler();

Machine::Machine(Setup setup, Frontend& frontend) : setup_(std::move(setup)), frontend_(frontend) {
  rows_ = setup_.rows;
  videoMode_ = setup_.videoMode;
  cursorColumn_ = std::clamp(setup_.cursorColumn - 1, 0, kColumns - 1);
  cursorRow_ = std::clamp(setup_.cursorRow - 1, 0, rows_ - 1);
  for (std::size_t i = 0; i < text_.size(); i += 2) {
    text_[i] = kBlank & 0xFF;
    text_[i + 1] = kBlank >> 8;
  }
  std::copy_n(setup_.screen.begin(), std::min(setup_.screen.size(), text_.size()), text_.begin());
  biosBuffer_.assign(setup_.typeahead.begin(), setup_.typeahead.end());
  if (biosBuffer_.size() > kBiosBufferKeys) biosBuffer_.resize(kBiosBufferKeys);
  vectors_[kKeyboardVector] = &biosKeyboardHandler;
  freeMemory_ = setup_.freeMemory;
  currentMachine = this;
}

Machine::~Machine() {
  if (currentMachine == this) currentMachine = nullptr;
}

Machine& Machine::current() { return *currentMachine; }

void Machine::enter() {
  ++callDepth_;
  calls_.fetch_add(1, std::memory_order_relaxed);
  advanceMicros(kCallCostMicros);
  frontend_.enteredCall(*this);
}

void Machine::leave() {
  --callDepth_;
  if (callDepth_ == 0) serviceInput();
}

void Machine::addFault(const std::string& fault) {
  faults_.push_back("at " + std::to_string(millis()) + " ms: " + fault);
}

// --- input ---------------------------------------------------------------------------

bool Machine::queueKeyboardByte(uint8_t byte) {
  const std::size_t tail = keyTail_.load(std::memory_order_relaxed);
  const std::size_t next = (tail + 1) % kQueueSize;
  if (next == keyHead_.load(std::memory_order_acquire)) return false;
  keyQueue_[tail] = byte;
  keyTail_.store(next, std::memory_order_release);
  return true;
}

bool Machine::queueMouseEvent(const MouseEvent& event) {
  const std::size_t tail = mouseTail_.load(std::memory_order_relaxed);
  const std::size_t next = (tail + 1) % kQueueSize;
  if (next == mouseHead_.load(std::memory_order_acquire)) return false;
  mouseQueue_[tail] = event;
  mouseTail_.store(next, std::memory_order_release);
  return true;
}

bool Machine::inputPending() const {
  return keyHead_.load(std::memory_order_acquire) != keyTail_.load(std::memory_order_acquire) ||
         mouseHead_.load(std::memory_order_acquire) != mouseTail_.load(std::memory_order_acquire);
}

void Machine::serviceInput() {
  if (inInterrupt_) return;
  if (servicing_.exchange(true)) return;
  for (;;) {
    const std::size_t head = mouseHead_.load(std::memory_order_relaxed);
    if (head == mouseTail_.load(std::memory_order_acquire)) break;
    const MouseEvent event = mouseQueue_[head];
    mouseHead_.store((head + 1) % kQueueSize, std::memory_order_release);
    switch (event.kind) {
      case MouseEvent::Kind::kMove:
        if (pointerDrawn_) erasePointer();
        mouseX_ = std::clamp<int>(event.column, 0, kColumns - 1) * 8;
        mouseY_ = std::clamp<int>(event.row, 0, rows_ - 1) * 8;
        if (pointerShown()) drawPointer();
        break;
      case MouseEvent::Kind::kLeft:
        leftDown_ = event.down;
        break;
      case MouseEvent::Kind::kRight:
        rightDown_ = event.down;
        break;
    }
  }
  for (;;) {
    const std::size_t head = keyHead_.load(std::memory_order_relaxed);
    if (head == keyTail_.load(std::memory_order_acquire)) break;
    const uint8_t byte = keyQueue_[head];
    keyHead_.store((head + 1) % kQueueSize, std::memory_order_release);
    raiseKeyboardInterrupt(byte);
  }
  servicing_.store(false);
}

void Machine::raiseKeyboardInterrupt(uint8_t byte) {
  port60_ = byte;
  const Vector handler = vectors_[kKeyboardVector];
  if (handler == nullptr) {
    addFault("keyboard interrupt with no handler in vector 9");
    return;
  }
  inInterrupt_ = true;
  endOfInterrupt_ = false;
  handler();
  inInterrupt_ = false;
  if (!endOfInterrupt_) {
    char text[80];
    std::snprintf(text, sizeof text,
                  "keyboard interrupt for byte %02X ended without end-of-interrupt", byte);
    addFault(text);
  }
}

// --- ports and vectors ----------------------------------------------------------------

uint8_t Machine::inPort(uint16_t port) {
  CallScope scope(*this);
  if (port == kKeyboardDataPort) return port60_;
  char text[48];
  std::snprintf(text, sizeof text, "read of unknown port %04Xh", port);
  addFault(text);
  return 0xFF;
}

void Machine::outPort(uint16_t port, uint8_t value) {
  CallScope scope(*this);
  if (port == kInterruptCommandPort && value == kEndOfInterrupt) {
    if (inInterrupt_) {
      endOfInterrupt_ = true;
    } else {
      addFault("end-of-interrupt outside an interrupt");
    }
    return;
  }
  char text[64];
  std::snprintf(text, sizeof text, "write of %02Xh to unknown port %04Xh", value, port);
  addFault(text);
}

Vector Machine::getVector(uint8_t number) {
  CallScope scope(*this);
  return vectors_[number];
}

void Machine::setVector(uint8_t number, Vector vector) {
  CallScope scope(*this);
  vectors_[number] = vector;
}

bool Machine::keyboardVectorOriginal() const {
  return vectors_[kKeyboardVector] == &biosKeyboardHandler;
}

void Machine::interrupt(uint8_t number, Registers& registers) {
  CallScope scope(*this);
  switch (number) {
    case 0x10:
      biosVideo(registers);
      return;
    case 0x33:
      // Without a driver the vector points at a bare interrupt return.
      if (setup_.mousePresent) mouseDriver(registers);
      return;
    default:
      break;
  }
  if (const Vector handler = vectors_[number]; handler != nullptr) {
    handler();
    return;
  }
  char text[48];
  std::snprintf(text, sizeof text, "interrupt %02Xh is not provided", number);
  addFault(text);
}

// --- memory ----------------------------------------------------------------------------

bool Machine::inTextMemory(const uint8_t* pointer) const {
  return pointer >= text_.data() && pointer < text_.data() + text_.size();
}

bool Machine::checkRange(const uint8_t* start, std::size_t count, const char* what) {
  const uint8_t* begin = nullptr;
  std::size_t size = 0;
  if (inTextMemory(start)) {
    begin = text_.data();
    size = text_.size();
  } else {
    for (const Block& block : blocks_) {
      if (start >= block.bytes.data() && start < block.bytes.data() + block.bytes.size()) {
        begin = block.bytes.data();
        size = block.bytes.size();
        break;
      }
    }
  }
  if (begin == nullptr) return true;  // the program's own data
  if (static_cast<std::size_t>(start - begin) + count <= size) return true;
  char text[96];
  std::snprintf(text, sizeof text, "%s of %zu bytes runs %zu bytes past the end of its memory",
                what, count, static_cast<std::size_t>(start - begin) + count - size);
  addFault(text);
  return false;
}

void Machine::copy(const uint8_t* source, uint8_t* destination, std::size_t count) {
  CallScope scope(*this);
  if (!checkRange(source, count, "copy source") ||
      !checkRange(destination, count, "copy destination")) {
    return;
  }
  std::copy_n(source, count, destination);
  if (inTextMemory(destination)) frontend_.frame(*this);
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

}  // namespace machine
