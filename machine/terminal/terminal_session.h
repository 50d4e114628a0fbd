// The process's terminal as a session: taken from /dev/tty as found (raw keys, alternate
// screen, cursor hidden, mouse and focus reports, the kitty keyboard flags), and given back
// exactly as found from anywhere: a normal end, a signal from outside whose default action
// ends the process, a crash. Also the waits for the foreground (started with `&`, suspended
// with Ctrl-Z), which stop the process instead of spinning.
//
// One terminal per process: the state is global, so that signal handlers can give the
// terminal back with async-signal-safe calls alone.
#pragma once

#include <optional>
#include <string>

namespace machine::terminal::session {

// Opens the controlling terminal and records its modes. The message when there is none.
std::optional<std::string> open();
int fd();

// Blocks, on this thread and every thread started after, the signals the reader reads from
// the returned signalfd: resize, suspend and continue, and every catchable signal whose
// default action ends the process (but the crashes, which cannot wait: their handlers give
// the terminal back and end the process as the signal would). Fails with a message.
int takeSignals();
// True for a signal whose default action ends the process.
bool endsProcess(int signal);

// Waits, stopped, until the process's group is the terminal's foreground.
void waitForForeground();

// Raw mode and the modes of a live view; `kitty` pushes the keyboard flags too. Fails with a
// message (std::runtime_error) when the terminal refuses its modes.
void take(bool kitty);
// Whether leaving pops the kitty flags (set once the terminal has answered).
void setKitty(bool kitty);
// Raw mode again after someone else stopped and continued the process.
void rawModeAgain();
// Async-signal-safe and idempotent.
void giveBack();
bool taken();

// The terminal back, then the signal's own end (its default action).
[[noreturn]] void endBySignal(int signal);

}  // namespace machine::terminal::session
