#include "machine/script/scripted_run.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

namespace machine::script {

namespace {

constexpr std::size_t kRecordedRows = 25;
constexpr std::size_t kRecordedBytes = kRecordedRows * kRowBytes;
// CPU time without a single call into the machine after which the program is taken to spin
// on memory alone (a wait for the keyboard without a mouse): virtual time then jumps to the
// next event.
constexpr long kSpinTickMicros = 1000;
// A program that asks the mouse driver for its state call after call, with no other call in
// between and nothing arriving, only polls: virtual time then jumps towards the next event.
// The jump is a whole number of such calls that every polling loop of up to 10 queries a pass
// divides (2520 = lcm(1..10)), and stops short of the call at which the event lands, so that
// the program is at the same query of its loop as without the jump and the record is the
// same byte for byte. It is taken after as many idle queries, so that the loop has shown
// itself.
constexpr uint64_t kPollPeriodCalls = 2520;

std::string hexRow(const uint8_t* row) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex(kRowBytes * 2, '0');
  for (std::size_t i = 0; i < kRowBytes; ++i) {
    hex[2 * i] = kDigits[row[i] >> 4];
    hex[2 * i + 1] = kDigits[row[i] & 0xF];
  }
  return hex;
}

// What the VGA shows a frame in beyond its cells: a font other than the ROM's (its digest,
// 0 for none) and colours other than the VGA's own 16. Plain data: it is taken inside a
// signal handler too.
struct Look {
  uint32_t font = 0;
  bool ownColours = false;
  std::array<textmode::Rgb, 16> colours{};
};

Look lookOf(const Vga& vga) {
  Look look;
  look.font = vga.fontDigest();
  look.ownColours = !vga.defaultColours();
  if (look.ownColours)
    for (int c = 0; c < 16; ++c) look.colours[static_cast<std::size_t>(c)] = vga.colour(c);
  return look;
}

std::string hexColour(const textmode::Rgb& colour) {
  char text[7];
  std::snprintf(text, sizeof text, "%02x%02x%02x", colour.red, colour.green, colour.blue);
  return text;
}

std::string hexWord(uint16_t word) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", word);
  return text;
}

// Standard output as JSON text: each byte stands for the character of the same number.
std::string latin1ToUtf8(const std::string& bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text += c;
    } else {
      text += static_cast<char>(0xC0 | byte >> 6);
      text += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return text;
}

void stopSpinTimer();

class ScriptFrontend final : public Frontend {
 public:
  ScriptFrontend(const Script& script, const RecordTarget& record)
      : script_(script), record_(record.file), lostMessage_(record.lostMessage) {}

  void enteredCall(Machine& machine) override {
    if (machine.inInterrupt()) return;
    writeHeldFrames(machine);
    deliverDue(machine);
    if (machine.micros() >= stopMicros()) stop(machine);
  }

  void mouseQuery(Machine& machine) override {
    const uint64_t calls = machine.calls();
    const bool idle = calls == lastQueryCall_ + 1 && next_ == lastQueryNext_ &&
                      !machine.inputPending() && !machine.inInterrupt();
    lastQueryCall_ = calls;
    lastQueryNext_ = next_;
    if (!idle) {
      idleQueries_ = 0;
      return;
    }
    if (++idleQueries_ < kPollPeriodCalls) return;
    uint64_t target = stopMicros();
    if (next_ < script_.events.size()) target = std::min(target, eventMicros(next_));
    const uint64_t now = machine.micros();
    if (target <= now) return;
    // The call at which the event lands, counted from this one, and the jump short of it.
    const uint64_t landing = (target - now + kCallCostMicros - 1) / kCallCostMicros;
    const uint64_t jump = (landing - 1) / kPollPeriodCalls * kPollPeriodCalls;
    if (jump > 0) machine.setMicros(now + jump * kCallCostMicros);
  }

  void delay(Machine& machine, uint32_t milliseconds) override {
    writeHeldFrames(machine);
    const uint64_t target = machine.micros() + uint64_t{milliseconds} * 1000;
    while (next_ < script_.events.size() && eventMicros(next_) <= target &&
           eventMicros(next_) < stopMicros()) {
      machine.setMicros(std::max(machine.micros(), eventMicros(next_)));
      deliverDue(machine);
    }
    if (stopMicros() <= target) {
      machine.setMicros(std::max(machine.micros(), stopMicros()));
      stop(machine);
    }
    machine.setMicros(target);
  }

  void frame(Machine& machine) override {
    if (inSignal_) {
      // Drawn by the program's keyboard handler, run from the spin timer's signal: kept as it
      // is, written once the signal is over.
      if (heldCount_ < held_.size()) {
        HeldFrame& held = held_[heldCount_++];
        held.millis = machine.millis();
        held.blink = machine.blinkEnabled();
        held.look = lookOf(machine.vga());
        std::copy_n(machine.textMemory(), kRecordedBytes, held.screen.begin());
      } else {
        ++heldLost_;
      }
      return;
    }
    writeHeldFrames(machine);
    writeFrame(machine.textMemory(), machine.millis(), machine.blinkEnabled(),
               lookOf(machine.vga()));
  }

  void writeFrame(const uint8_t* text, uint64_t millis, bool blink, const Look& look) {
    const bool same = frames_ > 0 && std::equal(text, text + kRecordedBytes, last_.begin());
    std::copy_n(text, kRecordedBytes, last_.begin());
    ++frames_;
    std::fprintf(record_, "{\"frame\":%llu,\"t\":%llu,", static_cast<unsigned long long>(frames_),
                 static_cast<unsigned long long>(millis));
    if (!blink) std::fputs("\"blink\":false,", record_);
    if (look.font != 0) std::fprintf(record_, "\"font\":\"%08x\",", look.font);
    if (look.ownColours) {
      std::fputs("\"palette\":[", record_);
      for (std::size_t c = 0; c < look.colours.size(); ++c)
        std::fprintf(record_, "%s\"%s\"", c == 0 ? "" : ",", hexColour(look.colours[c]).c_str());
      std::fputs("],", record_);
    }
    if (same) {
      std::fputs("\"same\":true}\n", record_);
      checkRecord();
      return;
    }
    std::fputs("\"screen\":[", record_);
    for (std::size_t row = 0; row < kRecordedRows; ++row) {
      std::fprintf(record_, "%s\"%s\"", row == 0 ? "" : ",",
                   hexRow(text + row * kRowBytes).c_str());
    }
    std::fputs("]}\n", record_);
    checkRecord();
  }

  [[noreturn]] void ended(Machine& machine, int status) override {
    if (inSignal_) leaveSignal(status);
    finish(machine, "exit", status);
    _exit(status);
  }

  // Where the run goes when it ends inside the spin timer's signal: out of the handler, to
  // write the end of the record in ordinary code.
  sigjmp_buf outside_;

  // Called once a signal handler has jumped out: the run ends here, with `how` from
  // leaveSignal.
  [[noreturn]] void endedInSignal(Machine& machine, int how) {
    stopSpinTimer();
    inSignal_ = false;
    machine.holdFaults(false);
    writeHeldFrames(machine);
    if (how == kStopJump) stop(machine);
    const int status = how - kExitJump;
    finish(machine, "exit", status);
    _exit(status);
  }

  // Called from the profiling timer's signal handler.
  void onSpinSignal(Machine& machine) {
    if (finishing_) return;
    inSignal_ = true;
    machine.holdFaults(true);
    spinTick(machine);
    machine.holdFaults(false);
    inSignal_ = false;
  }

  void beginFinishing() { finishing_ = true; }

  // Called from the profiling timer's signal while the program runs its own code.
  void spinTick(Machine& machine) {
    if (machine.inCall()) return;
    const uint64_t calls = machine.calls();
    if (calls != lastCalls_) {
      lastCalls_ = calls;
      return;
    }
    if (next_ < script_.events.size() && eventMicros(next_) < stopMicros()) {
      machine.setMicros(std::max(machine.micros(), eventMicros(next_)));
      deliverDue(machine);
      return;
    }
    machine.setMicros(std::max(machine.micros(), stopMicros()));
    leaveSignal(-1);
  }

  static constexpr int kStopJump = 1;
  static constexpr int kExitJump = 2;  // plus the exit status

 private:
  struct HeldFrame {
    uint64_t millis = 0;
    bool blink = true;
    Look look;
    std::array<uint8_t, kRecordedBytes> screen{};
  };

  [[noreturn]] void leaveSignal(int status) {
    finishing_ = true;
    siglongjmp(outside_, status < 0 ? kStopJump : kExitJump + status);
  }

  void writeHeldFrames(Machine& machine) {
    if (inSignal_) return;
    for (std::size_t i = 0; i < heldCount_; ++i) {
      writeFrame(held_[i].screen.data(), held_[i].millis, held_[i].blink, held_[i].look);
    }
    heldCount_ = 0;
    if (heldLost_ > 0) {
      machine.addFault(std::to_string(heldLost_) +
                       " copies into text memory inside one keyboard interrupt were not recorded");
      heldLost_ = 0;
    }
  }

  uint64_t eventMicros(std::size_t index) const { return script_.events[index].atMicros; }
  uint64_t stopMicros() const { return script_.stopAtMillis * 1000; }

  void deliverDue(Machine& machine) {
    while (next_ < script_.events.size() && eventMicros(next_) <= machine.micros()) {
      const Event& event = script_.events[next_++];
      if (event.mouse) machine.queueMouseEvent(*event.mouse);
      for (const uint8_t byte : event.keyboardBytes) {
        // A long line of bytes fills the keyboard's queue: the bytes queued so far are
        // delivered first, so that none is lost.
        if (!machine.queueKeyboardByte(byte)) {
          machine.serviceInput();
          machine.queueKeyboardByte(byte);
        }
      }
      machine.serviceInput();
    }
  }

  [[noreturn]] void stop(Machine& machine) {
    if (inSignal_) leaveSignal(-1);
    finish(machine, "stopped", -1);
    _exit(kStoppedStatus);
  }

  // A record that lost a line is worth nothing: the run ends at once, and says so.
  void checkRecord() {
    if (std::ferror(record_) == 0) return;
    recordLost(errno);
  }

  [[noreturn]] void recordLost(int error) {
    std::fprintf(stderr, "%s: %s\n", lostMessage_.c_str(), std::strerror(error != 0 ? error : EIO));
    _exit(kRecordLostStatus);
  }

  // The end line, then the record flushed and closed, every step checked.
  void closeRecord() {
    errno = 0;
    if (std::fflush(record_) != 0 || std::ferror(record_) != 0) recordLost(errno);
    std::FILE* file = record_;
    record_ = nullptr;
    if (file != stdout && std::fclose(file) != 0) recordLost(errno);
  }

  void finish(Machine& machine, const char* how, int status) {
    finishing_ = true;
    writeHeldFrames(machine);
    nlohmann::ordered_json end;
    end["end"] = how;
    end["t"] = machine.millis();
    end["exit"] = status < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(status);
    end["stdout"] = latin1ToUtf8(machine.standardOutput());
    nlohmann::ordered_json screen = nlohmann::ordered_json::array();
    for (std::size_t row = 0; row < static_cast<std::size_t>(machine.rows()); ++row) {
      screen.push_back(hexRow(machine.textMemory() + row * kRowBytes));
    }
    end["screen"] = std::move(screen);
    end["blink"] = machine.blinkEnabled();
    const Look look = lookOf(machine.vga());
    char digest[9];
    std::snprintf(digest, sizeof digest, "%08x", look.font);
    end["font"] = look.font != 0 ? nlohmann::ordered_json(digest) : nlohmann::ordered_json(nullptr);
    nlohmann::ordered_json colours = nullptr;
    if (look.ownColours) {
      colours = nlohmann::ordered_json::array();
      for (const auto& colour : look.colours) colours.push_back(hexColour(colour));
    }
    end["palette"] = std::move(colours);
    end["cursor"] = {machine.cursorColumn0() + 1, machine.cursorRow0() + 1};
    end["cursorShape"] = hexWord(machine.cursorShape());
    end["keyboardVector"] = machine.keyboardVectorOriginal() ? "original" : "replaced";
    end["pointer"] = machine.pointerShown() ? "shown" : "hidden";
    nlohmann::ordered_json keys = nlohmann::ordered_json::array();
    for (const uint16_t key : machine.biosKeys()) keys.push_back(hexWord(key));
    end["biosKeys"] = std::move(keys);
    end["faults"] = machine.faults();
    std::fprintf(record_, "%s\n", end.dump().c_str());
    closeRecord();
  }

  const Script& script_;
  std::FILE* record_;
  std::string lostMessage_;
  std::size_t next_ = 0;
  uint64_t frames_ = 0;
  uint64_t lastCalls_ = UINT64_MAX;
  uint64_t lastQueryCall_ = UINT64_MAX - 1;
  std::size_t lastQueryNext_ = 0;
  uint64_t idleQueries_ = 0;
  std::array<uint8_t, kRecordedBytes> last_{};
  volatile sig_atomic_t inSignal_ = 0;
  volatile sig_atomic_t finishing_ = 0;
  std::array<HeldFrame, 64> held_{};
  std::size_t heldCount_ = 0;
  uint64_t heldLost_ = 0;
};

ScriptFrontend* activeFrontend = nullptr;

// The handler only moves due input into the machine's lock-free queues and raises the
// keyboard interrupt, as the hardware would; faults are kept in parts, frames held, and an
// end leaves the handler before anything is formatted or written.
void onProfileTick(int) {
  const int saved = errno;
  if (activeFrontend != nullptr) activeFrontend->onSpinSignal(Machine::current());
  errno = saved;
}

void startSpinTimer() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = onProfileTick;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPROF, &action, nullptr);
  itimerval timer{};
  timer.it_interval.tv_usec = kSpinTickMicros;
  timer.it_value.tv_usec = kSpinTickMicros;
  setitimer(ITIMER_PROF, &timer, nullptr);
}

void stopSpinTimer() {
  itimerval timer{};
  setitimer(ITIMER_PROF, &timer, nullptr);
}

}  // namespace

void runScripted(const Script& script, const RunTarget& target, const RecordTarget& record,
                 void (*program)()) {
  Setup setup;
  setup.mousePresent = script.mousePresent;
  setup.freeMemory = script.memory;
  setup.rows = script.rows;
  setup.videoMode = script.mode;
  setup.cursorColumn = script.cursorColumn;
  setup.cursorRow = script.cursorRow;
  setup.screen = script.screen;
  setup.typeahead = script.typeahead;
  setup.programPath = target.programPath;
  setup.programFile = target.programFile;
  setup.failRead = script.failRead;
  setup.failReadCode = script.failReadCode;

  static ScriptFrontend frontend(script, record);
  static Machine machine(std::move(setup), frontend);
  activeFrontend = &frontend;
  if (const int how = sigsetjmp(frontend.outside_, 1); how != 0) {
    frontend.endedInSignal(machine, how);
  }
  startSpinTimer();
  program();
  frontend.beginFinishing();
  stopSpinTimer();
  // The program ends through the machine; returning is a fault of its own.
  machine.addFault("the program returned without ending through DOS");
  frontend.ended(machine, 0);
}

}  // namespace machine::script
