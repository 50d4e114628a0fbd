// The terminal front-end. Three parties share the work:
//
// - The main thread runs the program. Its calls into the machine reach this front-end's
//   hooks: a block copy into text memory, a mouse query and a delay all bring the terminal
//   up to date with text memory; a delay really waits; a mouse query that comes when the
//   program has done nothing but ask for the mouse for a while waits for input (as a
//   multitasking host's idle detection would), since nothing the program waits for can change
//   without it.
// - The reader thread owns the terminal's input: it decodes keys, mouse reports and the
//   signals that concern the terminal (resize, suspend, the ends from outside), turns keys
//   into scan codes, releases held keys when the terminal's repeat stops, and hands scan
//   codes and mouse events to the main thread with SIGUSR1. It also repaints after a resize
//   or a resume, from the last frame shown.
// - The SIGUSR1 handler, on the main thread, queues what the reader sent into the machine and,
//   when the program is not inside a machine call, raises the keyboard interrupts at once:
//   the program's keyboard handler runs asynchronously on the main thread, as on a PC.
//
// Output to the terminal happens under one mutex, so that a repaint from the reader and a
// frame from the main thread never interleave, and nothing is written after the terminal has
// been given back.
#include "machine/terminal/terminal_frontend.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "machine/machine.h"
#include "machine/terminal/colours.h"
#include "machine/terminal/cp437.h"
#include "machine/terminal/input_decoder.h"
#include "machine/terminal/key_timing.h"
#include "machine/terminal/screen_encoder.h"

namespace machine::terminal {

namespace {

// Rows shown until the first frame says otherwise.
constexpr int kFirstRows = 25;
// A lone ESC is the Esc key when nothing follows within this time.
constexpr int kEscapeWaitMs = 40;
// How long the terminal may take to answer the start-up queries.
constexpr int kQueryWaitMs = 1500;
// Mouse queries in a row, with no frame or delay between them, after which the program is
// taken to be waiting for input.
constexpr int kIdleQueries = 200;
// The longest single idle wait; the program then polls once more and waits again.
constexpr int kIdleWaitMs = 1000;
// Kitty keyboard flags: disambiguate (1), event types (2), all keys as escape codes (8).
constexpr int kKittyFlags = 1 + 2 + 8;
constexpr int kStatusNoTerminal = 2;

constexpr const char* kEnterModes = "\x1b[?1049h\x1b[?25l\x1b[?1003h\x1b[?1006h\x1b[?1004h";
constexpr const char* kLeaveModes =
    "\x1b[?2026l\x1b[0m\x1b[r\x1b[?1004l\x1b[?1006l\x1b[?1003l\x1b[?25h\x1b[?1049l";
constexpr const char* kQueries = "\x1b[?u\x1b[?2026$p\x1b[c";

uint64_t nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{fd, POLLOUT, 0};
        ::poll(&out, 1, 100);
        continue;
      }
      return false;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool writeAll(int fd, const std::string& text) { return writeAll(fd, text.data(), text.size()); }

// --- the terminal as found, and giving it back from anywhere ----------------------------
//
// Plain globals, so that a crash handler can put the terminal back with async-signal-safe
// calls alone.

int ttyFd = -1;
termios savedTermios{};
std::atomic<bool> terminalTaken{false};
char leaveBytes[128];
std::size_t leaveLength = 0;

void setLeaveBytes(bool kitty) {
  std::string bytes = kitty ? "\x1b[<u" : "";
  bytes += kLeaveModes;
  std::memcpy(leaveBytes, bytes.data(), bytes.size());
  leaveLength = bytes.size();
}

// Async-signal-safe.
void giveBackTerminal() {
  if (!terminalTaken.exchange(false)) return;
  writeAll(ttyFd, leaveBytes, leaveLength);
  tcsetattr(ttyFd, TCSADRAIN, &savedTermios);
}

void rawMode() {
  termios raw = savedTermios;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(ttyFd, TCSADRAIN, &raw);
}

void takeTerminal(bool kitty) {
  rawMode();
  std::string bytes = kEnterModes;
  if (kitty) bytes += "\x1b[>" + std::to_string(kKittyFlags) + "u";
  writeAll(ttyFd, bytes);
  terminalTaken = true;
}

void onCrash(int signal) {
  giveBackTerminal();
  // SA_RESETHAND has put the default action back: let it end the process as it would have.
  raise(signal);
}

// --- from the reader thread to the main thread -----------------------------------------

struct InputItem {
  bool isKey = true;
  uint8_t byte = 0;
  MouseEvent mouse;
};

// Single producer (the reader thread), single consumer (the main thread, in the SIGUSR1
// handler or with SIGUSR1 blocked).
class InputRing {
 public:
  bool push(const InputItem& item) {
    const std::size_t tail = tail_.load(std::memory_order_relaxed);
    const std::size_t next = (tail + 1) % kSize;
    if (next == head_.load(std::memory_order_acquire)) return false;
    items_[tail] = item;
    tail_.store(next, std::memory_order_release);
    return true;
  }
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }
  // Moves items into the machine's queues while they have room.
  void drainInto(Machine& machine) {
    for (;;) {
      const std::size_t head = head_.load(std::memory_order_relaxed);
      if (head == tail_.load(std::memory_order_acquire)) return;
      const InputItem& item = items_[head];
      const bool taken =
          item.isKey ? machine.queueKeyboardByte(item.byte) : machine.queueMouseEvent(item.mouse);
      if (!taken) return;
      head_.store((head + 1) % kSize, std::memory_order_release);
    }
  }

 private:
  static constexpr std::size_t kSize = 4096;
  std::array<InputItem, kSize> items_{};
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

InputRing inputRing;
std::atomic<Machine*> activeMachine{nullptr};
// Bumped by the reader each time it hands input over.
std::atomic<uint64_t> inputGeneration{0};

void onInput(int) {
  Machine* machine = activeMachine.load();
  if (machine == nullptr) return;
  const int savedErrno = errno;
  inputRing.drainInto(*machine);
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

// --- the front-end ---------------------------------------------------------------------

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend(ColourSettings colours, bool kitty, bool synchronized, int successStatus)
      : encoder_(colours), kitty_(kitty), timing_(clock_, kitty), successStatus_(successStatus) {
    encoder_.setSynchronizedOutput(synchronized);
    wakeMain_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wakeReader_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    mainThread_ = pthread_self();
  }

  // Starts the reader; `early` holds what the terminal sent during the start-up queries.
  void start(Machine& machine, int signals, std::vector<InputEvent> early) {
    machine_ = &machine;
    signalFd_ = signals;
    startScreen_.assign(machine.textMemory(), machine.textMemory() + kTextMemoryBytes);
    shownFrame_.assign(kTextMemoryBytes, 0);
    {
      std::lock_guard lock(output_);
      updateSize();
    }
    reader_ =
        std::thread([this, early = std::move(early)]() mutable { readLoop(std::move(early)); });
  }

  void frame(Machine& machine) override {
    quietQueries_ = 0;
    // With a mouse the program hides the pointer around each copy and shows it again: the
    // picture is complete at the next mouse query or delay.
    if (!machine.mousePresent()) refresh(machine);
  }

  void delay(Machine& machine, uint32_t milliseconds) override {
    quietQueries_ = 0;
    refresh(machine);
    passBegan(machine);
    machine.advanceMicros(static_cast<uint64_t>(milliseconds) * 1000);
    const uint64_t deadline = nowMs() + milliseconds;
    for (;;) {
      const uint64_t now = nowMs();
      if (now >= deadline) break;
      waitMain(static_cast<int>(deadline - now));
    }
    takeInput(machine);
  }

  void mouseQuery(Machine& machine) override {
    refresh(machine);
    takeInput(machine);
    const uint64_t generation = inputGeneration.load();
    if (generation != lastGeneration_) {
      lastGeneration_ = generation;
      quietQueries_ = 0;
      return;
    }
    if (++quietQueries_ < kIdleQueries) return;
    if (!inputRing.empty() || machine.inputPending()) return;
    waitMain(kIdleWaitMs);
    takeInput(machine);
  }

  [[noreturn]] void ended(Machine& machine, int status) override {
    stopReader();
    std::string text;
    {
      std::lock_guard lock(output_);
      giveBackTerminal();
      text = finalText(machine);
    }
    activeMachine = nullptr;
    writeAll(ttyFd, text);
    if (!isatty(STDOUT_FILENO)) {
      const std::string& output = machine.standardOutput();
      writeAll(STDOUT_FILENO, output);
    }
    std::fflush(nullptr);
    const int low = status & 0xFF;
    _exit(low == successStatus_ ? 0 : low);
  }

 private:
  // Brings the terminal up to date with text memory.
  void refresh(Machine& machine) {
    const std::size_t bytes = static_cast<std::size_t>(machine.rows()) * kRowBytes;
    if (std::memcmp(shownFrame_.data(), machine.textMemory(), bytes) == 0 && shownValid_) return;
    std::lock_guard lock(output_);
    std::memcpy(shownFrame_.data(), machine.textMemory(), bytes);
    shownRows_ = machine.rows();
    shownValid_ = true;
    paint();
  }

  // Under output_: the last frame (or the small-terminal message) to the terminal.
  void paint() {
    if (!terminalTaken || suspended_ || !shownValid_) return;
    if (columns_ < kScreenColumns || rows_ < shownRows_) {
      if (!messageShown_) {
        std::string message = "\x1b[0m\x1b[H\x1b[2J";
        message += "screenbook needs a terminal\r\n";
        message += "of " + std::to_string(kScreenColumns) + "x" + std::to_string(shownRows_) +
                   " characters;\r\n";
        message +=
            "this one is " + std::to_string(columns_) + "x" + std::to_string(rows_) + ".\r\n";
        message += "Make it larger to go on.";
        writeAll(ttyFd, message);
        messageShown_ = true;
        encoder_.invalidate();
      }
      return;
    }
    messageShown_ = false;
    writeAll(ttyFd, encoder_.encode(shownFrame_.data(), shownRows_));
  }

  // Under output_.
  void updateSize() {
    winsize size{};
    if (ioctl(ttyFd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
      if (size.ws_col != columns_ || size.ws_row != rows_) {
        columns_ = size.ws_col;
        rows_ = size.ws_row;
        messageShown_ = false;
        encoder_.invalidate();
      }
    }
    encoder_.setTerminalRows(rows_);
  }

  // The program pauses. When it has taken in every byte sent so far, the releases that waited
  // for it to see their press go into the machine now, to be seen once the pause is over.
  void passBegan(Machine& machine) {
    withInputHeld([&] {
      std::lock_guard lock(input_);
      if (!inputRing.empty() || machine.inputPending()) return;
      std::vector<uint8_t> bytes;
      timing_.passBegan(bytes);
      for (uint8_t byte : bytes) machine.queueKeyboardByte(byte);
    });
  }

  void takeInput(Machine& machine) {
    if (inputRing.empty()) return;
    withInputHeld([&] { inputRing.drainInto(machine); });
  }

  void waitMain(int milliseconds) {
    pollfd wake{wakeMain_, POLLIN, 0};
    if (::poll(&wake, 1, milliseconds) > 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeMain_, &count, sizeof count);
    }
  }

  // What the program wrote on the console at its end: the rows of the final screen that
  // differ from the screen it started on, as plain text.
  std::string finalText(Machine& machine) const {
    const int rows = machine.rows();
    const uint8_t* screen = machine.textMemory();
    int first = -1;
    int last = -1;
    for (int row = 0; row < rows; ++row) {
      if (std::memcmp(screen + row * kRowBytes, startScreen_.data() + row * kRowBytes, kRowBytes) !=
          0) {
        if (first < 0) first = row;
        last = row;
      }
    }
    std::string text;
    if (first < 0) return text;
    for (int row = first; row <= last; ++row) {
      std::string line;
      for (int column = 0; column < kColumns; ++column) {
        appendCp437(line, screen[row * kRowBytes + column * 2]);
      }
      line.erase(line.find_last_not_of(' ') + 1);
      text += line + "\n";
    }
    return text;
  }

  // --- reader thread -------------------------------------------------------------------

  void notifyMain() {
    inputGeneration.fetch_add(1);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(wakeMain_, &one, sizeof one);
    pthread_kill(mainThread_, SIGUSR1);
  }

  void stopReader() {
    if (!reader_.joinable()) return;
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t put = ::write(wakeReader_, &one, sizeof one);
    reader_.join();
  }

  // Hands an item to the main thread, not before `notBefore`, and never ahead of an item
  // still held back.
  void send(const InputItem& item, uint64_t notBefore, bool& sent) {
    if (delayed_.empty() && notBefore <= nowMs()) {
      if (inputRing.push(item)) sent = true;
      return;
    }
    delayed_.push_back({item, notBefore});
  }

  // Sends what is held back: what is due, or everything when newer input has come (input
  // never backs up behind a hold).
  void sendDelayed(bool all, bool& sent) {
    const uint64_t now = nowMs();
    while (!delayed_.empty() && (all || delayed_.front().notBefore <= now)) {
      if (inputRing.push(delayed_.front().item)) sent = true;
      delayed_.pop_front();
    }
  }

  // Under input_.
  void sendBytes(const std::vector<uint8_t>& bytes, bool& sent) {
    for (uint8_t byte : bytes) {
      InputItem item;
      item.isKey = true;
      item.byte = byte;
      send(item, 0, sent);
    }
  }

  void sendMouse(const MouseEvent& event, uint64_t notBefore, bool& sent) {
    InputItem item;
    item.isKey = false;
    item.mouse = event;
    send(item, notBefore, sent);
  }

  // A button the terminal can no longer report the release of (a key was pressed, the
  // window lost the focus, the mouse moves with no button down) is let go.
  void releaseButtons(bool& sent) {
    for (int index = 0; index < 2; ++index) {
      if (!buttonDown_[index]) continue;
      buttonDown_[index] = false;
      MouseEvent button;
      button.kind = index == 0 ? MouseEvent::Kind::kLeft : MouseEvent::Kind::kRight;
      button.down = false;
      sendMouse(button, 0, sent);
    }
  }

  void handleEvent(const InputEvent& event, bool& sent) {
    sendDelayed(true, sent);
    if (event.kind == InputEvent::Kind::kFocus) {
      if (!event.down) releaseButtons(sent);
      return;
    }
    if (event.kind == InputEvent::Kind::kKey) {
      if (event.key.code == kScanZ && (event.modifiers & modifier::kCtrl) != 0 &&
          event.action == KeyAction::kPress) {
        suspend(sent);
        return;
      }
      if (event.action == KeyAction::kPress) releaseButtons(sent);
      std::vector<uint8_t> bytes;
      std::lock_guard lock(input_);
      timing_.key(event, bytes);
      sendBytes(bytes, sent);
      return;
    }
    if (event.kind != InputEvent::Kind::kMouse) return;
    // The machine keeps the pointer within its own rows; only the reader's copy of the
    // position is kept within the largest screen here.
    const int column = std::min(event.column, kColumns - 1);
    const int row = std::min(event.row, kMaxRows - 1);
    if (column != mouseColumn_ || row != mouseRow_) {
      mouseColumn_ = column;
      mouseRow_ = row;
      MouseEvent move;
      move.kind = MouseEvent::Kind::kMove;
      move.column = static_cast<uint16_t>(column);
      move.row = static_cast<uint16_t>(row);
      sendMouse(move, 0, sent);
    }
    if ((event.button == 64 || event.button == 65) && event.down) {
      // The wheel: a short press of Up or Down for each notch.
      std::vector<uint8_t> bytes;
      std::lock_guard lock(input_);
      timing_.tap(PcKey{event.button == 64 ? kScanUp : kScanDown, true}, bytes);
      sendBytes(bytes, sent);
      return;
    }
    if (event.motion && event.button == 3) releaseButtons(sent);
    if (event.motion || (event.button != 0 && event.button != 2)) return;
    const int index = event.button == 0 ? 0 : 1;
    if (!event.down && !buttonDown_[index]) return;  // its release was sent already
    buttonDown_[index] = event.down;
    MouseEvent button;
    button.kind = index == 0 ? MouseEvent::Kind::kLeft : MouseEvent::Kind::kRight;
    button.down = event.down;
    if (event.down) {
      pressTimes_[index] = nowMs();
      sendMouse(button, 0, sent);
    } else {
      // A press and its release that arrive together would pass the program by between two
      // of its looks: the release waits until the press has been down a moment.
      sendMouse(button, pressTimes_[index] + kShortestHoldMs, sent);
    }
  }

  // Ctrl-Z or SIGTSTP: the terminal back to the shell, the process stopped; on SIGCONT the
  // terminal taken again and the screen drawn anew.
  void suspend(bool& sent) {
    {
      std::vector<uint8_t> bytes;
      std::lock_guard lock(input_);
      timing_.releaseAll(bytes);
      sendBytes(bytes, sent);
    }
    std::lock_guard lock(output_);
    suspended_ = true;
    giveBackTerminal();
    kill(getpid(), SIGSTOP);
    // Wait for the SIGCONT that resumes us (it is blocked, so it waits in the signalfd).
    for (;;) {
      signalfd_siginfo info{};
      const ssize_t got = ::read(signalFd_, &info, sizeof info);
      if (got < 0 && errno == EINTR) continue;
      if (got != sizeof info) break;
      if (info.ssi_signo == SIGCONT) {
        // Continued in the background (bg): stay stopped until brought to the foreground.
        if (tcgetpgrp(ttyFd) == getpgrp()) break;
        kill(getpid(), SIGSTOP);
        continue;
      }
      if (info.ssi_signo == SIGTERM || info.ssi_signo == SIGHUP || info.ssi_signo == SIGINT ||
          info.ssi_signo == SIGQUIT) {
        endBySignal(static_cast<int>(info.ssi_signo));
      }
    }
    takeTerminal(kitty_);
    suspended_ = false;
    encoder_.invalidate();
    messageShown_ = false;
    updateSize();
    paint();
  }

  // A signal from outside ends the run: the terminal back, then the signal's own end.
  [[noreturn]] void endBySignal(int signal) {
    giveBackTerminal();
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    _exit(128 + signal);
  }

  void handleSignal(int signal, bool& sent) {
    switch (signal) {
      case SIGWINCH: {
        std::lock_guard lock(output_);
        updateSize();
        paint();
        return;
      }
      case SIGTSTP:
      case SIGTTIN:
      case SIGTTOU:
        suspend(sent);
        return;
      case SIGCONT: {
        // Stopped and continued by someone else: the terminal may have been changed.
        std::lock_guard lock(output_);
        if (!terminalTaken) return;
        rawMode();
        encoder_.invalidate();
        messageShown_ = false;
        updateSize();
        paint();
        return;
      }
      default: {
        // SIGTERM, SIGHUP, SIGINT, SIGQUIT. Waiting for the lock lets a frame being written
        // end first; holding it keeps the main thread from writing after we gave back.
        output_.lock();
        endBySignal(signal);
      }
    }
  }

  void readLoop(std::vector<InputEvent> early) {
    sigset_t input;
    sigemptyset(&input);
    sigaddset(&input, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &input, nullptr);

    bool sent = false;
    for (const InputEvent& event : early) handleEvent(event, sent);
    uint64_t lastByte = nowMs();
    std::vector<InputEvent> events;
    while (!stopping_) {
      if (sent) {
        notifyMain();
        sent = false;
      }
      int timeout = -1;
      const uint64_t now = nowMs();
      if (decoder_.escapePending()) {
        const uint64_t due = lastByte + kEscapeWaitMs;
        timeout = due > now ? static_cast<int>(due - now) : 0;
      }
      std::optional<uint64_t> wake;
      {
        std::lock_guard lock(input_);
        wake = timing_.nextDeadline();
      }
      if (!delayed_.empty() && (!wake || delayed_.front().notBefore < *wake)) {
        wake = delayed_.front().notBefore;
      }
      if (wake) {
        const int until = *wake > now ? static_cast<int>(*wake - now) : 0;
        if (timeout < 0 || until < timeout) timeout = until;
      }
      std::array<pollfd, 3> fds{
          {{ttyFd, POLLIN, 0}, {signalFd_, POLLIN, 0}, {wakeReader_, POLLIN, 0}}};
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno != EINTR) break;
      if (stopping_) break;
      events.clear();
      if ((fds[0].revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t got = ::read(ttyFd, buffer, sizeof buffer);
        if (got > 0) {
          decoder_.feed(buffer, static_cast<std::size_t>(got), events);
          lastByte = nowMs();
        } else if (got < 0 && errno == EIO && tcgetpgrp(ttyFd) != getpgrp()) {
          // Put in the background: stop, as a job reading its terminal there does.
          suspend(sent);
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          // The terminal has gone.
          output_.lock();
          endBySignal(SIGHUP);
        }
      } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
        output_.lock();
        endBySignal(SIGHUP);
      }
      if (decoder_.escapePending() && nowMs() >= lastByte + kEscapeWaitMs) decoder_.flush(events);
      for (const InputEvent& event : events) handleEvent(event, sent);
      {
        std::vector<uint8_t> bytes;
        std::lock_guard lock(input_);
        timing_.expire(bytes);
        sendBytes(bytes, sent);
      }
      sendDelayed(false, sent);
      if ((fds[1].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        if (::read(signalFd_, &info, sizeof info) == sizeof info) {
          handleSignal(static_cast<int>(info.ssi_signo), sent);
        }
      }
    }
  }

  Machine* machine_ = nullptr;
  ScreenEncoder encoder_;
  bool kitty_;
  InputDecoder decoder_;
  SteadyClock clock_;
  // The key timing and the hand-over of its bytes: the reader's events and the main thread's
  // pauses both move it on.
  std::mutex input_;
  KeyTiming timing_;
  int successStatus_;
  bool buttonDown_[2] = {false, false};
  uint64_t pressTimes_[2] = {0, 0};
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  int signalFd_ = -1;
  int wakeMain_ = -1;
  int wakeReader_ = -1;
  pthread_t mainThread_;

  std::mutex output_;
  // Written by the main thread under output_; read by it freely, by the reader under output_.
  std::vector<uint8_t> shownFrame_;
  int shownRows_ = kFirstRows;
  bool shownValid_ = false;
  // Under output_.
  int columns_ = 0;
  int rows_ = 0;
  bool messageShown_ = false;
  bool suspended_ = false;

  std::vector<uint8_t> startScreen_;
  int quietQueries_ = 0;
  uint64_t lastGeneration_ = 0;
  int mouseColumn_ = -1;
  int mouseRow_ = -1;
  struct Delayed {
    InputItem item;
    uint64_t notBefore = 0;
  };
  std::deque<Delayed> delayed_;
};

// The terminal's answers to the start-up queries.
struct Capabilities {
  bool kitty = false;
  bool synchronized = false;
  std::vector<InputEvent> early;  // keys typed meanwhile
};

Capabilities askTerminal() {
  Capabilities capabilities;
  writeAll(ttyFd, kQueries);
  InputDecoder decoder;
  const uint64_t deadline = nowMs() + kQueryWaitMs;
  std::vector<InputEvent> events;
  bool answered = false;
  while (!answered) {
    const uint64_t now = nowMs();
    if (now >= deadline) break;
    pollfd in{ttyFd, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(deadline - now)) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(ttyFd, buffer, sizeof buffer);
    if (got <= 0) break;
    events.clear();
    decoder.feed(buffer, static_cast<std::size_t>(got), events);
    for (const InputEvent& event : events) {
      switch (event.kind) {
        case InputEvent::Kind::kKittyFlags:
          capabilities.kitty = true;
          break;
        case InputEvent::Kind::kModeReport:
          if (event.mode == 2026 && (event.value == 1 || event.value == 2)) {
            capabilities.synchronized = true;
          }
          break;
        case InputEvent::Kind::kDeviceAttributes:
          answered = true;
          break;
        default:
          capabilities.early.push_back(event);
      }
    }
  }
  return capabilities;
}

void installHandler(int signal, void (*handler)(int), int flags) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

int runInTerminal(const TerminalOptions& options, void (*program)()) {
  ttyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyFd < 0 || tcgetattr(ttyFd, &savedTermios) != 0) {
    std::fputs(
        "screenbook view: there is no terminal to show the book in; "
        "run it in a terminal, or give --script\n",
        stderr);
    return kStatusNoTerminal;
  }

  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) {
    std::fputs("screenbook view: this terminal (TERM=dumb) cannot show a book; use one that can\n",
               stderr);
    close(ttyFd);
    return kStatusNoTerminal;
  }

  // Started in the background: wait, stopped, until the shell brings us to the foreground.
  while (tcgetpgrp(ttyFd) != getpgrp()) {
    if (kill(0, SIGTTOU) != 0) break;
  }

  // The signals that concern the terminal are read by the reader thread from a signalfd;
  // they must be blocked on every thread.
  sigset_t handled;
  sigemptyset(&handled);
  for (int signal :
       {SIGWINCH, SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) {
    sigaddset(&handled, signal);
  }
  pthread_sigmask(SIG_BLOCK, &handled, nullptr);
  const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS}) {
    installHandler(signal, onCrash, SA_RESETHAND | SA_NODEFER);
  }
  installHandler(SIGUSR1, onInput, SA_RESTART);

  setLeaveBytes(false);
  takeTerminal(false);
  Capabilities capabilities = askTerminal();
  if (capabilities.kitty) {
    writeAll(ttyFd, "\x1b[>" + std::to_string(kKittyFlags) + "u");
    setLeaveBytes(true);
  }

  ColourSettings colours;
  colours.depth = depthFromColorterm(std::getenv("COLORTERM"));
  colours.ice = options.ice;

  Setup setup;
  setup.programPath = options.programPath;
  setup.programFile = options.programFile;
  static TerminalFrontend frontend(colours, capabilities.kitty, capabilities.synchronized,
                                   options.successStatus);
  static Machine machine(std::move(setup), frontend);
  activeMachine = &machine;
  frontend.start(machine, signals, std::move(capabilities.early));
  program();
  machine.addFault("the program returned without ending through DOS");
  frontend.ended(machine, 0);
}

}  // namespace machine::terminal
