// The terminal front-end: the Frontend the machine calls, and the start.
//
// - The main thread runs the program. Its calls into the machine reach the hooks below: a
//   block copy into text memory, a mouse query and a delay all bring the terminal up to date
//   with text memory (painter.h); a delay really waits, and tells the reader that the program
//   waits (key timing, machine/frontend/key_timing.h); a mouse query that comes when the
//   program is waiting for input (machine/frontend/idle.h) waits for input, since nothing the
//   program waits for can change without it.
// - The reader thread (terminal_reader.h) owns the terminal's input, the key timing and the
//   signals that concern the terminal.
#include "machine/terminal/terminal_frontend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "machine/frontend/book_status.h"
#include "machine/frontend/idle.h"
#include "machine/frontend/run_end.h"
#include "machine/machine.h"
#include "machine/terminal/colours.h"
#include "machine/terminal/input_delivery.h"
#include "machine/terminal/painter.h"
#include "machine/terminal/terminal_reader.h"
#include "machine/terminal/terminal_session.h"
#include "textmode/book_layout.h"

namespace machine::terminal {

namespace {

// The longest single idle wait; the program then polls once more and waits again.
constexpr int kIdleWaitMs = 1000;
// The longest a wait lasts beyond its end for the reader's answer (a busy machine).
constexpr uint64_t kAnswerWaitMs = 100;
constexpr int kStatusNoTerminal = 2;

int eventFd() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) {
    throw std::runtime_error(std::string("cannot make a wake-up event (eventfd: ") +
                             std::strerror(errno) + ")");
  }
  return fd;
}

class TerminalFrontend final : public Frontend {
 public:
  TerminalFrontend(ColourSettings colours, bool kitty, bool synchronized, Repeat repeat,
                   int successStatus, int signals)
      : wakeMain_(eventFd()),
        wakeReader_(eventFd()),
        painter_(session::fd(), colours, synchronized, repeat),
        delivery_(clock_, kitty, wakeMain_, wakeReader_),
        reader_(painter_, delivery_, clock_, kitty, wakeReader_, signals),
        successStatus_(successStatus) {}

  // Starts the reader; `early` holds what the terminal sent during the start-up queries.
  void start(Machine& machine, std::vector<InputEvent> early) {
    startScreen_.assign(machine.textMemory(), machine.textMemory() + kTextMemoryBytes);
    delivery_.attach(machine);
    reader_.start(std::move(early));
  }

  void frame(Machine& machine) override {
    idle_.busy();
    // With a mouse the program hides the pointer around each copy and shows it again: the
    // picture is complete at the next mouse query or delay.
    if (!machine.mousePresent()) refresh(machine);
  }

  void delay(Machine& machine, uint32_t milliseconds) override {
    idle_.busy();
    refresh(machine);
    const uint64_t wait = delivery_.waitBegan(machine);
    machine.advanceMicros(static_cast<uint64_t>(milliseconds) * 1000);
    const uint64_t deadline = clock_.nowMs() + milliseconds;
    for (;;) {
      const uint64_t now = clock_.nowMs();
      if (now >= deadline) break;
      waitMain(static_cast<int>(deadline - now));
    }
    delivery_.awaitAnswer(wait, deadline + kAnswerWaitMs);
    delivery_.take(machine);
  }

  void mouseQuery(Machine& machine) override {
    refresh(machine);
    delivery_.take(machine);
    const uint64_t generation = delivery_.generation();
    if (generation != lastGeneration_) {
      lastGeneration_ = generation;
      idle_.busy();
      return;
    }
    if (!idle_.quietQuery()) return;
    if (delivery_.pending() || machine.inputPending()) return;
    // The idle wait is a wait of the program's too: the releases that waited for one come.
    delivery_.waitBegan(machine);
    waitMain(kIdleWaitMs);
    delivery_.take(machine);
  }

  [[noreturn]] void ended(Machine& machine, int status) override {
    reader_.stop();
    std::string text;
    {
      std::lock_guard lock(painter_.outputLock());
      session::giveBack();
      text = frontend::endText(machine.textMemory(), machine.rows(), startScreen_);
    }
    delivery_.detach();
    writeAll(session::fd(), text);
    // A terminal cannot load a font: said once, after the screen is given back.
    if (ownFontShown_)
      writeAll(session::fd(),
               "screenbook view: a page has a font of its own, which a terminal cannot show; "
               "its characters were shown as code page 437's\n");
    if (!isatty(STDOUT_FILENO)) writeAll(STDOUT_FILENO, machine.standardOutput());
    std::fflush(nullptr);
    _exit(frontend::exitStatus(status, successStatus_));
  }

 private:
  void fileRead(Machine&, uint32_t position, const uint8_t* bytes, std::size_t count) override {
    status_.read(position, bytes, count);
  }

  void refresh(Machine& machine) {
    // The page's own colours (the DAC through the attribute controller), as 24-bit colour
    // where the terminal takes it, else the nearest of its 16.
    std::array<textmode::Rgb, 16> colours{};
    for (int c = 0; c < 16; ++c) colours[static_cast<std::size_t>(c)] = machine.vga().colour(c);
    if (!machine.vga().romFontShown()) ownFontShown_ = true;
    const bool changed =
        painter_.show(machine.textMemory(), machine.rows(), machine.blinkEnabled(), colours);
    if ((changed || !statusSet_) && painter_.statusRoom() && machine.rows() == kWindowRows) {
      painter_.setStatus(status_.line(machine.textMemory(), kColumns));
      statusSet_ = true;
    }
  }

  void waitMain(int milliseconds) {
    pollfd wakeUp{wakeMain_, POLLIN, 0};
    if (::poll(&wakeUp, 1, milliseconds) > 0) {
      uint64_t count = 0;
      [[maybe_unused]] const ssize_t got = ::read(wakeMain_, &count, sizeof count);
    }
  }

  SteadyClock clock_;
  int wakeMain_;
  bool ownFontShown_ = false;  // a page with a font of its own was shown
  int wakeReader_;
  Painter painter_;
  InputDelivery delivery_;
  TerminalReader reader_;
  int successStatus_;
  std::vector<uint8_t> startScreen_;
  frontend::IdleDetector idle_;
  frontend::BookStatus status_;
  bool statusSet_ = false;
  uint64_t lastGeneration_ = 0;
};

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

  static std::unique_ptr<TerminalFrontend> terminalFrontend;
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
    colours.brightBackgrounds = options.brightBackgrounds;
    terminalFrontend =
        std::make_unique<TerminalFrontend>(colours, capabilities.kitty, capabilities.synchronized,
                                           capabilities.repeat, options.successStatus, signals);
  } catch (const std::exception& error) {
    session::giveBack();
    std::fprintf(stderr, "screenbook view: %s\n", error.what());
    return kStatusNoTerminal;
  }

  Setup setup;
  setup.programPath = options.programPath;
  setup.programFile = options.programFile;
  setup.pointerAfterMove = true;
  machine = std::make_unique<Machine>(std::move(setup), *terminalFrontend);
  terminalFrontend->start(*machine, std::move(capabilities.early));
  program();
  machine->addFault("the program returned without ending through DOS");
  terminalFrontend->ended(*machine, 0);
}

}  // namespace machine::terminal
