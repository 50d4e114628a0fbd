#include "machine/terminal/terminal_reader.h"

#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>
#include <optional>

#include "machine/terminal/terminal_session.h"

namespace machine::terminal {

namespace {

// A lone ESC is the Esc key when nothing follows within this time.
constexpr int kEscapeWaitMs = 40;
// How long the terminal may take to answer the start-up queries.
constexpr int kQueryWaitMs = 1500;
// The kitty keyboard query, the synchronized-output query, two tests of REP, and DA1, which
// every terminal answers (so its answer ends the wait). The tests (on the alternate screen,
// which the first frame clears): an ASCII space at the second row's first cell, a no-break
// space (UTF-8) at the third's, each followed by REP and a cursor position report; a terminal
// that repeats the glyph reports the third column, one that does not the second.
constexpr const char* kQueries =
    "\x1b[?u\x1b[?2026$p\x1b[2H \x1b[b\x1b[6n\x1b[3H\xc2\xa0\x1b[b\x1b[6n\x1b[c";
// The 0-based rows of the tests, and the column the cursor reaches where REP repeated.
constexpr int kAsciiTestRow = 1;
constexpr int kUtf8TestRow = 2;
constexpr int kRepeatedColumn = 2;
constexpr uint8_t kScanQ = 0x10;
constexpr uint8_t kScanSlash = 0x35;
constexpr uint8_t kScanF1 = 0x3B;
// DA1's first parameter from which a terminal repeats a glyph (REP): 64, a VT420.
constexpr int kRepeatingClass = 64;

}  // namespace

Capabilities askTerminal() {
  Capabilities capabilities;
  const int tty = session::fd();
  writeAll(tty, kQueries);
  InputDecoder decoder;
  SteadyClock clock;
  const uint64_t deadline = clock.nowMs() + kQueryWaitMs;
  std::vector<InputEvent> events;
  bool answered = false;
  // What the tests of REP found, once the terminal has answered them.
  std::optional<bool> asciiRepeated;
  std::optional<bool> utf8Repeated;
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
        case InputEvent::Kind::kCursorPosition:
          // The tests say, whatever class the terminal answers as: libvterm and tmux answer
          // as a VT100, kitty as a VT220, and all three repeat (tmux no UTF-8 character).
          if (event.row == kAsciiTestRow) asciiRepeated = event.column == kRepeatedColumn;
          if (event.row == kUtf8TestRow) utf8Repeated = event.column == kRepeatedColumn;
          break;
        case InputEvent::Kind::kDeviceAttributes:
          if (utf8Repeated) {
            capabilities.repeat = *utf8Repeated                   ? Repeat::kAll
                                  : asciiRepeated.value_or(false) ? Repeat::kAscii
                                                                  : Repeat::kNone;
          } else if (event.value >= kRepeatingClass) {
            // Without the tests' answers: REP came with the VT420 class of terminals; those
            // that answer as one or a later class (xterm, the VTE terminals) repeat a glyph.
            capabilities.repeat = Repeat::kAll;
          }
          answered = true;
          break;
        default:
          capabilities.early.push_back(event);
      }
    }
  }
  return capabilities;
}

TerminalReader::TerminalReader(Painter& painter, InputDelivery& delivery, const SteadyClock& clock,
                               bool kitty, int wakeReader, int signals)
    : painter_(painter),
      delivery_(delivery),
      clock_(clock),
      kitty_(kitty),
      wakeReader_(wakeReader),
      signalFd_(signals) {}

void TerminalReader::start(std::vector<InputEvent> early) {
  thread_ = std::thread([this, early = std::move(early)]() mutable { readLoop(std::move(early)); });
}

void TerminalReader::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t put = ::write(wakeReader_, &one, sizeof one);
  thread_.join();
}

// Ends the run from the reader: the lock first, so that a frame being written ends and the
// main thread writes nothing after the terminal is given back.
[[noreturn]] void TerminalReader::endBySignal(int signal) {
  painter_.outputLock().lock();
  session::endBySignal(signal);
}

// Leaves from the too-small message, as the reader asked: the terminal back, status 0.
[[noreturn]] void TerminalReader::leave() {
  painter_.outputLock().lock();
  session::giveBack();
  _exit(0);
}

namespace {

// Which way a key moves the viewer's window: +1 down the page, -1 up it or to another page's
// top, 0 neither.
int keyDirection(const PcKey& key) {
  switch (key.code) {
    case kScanDown:
    case kScanPgDn:
    case kScanEnd:
      return 1;
    case kScanUp:
    case kScanPgUp:
    case kScanHome:
    case kScanEsc:
    case kScanEnter:
      return -1;
    default:
      return 0;
  }
}

}  // namespace

void TerminalReader::handleEvent(const InputEvent& event) {
  // ? or F1 shows the keys over the window until the next key, which only closes them; the
  // program sees neither.
  if (event.kind == InputEvent::Kind::kKey && event.action == KeyAction::kPress &&
      !painter_.messageShown()) {
    const bool help =
        event.key == PcKey{kScanF1, false} ||
        (event.key == PcKey{kScanSlash, false} && (event.modifiers & modifier::kShift) != 0);
    if (painter_.helpShown()) {
      painter_.setHelp(false);
      return;
    }
    if (help) {
      painter_.setHelp(true);
      return;
    }
  }
  // Where the terminal has fewer rows than the screen, the view follows the viewer: to the
  // rows a key scrolls in, to the edge row the mouse reaches for.
  if (event.kind == InputEvent::Kind::kKey && event.action != KeyAction::kRelease) {
    if (const int direction = keyDirection(event.key); direction != 0) {
      painter_.follow(direction);
    }
  } else if (event.kind == InputEvent::Kind::kMouse) {
    if (event.button == 64 || event.button == 65) {
      if (event.down) painter_.follow(event.button == 64 ? -1 : 1);
    } else {
      painter_.followMouse(event.row);
    }
  }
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
void TerminalReader::suspend() {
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

void TerminalReader::handleSignal(int signal) {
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

void TerminalReader::handleEvents(const std::vector<InputEvent>& events) {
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

void TerminalReader::readLoop(std::vector<InputEvent> early) {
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
    std::array<pollfd, 3> fds{{{tty, POLLIN, 0}, {signalFd_, POLLIN, 0}, {wakeReader_, POLLIN, 0}}};
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR) break;
    if (stopping_) break;
    if ((fds[2].revents & POLLIN) != 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeReader_, &count, sizeof count);
    }
    delivery_.serviceWaits();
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

}  // namespace machine::terminal
