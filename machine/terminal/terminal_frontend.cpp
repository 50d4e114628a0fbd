// The terminal front-end: the Frontend the machine calls, the reader thread, and the start.
//
// - The main thread runs the program. Its calls into the machine reach the hooks below: a
//   block copy into text memory, a mouse query and a delay all bring the terminal up to date
//   with text memory (painter.h); a delay really waits, and tells the key timing that the
//   program pauses; a mouse query that comes when the program has done nothing but ask for
//   the mouse for a while waits for input (as a multitasking host's idle detection would),
//   since nothing the program waits for can change without it.
// - The reader thread owns the terminal's input and the signals that concern it (resize,
//   suspend, the ends from outside): it decodes keys and mouse reports and hands them to the
//   program (input_delivery.h), suspends and resumes the session (terminal_session.h), and
//   repaints after a resize or a resume.
#include "machine/terminal/terminal_frontend.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "machine/machine.h"
#include "machine/terminal/colours.h"
#include "machine/terminal/cp437.h"
#include "machine/terminal/input_decoder.h"
#include "machine/terminal/input_delivery.h"
#include "machine/terminal/key_timing.h"
#include "machine/terminal/painter.h"
#include "machine/terminal/terminal_session.h"

namespace machine::terminal {

namespace {

// A lone ESC is the Esc key when nothing follows within this time.
constexpr int kEscapeWaitMs = 40;
// How long the terminal may take to answer the start-up queries.
constexpr int kQueryWaitMs = 1500;
// The longest single idle wait; the program then polls once more and waits again.
constexpr int kIdleWaitMs = 1000;
constexpr int kStatusNoTerminal = 2;
// The kitty keyboard query, the synchronized-output query, and DA1, which every terminal
// answers (so its answer ends the wait).
constexpr const char* kQueries = "\x1b[?u\x1b[?2026$p\x1b[c";
constexpr uint8_t kScanQ = 0x10;
// DA1's first parameter from which a terminal repeats a glyph (REP): 64, a VT420.
constexpr int kRepeatingClass = 64;

int eventFd() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    throw std::runtime_error(std::string("cannot make a wake-up event (eventfd: ") +
                             std::strerror(errno) + ")");
  }
  return fd;
}

void wake(int fd) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = ::write(fd, &one, sizeof one);
}

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend(ColourSettings colours, bool kitty, bool synchronized, bool repeat,
                   int successStatus)
      : wakeMain_(eventFd()),
        wakeReader_(eventFd()),
        painter_(session::fd(), colours, synchronized, repeat),
        delivery_(clock_, kitty, wakeMain_),
        kitty_(kitty),
        successStatus_(successStatus) {}

  // Starts the reader; `early` holds what the terminal sent during the start-up queries.
  void start(Machine& machine, int signals, std::vector<InputEvent> early) {
    signalFd_ = signals;
    startScreen_.assign(machine.textMemory(), machine.textMemory() + kTextMemoryBytes);
    delivery_.attach(machine);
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
    delivery_.passBegan(machine);
    machine.advanceMicros(static_cast<uint64_t>(milliseconds) * 1000);
    const uint64_t deadline = clock_.nowMs() + milliseconds;
    for (;;) {
      const uint64_t now = clock_.nowMs();
      if (now >= deadline) break;
      waitMain(static_cast<int>(deadline - now));
    }
    delivery_.take(machine);
  }

  void mouseQuery(Machine& machine) override {
    refresh(machine);
    delivery_.take(machine);
    const uint64_t generation = delivery_.generation();
    if (generation != lastGeneration_) {
      lastGeneration_ = generation;
      quietQueries_ = 0;
      return;
    }
    if (++quietQueries_ < kIdleMouseQueries) return;
    if (delivery_.pending() || machine.inputPending()) return;
    waitMain(kIdleWaitMs);
    delivery_.take(machine);
  }

  [[noreturn]] void ended(Machine& machine, int status) override {
    stopReader();
    std::string text;
    {
      std::lock_guard lock(painter_.outputLock());
      session::giveBack();
      text = finalText(machine);
    }
    delivery_.detach();
    writeAll(session::fd(), text);
    if (!isatty(STDOUT_FILENO)) writeAll(STDOUT_FILENO, machine.standardOutput());
    std::fflush(nullptr);
    const int low = status & 0xFF;
    _exit(low == successStatus_ ? 0 : low);
  }

 private:
  void refresh(Machine& machine) {
    painter_.show(machine.textMemory(), machine.rows(), machine.blinkEnabled());
  }

  void waitMain(int milliseconds) {
    pollfd wakeUp{wakeMain_, POLLIN, 0};
    if (::poll(&wakeUp, 1, milliseconds) > 0) {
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

  void stopReader() {
    if (!reader_.joinable()) return;
    stopping_ = true;
    wake(wakeReader_);
    reader_.join();
  }

  // Ends the run from the reader: the lock first, so that a frame being written ends and the
  // main thread writes nothing after the terminal is given back.
  [[noreturn]] void endBySignal(int signal) {
    painter_.outputLock().lock();
    session::endBySignal(signal);
  }

  // Leaves from the too-small message, as the reader asked: the terminal back, status 0.
  [[noreturn]] void leave() {
    painter_.outputLock().lock();
    session::giveBack();
    _exit(0);
  }

  void handleEvent(const InputEvent& event) {
    if (event.kind == InputEvent::Kind::kKey && event.action == KeyAction::kPress) {
      const bool ctrl = (event.modifiers & modifier::kCtrl) != 0;
      if (event.key.code == kScanZ && ctrl) {
        suspend();
        return;
      }
      if (painter_.messageShown()) {
        // The screen cannot be shown: Esc, q and Ctrl-C leave from the message.
        if (event.key.code == kScanC && ctrl) endBySignal(SIGINT);
        if (event.key == PcKey{kScanEsc, false} || event.key == PcKey{kScanQ, false}) leave();
      }
    }
    delivery_.event(event, painter_.originRow(), painter_.originColumn());
  }

  // Ctrl-Z or SIGTSTP: the terminal back to the shell, the process stopped; on SIGCONT in
  // the foreground the terminal taken again and the screen drawn anew.
  void suspend() {
    delivery_.releaseAll();
    delivery_.notify();
    std::lock_guard lock(painter_.outputLock());
    painter_.setSuspended(true);
    session::giveBack();
    kill(getpid(), SIGSTOP);
    // Wait for the SIGCONT that resumes us (it is blocked, so it waits in the signalfd).
    for (;;) {
      signalfd_siginfo info{};
      const ssize_t got = ::read(signalFd_, &info, sizeof info);
      if (got < 0 && errno == EINTR) continue;
      if (got != sizeof info) break;
      const int signal = static_cast<int>(info.ssi_signo);
      if (signal == SIGCONT) {
        // Continued in the background (bg): stay stopped until brought to the foreground.
        if (tcgetpgrp(session::fd()) == getpgrp()) break;
        kill(getpid(), SIGSTOP);
        continue;
      }
      if (session::endsProcess(signal)) session::endBySignal(signal);
    }
    try {
      session::take(kitty_);
    } catch (const std::exception&) {
      // A terminal that no longer takes its modes: the run cannot go on in it.
      session::endBySignal(SIGHUP);
    }
    painter_.setSuspended(false);
    painter_.redraw();
  }

  void handleSignal(int signal) {
    switch (signal) {
      case SIGWINCH: {
        std::lock_guard lock(painter_.outputLock());
        painter_.resized();
        return;
      }
      case SIGTSTP:
      case SIGTTIN:
      case SIGTTOU:
        suspend();
        return;
      case SIGCONT: {
        // Stopped and continued by someone else: the terminal may have been changed.
        std::lock_guard lock(painter_.outputLock());
        if (!session::taken()) return;
        try {
          session::rawModeAgain();
        } catch (const std::exception&) {
          session::endBySignal(SIGHUP);
        }
        painter_.redraw();
        return;
      }
      default:
        // Every other signal the reader reads ends the process by default.
        endBySignal(signal);
    }
  }

  void handleEvents(const std::vector<InputEvent>& events) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      const InputEvent& event = events[i];
      // Of mouse moves that came together only the last counts: a burst is never replayed.
      const bool move = event.kind == InputEvent::Kind::kMouse && event.motion;
      if (move && i + 1 < events.size() && events[i + 1].kind == InputEvent::Kind::kMouse &&
          events[i + 1].motion && events[i + 1].button == event.button) {
        continue;
      }
      handleEvent(event);
    }
  }

  void readLoop(std::vector<InputEvent> early) {
    sigset_t input;
    sigemptyset(&input);
    sigaddset(&input, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &input, nullptr);

    handleEvents(early);
    const int tty = session::fd();
    uint64_t lastByte = clock_.nowMs();
    std::vector<InputEvent> events;
    while (!stopping_) {
      delivery_.notify();
      int timeout = -1;
      const uint64_t now = clock_.nowMs();
      if (decoder_.escapePending()) {
        const uint64_t due = lastByte + kEscapeWaitMs;
        timeout = due > now ? static_cast<int>(due - now) : 0;
      }
      if (const std::optional<uint64_t> next = delivery_.nextDeadline()) {
        const int until = *next > now ? static_cast<int>(*next - now) : 0;
        if (timeout < 0 || until < timeout) timeout = until;
      }
      std::array<pollfd, 3> fds{
          {{tty, POLLIN, 0}, {signalFd_, POLLIN, 0}, {wakeReader_, POLLIN, 0}}};
      const int ready = ::poll(fds.data(), fds.size(), timeout);
      if (ready < 0 && errno != EINTR) break;
      if (stopping_) break;
      events.clear();
      if ((fds[0].revents & POLLIN) != 0) {
        char buffer[4096];
        const ssize_t got = ::read(tty, buffer, sizeof buffer);
        if (got > 0) {
          decoder_.feed(buffer, static_cast<std::size_t>(got), events);
          lastByte = clock_.nowMs();
        } else if (got < 0 && errno == EIO && tcgetpgrp(tty) != getpgrp()) {
          // Put in the background: stop, as a job reading its terminal there does.
          suspend();
        } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
          endBySignal(SIGHUP);  // the terminal has gone
        }
      } else if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
        endBySignal(SIGHUP);
      }
      if (decoder_.escapePending() && clock_.nowMs() >= lastByte + kEscapeWaitMs) {
        decoder_.flush(events);
      }
      handleEvents(events);
      delivery_.expire();
      if ((fds[1].revents & POLLIN) != 0) {
        signalfd_siginfo info{};
        if (::read(signalFd_, &info, sizeof info) == sizeof info) {
          handleSignal(static_cast<int>(info.ssi_signo));
        }
      }
    }
  }

  SteadyClock clock_;
  int wakeMain_;
  int wakeReader_;
  Painter painter_;
  InputDelivery delivery_;
  bool kitty_;
  int successStatus_;
  InputDecoder decoder_;
  std::thread reader_;
  std::atomic<bool> stopping_{false};
  int signalFd_ = -1;

  std::vector<uint8_t> startScreen_;
  int quietQueries_ = 0;
  uint64_t lastGeneration_ = 0;
};

// The terminal's answers to the start-up queries.
struct Capabilities {
  bool kitty = false;
  bool synchronized = false;
  bool repeat = false;
  std::vector<InputEvent> early;  // keys typed meanwhile
};

Capabilities askTerminal() {
  Capabilities capabilities;
  const int tty = session::fd();
  writeAll(tty, kQueries);
  InputDecoder decoder;
  SteadyClock clock;
  const uint64_t deadline = clock.nowMs() + kQueryWaitMs;
  std::vector<InputEvent> events;
  bool answered = false;
  while (!answered) {
    const uint64_t now = clock.nowMs();
    if (now >= deadline) break;
    pollfd in{tty, POLLIN, 0};
    if (::poll(&in, 1, static_cast<int>(deadline - now)) <= 0) continue;
    char buffer[512];
    const ssize_t got = ::read(tty, buffer, sizeof buffer);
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
          // REP came with the VT420 class of terminals; those that answer as one or a later
          // class (xterm, the VTE terminals) repeat a glyph.
          capabilities.repeat = event.value >= kRepeatingClass;
          answered = true;
          break;
        default:
          capabilities.early.push_back(event);
      }
    }
  }
  return capabilities;
}

}  // namespace

int runInTerminal(const TerminalOptions& options, void (*program)()) {
  if (const std::optional<std::string> error = session::open()) {
    std::fprintf(stderr, "screenbook view: %s\n", error->c_str());
    return kStatusNoTerminal;
  }
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) {
    std::fputs("screenbook view: this terminal (TERM=dumb) cannot show a book; use one that can\n",
               stderr);
    return kStatusNoTerminal;
  }

  static std::unique_ptr<TerminalFrontend> frontend;
  static std::unique_ptr<Machine> machine;
  Capabilities capabilities;
  int signals = -1;
  try {
    // Started in the background: wait, stopped, until the shell brings us to the foreground.
    session::waitForForeground();
    signals = session::takeSignals();
    session::take(false);
    capabilities = askTerminal();
    session::setKitty(capabilities.kitty);

    ColourSettings colours;
    colours.depth = depthFromColorterm(std::getenv("COLORTERM"));
    colours.ice = options.ice;
    frontend =
        std::make_unique<TerminalFrontend>(colours, capabilities.kitty, capabilities.synchronized,
                                           capabilities.repeat, options.successStatus);
  } catch (const std::exception& error) {
    session::giveBack();
    std::fprintf(stderr, "screenbook view: %s\n", error.what());
    return kStatusNoTerminal;
  }

  Setup setup;
  setup.programPath = options.programPath;
  setup.programFile = options.programFile;
  machine = std::make_unique<Machine>(std::move(setup), *frontend);
  frontend->start(*machine, signals, std::move(capabilities.early));
  program();
  machine->addFault("the program returned without ending through DOS");
  frontend->ended(*machine, 0);
}

}  // namespace machine::terminal
