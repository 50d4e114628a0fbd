// The terminal's input: the start-up queries' answers, and the reader thread.
//
// The reader thread owns the terminal's input, the key timing and the signals that concern
// the terminal (resize, suspend, the ends from outside): it decodes keys and mouse reports
// and hands them to the program (input_delivery.h), answers the program's waits, suspends and
// resumes the session (terminal_session.h), and repaints after a resize or a resume.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

#include "machine/terminal/input_decoder.h"
#include "machine/terminal/input_delivery.h"
#include "machine/terminal/painter.h"

namespace machine::terminal {

// The terminal's answers to the start-up queries.
struct Capabilities {
  bool kitty = false;
  bool synchronized = false;
  Repeat repeat = Repeat::kNone;
  std::vector<InputEvent> early;  // keys typed meanwhile
};

// Asks the terminal what it can do (the kitty keyboard protocol, synchronized output, REP)
// and waits for the answers, at most a moment.
Capabilities askTerminal();

class TerminalReader {
 public:
  // `wakeReader`: the eventfd that wakes the reader (the delivery's too); `signals`: the
  // session's signalfd.
  TerminalReader(Painter& painter, InputDelivery& delivery, const SteadyClock& clock, bool kitty,
                 int wakeReader, int signals);
  ~TerminalReader() { stop(); }
  TerminalReader(const TerminalReader&) = delete;
  TerminalReader& operator=(const TerminalReader&) = delete;

  // Starts the thread; `early` holds what the terminal sent during the start-up queries.
  void start(std::vector<InputEvent> early);
  // Ends the thread and waits for it.
  void stop();

 private:
  [[noreturn]] void endBySignal(int signal);
  [[noreturn]] void leave();
  void handleEvent(const InputEvent& event);
  void handleEvents(const std::vector<InputEvent>& events);
  void suspend();
  void handleSignal(int signal);
  void readLoop(std::vector<InputEvent> early);

  Painter& painter_;
  InputDelivery& delivery_;
  const SteadyClock& clock_;
  bool kitty_;
  int wakeReader_;
  int signalFd_;
  InputDecoder decoder_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

}  // namespace machine::terminal
