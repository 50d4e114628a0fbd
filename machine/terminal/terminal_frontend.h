// Live viewing: the virtual PC's screen, keyboard and mouse are the user's terminal.
//
// Use (from the view command):
//
//   machine::terminal::TerminalOptions options;
//   options.programFile = book;           // the host file that is the program's own file
//   options.programPath = "C:\\DEMO.EXE";  // the path DOS reports for it
//   options.brightBackgrounds = brightBackgroundsFlag;                // bit 7 as bright background
//   instead of blink return machine::terminal::runInTerminal(options, viewerMain);
//
// runInTerminal takes the terminal (alternate screen, cursor hidden, raw keys, mouse
// reports, the kitty keyboard protocol where the terminal has it), builds a fresh virtual PC
// whose front-end it is, and calls `program` on this thread. The program's end gives the
// terminal back exactly as found, writes there what the program wrote on the console at its
// end (the banner, the low-memory line, a failure report), and ends the process with the
// program's exit status (0 for `successStatus`); so does every other way out (a signal from
// outside, a crash), with the signal's usual status. It returns only when there is no terminal to
// run in (no /dev/tty, or TERM=dumb), after a message on standard error, with exit status 2.
#pragma once

#include <filesystem>
#include <string>

namespace machine::terminal {

struct TerminalOptions {
  std::filesystem::path programFile;
  std::string programPath;
  bool brightBackgrounds = false;
  // The program's exit status (its low byte) that means a normal end: the process then
  // exits with 0. Every other status is passed on; -1: none.
  int successStatus = -1;
};

int runInTerminal(const TerminalOptions& options, void (*program)());

}  // namespace machine::terminal
