#include "machine/terminal/input_delivery.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

namespace machine::terminal {

namespace {

// What the SIGUSR1 handler delivers into; set while a program runs.
std::atomic<InputDelivery*> activeDelivery{nullptr};
std::atomic<Machine*> activeMachine{nullptr};

void onInput(int) {
  InputDelivery* delivery = activeDelivery.load();
  Machine* machine = activeMachine.load();
  if (delivery == nullptr || machine == nullptr) return;
  const int savedErrno = errno;
  delivery->drain(*machine);
  if (!machine->inCall()) machine->serviceInput();
  errno = savedErrno;
}

// Runs `body` with SIGUSR1 held back, so that the handler cannot drain the ring meanwhile.
template <typename Body>
void withInputHeld(Body body) {
  sigset_t input;
  sigemptyset(&input);
  sigaddset(&input, SIGUSR1);
  sigset_t old;
  pthread_sigmask(SIG_BLOCK, &input, &old);
  body();
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void InputRing::drainInto(Machine& machine) {
  for (;;) {
    InputItem item;
    if (held_) {
      item = *held_;
    } else if (!queue_.pop(item)) {
      return;
    }
    // Taken only when the machine has room: what does not fit waits here.
    const bool taken =
        item.isKey ? machine.queueKeyboardByte(item.byte) : machine.queueMouseEvent(item.mouse);
    if (!taken) {
      held_ = item;
      return;
    }
    held_.reset();
    if (item.isKey) takenMark_ = item.mark;
  }
}

InputDelivery::InputDelivery(const Clock& clock, bool realReleases, int wakeMain, int wakeReader)
    : clock_(clock),
      wakeMain_(wakeMain),
      mainThread_(pthread_self()),
      wakeReader_(wakeReader),
      timing_(clock, realReleases) {}

void InputDelivery::attach(Machine& machine) {
  mainThread_ = pthread_self();
  activeMachine = &machine;
  activeDelivery = this;
  struct sigaction action {};
  action.sa_handler = onInput;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGUSR1, &action, nullptr);
}

void InputDelivery::detach() {
  activeDelivery = nullptr;
  activeMachine = nullptr;
}

// --- reader thread ---------------------------------------------------------------------

void InputDelivery::send(const InputItem& item, uint64_t notBefore) {
  // Never ahead of an item still held back.
  if (delayed_.empty() && notBefore <= clock_.nowMs()) {
    if (ring_.push(item)) sent_ = true;
    return;
  }
  delayed_.push_back({item, notBefore});
}

// Sends what is held back: what is due, or everything when newer input has come (input never
// backs up behind a hold).
void InputDelivery::sendDelayed(bool all) {
  const uint64_t now = clock_.nowMs();
  while (!delayed_.empty() && (all || delayed_.front().notBefore <= now)) {
    if (ring_.push(delayed_.front().item)) sent_ = true;
    delayed_.pop_front();
  }
}

void InputDelivery::sendBytes(const std::vector<uint8_t>& bytes) {
  // The timing has appended `bytes` last: the mark after the last is its mark now.
  uint64_t mark = timing_.mark() - bytes.size();
  for (uint8_t byte : bytes) {
    InputItem item;
    item.isKey = true;
    item.byte = byte;
    item.mark = ++mark;
    send(item, 0);
  }
}

void InputDelivery::sendMouse(const MouseEvent& event, uint64_t notBefore) {
  InputItem item;
  item.isKey = false;
  item.mouse = event;
  send(item, notBefore);
}

// A button the terminal can no longer report the release of (a key was pressed, the window
// lost the focus, the mouse moves with no button down) is let go.
void InputDelivery::releaseButtons() {
  for (int index = 0; index < 2; ++index) {
    if (!buttonDown_[index]) continue;
    buttonDown_[index] = false;
    MouseEvent button;
    button.kind = index == 0 ? MouseEvent::Kind::kLeft : MouseEvent::Kind::kRight;
    button.down = false;
    sendMouse(button, 0);
  }
}

void InputDelivery::event(const InputEvent& event, int originRow, int originColumn) {
  sendDelayed(true);
  if (event.kind == InputEvent::Kind::kFocus) {
    if (!event.down) releaseButtons();
    return;
  }
  if (event.kind == InputEvent::Kind::kKey) {
    if (event.action == KeyAction::kPress) releaseButtons();
    std::vector<uint8_t> bytes;
    timing_.key(event, bytes);
    sendBytes(bytes);
    return;
  }
  if (event.kind != InputEvent::Kind::kMouse) return;
  // The screen's cell under the mouse; beyond its edges, the nearest edge cell. The machine
  // keeps the pointer within its own rows.
  const int column = std::clamp(event.column - originColumn, 0, kColumns - 1);
  const int row = std::clamp(event.row - originRow, 0, kMaxRows - 1);
  if (column != mouseColumn_ || row != mouseRow_) {
    mouseColumn_ = column;
    mouseRow_ = row;
    MouseEvent move;
    move.kind = MouseEvent::Kind::kMove;
    move.column = static_cast<uint16_t>(column);
    move.row = static_cast<uint16_t>(row);
    sendMouse(move, 0);
  }
  if ((event.button == 64 || event.button == 65) && event.down) {
    // The wheel: a tap of Up or Down for each notch.
    std::vector<uint8_t> bytes;
    timing_.tap(PcKey{event.button == 64 ? kScanUp : kScanDown, true}, bytes);
    sendBytes(bytes);
    return;
  }
  if (event.motion && event.button == 3) releaseButtons();
  if (event.motion || (event.button != 0 && event.button != 2)) return;
  const int index = event.button == 0 ? 0 : 1;
  if (!event.down && !buttonDown_[index]) return;  // its release was sent already
  buttonDown_[index] = event.down;
  MouseEvent button;
  button.kind = index == 0 ? MouseEvent::Kind::kLeft : MouseEvent::Kind::kRight;
  button.down = event.down;
  if (event.down) {
    pressTimes_[index] = clock_.nowMs();
    sendMouse(button, 0);
  } else {
    // A press and its release that arrive together would pass the program by between two of
    // its looks: the release waits until the press has been down a moment.
    sendMouse(button, pressTimes_[index] + kShortestHoldMs);
  }
}

void InputDelivery::expire() {
  std::vector<uint8_t> bytes;
  timing_.expire(bytes);
  sendBytes(bytes);
  sendDelayed(false);
}

void InputDelivery::releaseAll() {
  sendDelayed(true);
  releaseButtons();
  std::vector<uint8_t> bytes;
  timing_.releaseAll(bytes);
  sendBytes(bytes);
}

std::optional<uint64_t> InputDelivery::nextDeadline() {
  std::optional<uint64_t> wake = timing_.nextDeadline();
  if (!delayed_.empty() && (!wake || delayed_.front().notBefore < *wake)) {
    wake = delayed_.front().notBefore;
  }
  return wake;
}

void InputDelivery::serviceWaits() {
  const uint64_t waits = waits_.load();
  if (waits == answered_.load()) return;
  std::vector<uint8_t> bytes;
  timing_.waitBegan(waitMark_.load(), bytes);
  sendBytes(bytes);
  answered_.store(waits);
}

void InputDelivery::notify() {
  if (!sent_) return;
  sent_ = false;
  generation_.fetch_add(1);
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = ::write(wakeMain_, &one, sizeof one);
  pthread_kill(mainThread_, SIGUSR1);
}

// --- main thread -----------------------------------------------------------------------

void InputDelivery::take(Machine& machine) {
  if (ring_.empty()) return;
  withInputHeld([&] { ring_.drainInto(machine); });
}

uint64_t InputDelivery::waitBegan(Machine& machine) {
  // Told only once the program has taken in every byte handed over so far (the ring and the
  // machine's queues empty: every press raised before this wait), with the mark of the last.
  uint64_t number = 0;
  withInputHeld([&] {
    if (!ring_.empty() || machine.inputPending()) return;
    waitMark_.store(ring_.takenMark());
    number = waits_.fetch_add(1) + 1;
  });
  if (number != 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(wakeReader_, &one, sizeof one);
  }
  return number;
}

void InputDelivery::awaitAnswer(uint64_t number, uint64_t deadlineMs) {
  // The reader answers within moments; a busy machine may take longer, and the wait then
  // lasts a little longer than asked rather than let a tap be seen for two passes.
  while (number != 0 && answered_.load() < number) {
    const uint64_t now = clock_.nowMs();
    if (now >= deadlineMs) return;
    ::poll(nullptr, 0, 1);
  }
}

}  // namespace machine::terminal
