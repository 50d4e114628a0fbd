/*
 * Holds the process's one terminal from opening it to handing it back. open() saves the modes that
 * rawModes() starts from and giveBack() restores, so it has to succeed before the rest is used.
 * take() turns on raw mode and the screen modes and then sets a flag; normal ends, crash handlers
 * and endBySignal() all meet in giveBack(), where that flag lets one caller through. takeSignals()
 * turns the other signals into data on a descriptor, so that ordinary code can act on them.
 */
#include "machine/terminal/terminal_session.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace machine::terminal::session {

namespace {

// Kitty keyboard flags: disambiguate (1), event types (2), all keys as escape codes (8).
constexpr const char* kKittyPush = "\x1b[>11u";
constexpr const char* kKittyPop = "\x1b[<u";
constexpr const char* kEnterModes = "\x1b[?1049h\x1b[?25l\x1b[?1003h\x1b[?1006h\x1b[?1004h";
// Undoes kEnterModes in reverse, leaving the alternate screen last. The first three sequences end
// a synchronized update, a colour and a scroll region that a half-finished paint may have left on.
constexpr const char* kLeaveModes =
    "\x1b[?2026l\x1b[0m\x1b[r\x1b[?1004l\x1b[?1006l\x1b[?1003l\x1b[?25h\x1b[?1049l";

int ttyFd = -1;
termios savedTermios{};
std::atomic<bool> terminalTaken{false};
std::atomic<bool> popKitty{false};

// Async-signal-safe.
void writeAll(const char* data, std::size_t size) {
  // A write may take only part of the data, so the loop goes on from where it stopped. A full
  // terminal (EAGAIN) is given up to 100 ms to drain before the next try; other errors end the
  // attempt silently, as a signal handler has nobody to tell.
  while (size > 0) {
    const ssize_t written = ::write(ttyFd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd out{ttyFd, POLLOUT, 0};
        ::poll(&out, 1, 100);
        continue;
      }
      return;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void writeAll(const char* text) { writeAll(text, std::strlen(text)); }

// Starting from the saved modes keeps every setting not named here. With ISIG off, Ctrl-C and
// Ctrl-Z arrive as bytes instead of raising signals; with OPOST off, "\n" moves down without
// returning to column 0.
termios rawModes() {
  termios raw = savedTermios;
  raw.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  return raw;
}

void setRaw() {
  const termios raw = rawModes();
  if (tcsetattr(ttyFd, TCSADRAIN, &raw) != 0) {
    throw std::runtime_error(std::string("the terminal refuses raw mode (tcsetattr: ") +
                             std::strerror(errno) + ")");
  }
}

// Synchronous faults: they cannot wait for the reader.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

// SA_NODEFER leaves the signal unblocked while this runs, so the raise takes effect at once
// instead of staying pending until the handler returns.
void onCrash(int signal) {
  giveBack();
  // SA_RESETHAND has put the default action back: let it end the process as it would have.
  raise(signal);
}

bool isCrash(int signal) {
  for (int crash : kCrashSignals) {
    if (crash == signal) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> open() {
  ttyFd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (ttyFd < 0 || tcgetattr(ttyFd, &savedTermios) != 0) {
    if (ttyFd >= 0) ::close(ttyFd);
    ttyFd = -1;
    return "there is no terminal to show the book in; run it in a terminal, or give --script";
  }
  return std::nullopt;
}

int fd() { return ttyFd; }

// SIGKILL counts as false: it can be neither blocked nor read from a signalfd.
bool endsProcess(int signal) {
  switch (signal) {
    case SIGCHLD:
    case SIGCONT:
    case SIGSTOP:
    case SIGTSTP:
    case SIGTTIN:
    case SIGTTOU:
    case SIGURG:
    case SIGWINCH:
    case SIGKILL:
      return false;
    default:
      return signal > 0 && signal < NSIG;
  }
}

int takeSignals() {
  sigset_t handled;
  sigemptyset(&handled);
  // endsProcess() rejects these five, so the loop below would not add them.
  for (int signal : {SIGWINCH, SIGTSTP, SIGTTIN, SIGTTOU, SIGCONT}) sigaddset(&handled, signal);
  for (int signal = 1; signal < NSIG; ++signal) {
    // SIGUSR1 hands input to the main thread; glibc keeps the two below SIGRTMIN for itself.
    if (signal == SIGUSR1 || signal == SIGKILL || signal == SIGSTOP || isCrash(signal)) continue;
    if (signal >= 32 && signal < SIGRTMIN) continue;
    if (endsProcess(signal)) sigaddset(&handled, signal);
  }
  // Blocking comes before the signalfd: an unblocked signal would take its default action instead
  // of waiting to be read.
  if (pthread_sigmask(SIG_BLOCK, &handled, nullptr) != 0) {
    throw std::runtime_error("cannot block the terminal's signals");
  }
  const int signals = signalfd(-1, &handled, SFD_CLOEXEC);
  if (signals < 0) {
    throw std::runtime_error(std::string("cannot read the terminal's signals (signalfd: ") +
                             std::strerror(errno) + ")");
  }
  for (int signal : kCrashSignals) {
    struct sigaction action {};
    action.sa_handler = onCrash;
    action.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
  }
  return signals;
}

void waitForForeground() {
  // Checked again after each stop, because the job may be continued while still in the background
  // (`bg`).
  while (tcgetpgrp(ttyFd) != getpgrp()) {
    // A job that touches its terminal from the background stops (SIGTTOU) until `fg`. Where
    // SIGTTOU is ignored or blocked it would not stop: SIGSTOP then, never a busy loop.
    struct sigaction current {};
    sigaction(SIGTTOU, nullptr, &current);
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    const bool ttouStops = current.sa_handler == SIG_DFL && sigismember(&mask, SIGTTOU) == 0;
    if (kill(0, ttouStops ? SIGTTOU : SIGSTOP) != 0) kill(getpid(), SIGSTOP);
  }
}

void take(bool kitty) {
  // First, because it may throw: then no mode sequence has been written and giveBack() has nothing
  // to undo.
  setRaw();
  writeAll(kEnterModes);
  if (kitty) writeAll(kKittyPush);
  terminalTaken = true;
}

void setKitty(bool kitty) {
  if (kitty && !popKitty) writeAll(kKittyPush);
  popKitty = kitty;
}

void rawModeAgain() {
  if (terminalTaken) setRaw();
}

void giveBack() {
  if (!terminalTaken.exchange(false)) return;
  // Popped before the alternate screen is left, since the protocol keeps separate flags for each
  // screen.
  if (popKitty) writeAll(kKittyPop);
  writeAll(kLeaveModes);
  tcsetattr(ttyFd, TCSADRAIN, &savedTermios);
}

bool taken() { return terminalTaken; }

void endBySignal(int signal) {
  giveBack();
  // The default action is set before unblocking, since a blocked signal would only stay pending
  // after raise(). If the process still lives, it exits with the shell's convention: 143 for
  // SIGTERM (15).
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);
}

}  // namespace machine::terminal::session
