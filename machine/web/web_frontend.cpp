// The browser front-end, compiled to WebAssembly together with the viewer and the virtual PC.
//
// The page (page.html) owns the canvas and the browser's events: it turns key, mouse, wheel
// and touch events into a queue of scan codes and mouse events. The program runs here on the
// only thread there is, and every wait of the program gives the browser its turn: a delay
// sleeps on a timer, and a mouse query that comes when the program is waiting for input
// (machine/frontend/idle.h) waits for the next event (or the next blink of the screen).
// Asyncify turns these waits into returns to the browser's event loop and back. Keys reach
// the program by the key timing every live front-end follows (machine/frontend/key_timing.h),
// on the program's own clock, so that a browser starved of CPU cannot let a tap go unseen;
// the picture comes from the rasteriser (machine/frontend/rasteriser.h), drawn as the page
// asks (machine/frontend/page_look.h): its font at its own height, its letter spacing, its
// aspect ratio, unless the page was told otherwise.
#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <string>
#include <vector>

#include "machine/frontend/book_status.h"
#include "machine/frontend/idle.h"
#include "machine/frontend/key_timing.h"
#include "machine/frontend/page_look.h"
#include "machine/frontend/rasteriser.h"
#include "machine/machine.h"
#include "runtime/runtime.h"
#include "textmode/book_layout.h"

namespace machine::web {

namespace {

// The longest idle wait; nothing the program waits for changes without an event, so this only
// bounds how long it goes unasked.
constexpr double kIdleWaitMs = 10000;
// While the program runs without waiting, the browser still gets its turn this often.
constexpr double kYieldEveryMs = 10;
constexpr uint32_t kCallsBetweenClockReads = 256;

// Events as the page queues them: kind in bits 24-25, the rest as below.
constexpr int kEventKey = 0;     // bits 0-7 make code, bit 8 E0h prefix, bit 9 down,
                                 // bits 10-12 the modifier:: bits its event names
constexpr int kEventMove = 1;    // bits 0-6 column, bits 7-11 row
constexpr int kEventButton = 2;  // bit 0 right (else left), bit 1 down
constexpr std::size_t kButtonIds = 2;

constexpr const char* kBookFile = "/book.exe";
constexpr const char* kProgramPathFallback = "C:\\BOOK.EXE";

}  // namespace

}  // namespace machine::web

// --- the page's side ----------------------------------------------------------------------

EM_JS(int, pageBookSize, (), { return Module.io.book.length; });
EM_JS(void, pageCopyBook, (uint8_t * to), { HEAPU8.set(Module.io.book, to); });
EM_JS(void, pageCopyFont, (uint8_t * to), { HEAPU8.set(Module.io.font, to); });
EM_JS(int, pageProgramPath, (char* to, int room),
      { return stringToUTF8(Module.io.programPath, to, room); });
EM_JS(int, pageNextEvent, (), { return Module.io.next(); });
// What the page was told of drawing: 8 or 9 (pixels a cell), else 0; 1 legacy, 2 square,
// else 0.
EM_JS(int, pageLetterSpacing, (), { return Module.io.letterSpacing; });
EM_JS(int, pageAspect, (), { return Module.io.aspect; });
EM_JS(void, pageResize, (int width, int height, int legacyAspect),
      { Module.io.resize(width, height, legacyAspect); });
// `lines` lines of `width` RGBA pixels at `pixels` to the canvas from its line `firstLine`.
EM_JS(void, pagePresent, (const uint8_t* pixels, int width, int firstLine, int lines),
      { Module.io.present(HEAPU8, pixels, width, firstLine, lines); });
// The status line, read from `text` only when the page draws it (it changes at every pass of
// a held key and is drawn less often); `text` holds it until the next call.
EM_JS(void, pageStatus, (const char* text),
      { Module.io.status(function() { return UTF8ToString(text); }); });
EM_JS(void, pageHelp, (const char* text), { Module.io.help(UTF8ToString(text)); });
EM_JS(void, pageEnded, (int status), { Module.io.ended(status); });
EM_ASYNC_JS(void, pageSleep, (double milliseconds), { await Module.io.sleep(milliseconds); });
EM_ASYNC_JS(void, pageWaitForEvent, (double milliseconds),
            { await Module.io.waitForEvent(milliseconds); });
EM_ASYNC_JS(void, pageYield, (), { await Module.io.yieldNow(); });

namespace machine::web {

namespace {

using namespace machine::frontend;

double nowMs() { return emscripten_get_now(); }

// The program's own time (virtual: it moves only as the program runs or waits), for the key
// timing's deadlines.
class ProgramClock final : public frontend::Clock {
 public:
  uint64_t nowMs() const override { return Machine::current().millis(); }
};

class WebFrontend final : public Frontend {
 public:
  explicit WebFrontend(std::vector<uint8_t> font)
      : painter_(std::move(font)),
        timing_(programClock_, true),
        letterSpacing_(pageLetterSpacing()),
        aspect_(pageAspect()) {
    shown_.fill(0);
    lastYield_ = nowMs();
  }

  void enteredCall(Machine& machine) override {
    if (++calls_ % kCallsBetweenClockReads != 0 || machine.inInterrupt()) return;
    if (nowMs() - lastYield_ < kYieldEveryMs) return;
    refresh(machine);
    giveTurn();
    if (takeInput(machine)) idle_.busy();
  }

  void frame(Machine& machine) override {
    idle_.busy();
    ++frames_;
    // With a mouse the program hides the pointer around each copy and shows it again: the
    // picture is complete at the next mouse query or delay.
    if (!machine.mousePresent()) refresh(machine);
  }

  void delay(Machine& machine, uint32_t milliseconds) override {
    idle_.busy();
    ++waits_;
    refresh(machine);
    waitBegan(machine);
    machine.advanceMicros(static_cast<uint64_t>(milliseconds) * 1000);
    pageSleep(milliseconds);
    lastYield_ = nowMs();
    takeInput(machine);
    refresh(machine);
  }

  void mouseQuery(Machine& machine) override {
    refresh(machine);
    if (takeInput(machine)) {
      idle_.busy();
      return;
    }
    if (!idle_.quietQuery()) return;
    // The program has looked at everything it was given many times over by now.
    ++waits_;
    if (waitBegan(machine) || deliver(machine)) {  // a release that waited for this
      idle_.busy();
      return;
    }
    pageWaitForEvent(nextChangeMs());
    lastYield_ = nowMs();
    takeInput(machine);
  }

  void fileRead(Machine&, uint32_t position, const uint8_t* bytes, std::size_t count) override {
    status_.read(position, bytes, count);
    look_.read(position, bytes, count);
  }

  [[noreturn]] void ended(Machine& machine, int status) override {
    look_.forget();  // DOS's screen now, not a page's
    refresh(machine);
    pageEnded(status);
    // The page starts the book afresh on the next key or click; until then the screen stays
    // as the program's end left it, the cursor blinking under the banner.
    for (;;) {
      pageWaitForEvent(nextChangeMs());
      refresh(machine);
    }
  }

 private:
  struct Pending {
    int kind = kEventKey;
    int value = 0;
  };

  void giveTurn() {
    pageYield();
    lastYield_ = nowMs();
  }

  // Takes what the page has queued and hands the machine what is due; true when anything
  // reached the machine.
  bool takeInput(Machine& machine) {
    for (int event = pageNextEvent(); event >= 0; event = pageNextEvent()) {
      pending_.push_back({event >> 24, event & 0xFFFFFF});
    }
    std::vector<uint8_t> bytes;
    timing_.expire(bytes);
    const bool released = give(machine, bytes);
    return deliver(machine) || released;
  }

  // The program begins a wait: once it has taken in every key byte given so far, the
  // releases that waited for it; true when any went to the machine.
  bool waitBegan(Machine& machine) {
    if (machine.inputPending()) return false;
    std::vector<uint8_t> bytes;
    timing_.passBegan(bytes);
    if (!give(machine, bytes)) return false;
    deliver(machine);
    return true;
  }

  static bool give(Machine& machine, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) machine.queueKeyboardByte(byte);
    return !bytes.empty();
  }

  static std::size_t inputId(const Pending& event) {
    return static_cast<std::size_t>(event.value & 1);
  }

  static bool isPress(const Pending& event) {
    return event.kind == kEventButton && (event.value & 2) != 0;
  }

  // Hands the machine the queued events, in order, up to one whose turn has not come: every
  // event waits behind a key's release that waits (so that each tap of a burst is seen), and
  // a button's release waits as below.
  bool deliver(Machine& machine) {
    bool delivered = false;
    while (!pending_.empty()) {
      if (timing_.releaseWaits()) break;
      const Pending event = pending_.front();
      if (event.kind == kEventKey) {
        pending_.pop_front();
        KeyEvent key;
        key.key = PcKey{static_cast<uint8_t>(event.value & 0x7F), (event.value & 0x100) != 0};
        key.action = (event.value & 0x200) != 0 ? KeyAction::kPress : KeyAction::kRelease;
        key.modifiers = (event.value >> 10) & (modifier::kShift | modifier::kAlt | modifier::kCtrl);
        std::vector<uint8_t> bytes;
        timing_.key(key, bytes);
        delivered = give(machine, bytes) || delivered;
        continue;
      }
      if (event.kind != kEventMove && !isPress(event)) {
        const std::size_t id = inputId(event);
        // A button's release waits for the program to have seen its press: until its next
        // wait (a delay, or the idle wait) or until a whole pass has drawn its frame.
        if (pressWait_[id] == waits_ && frames_ - pressFrame_[id] < 2) break;
      }
      pending_.pop_front();
      give(machine, event);
      delivered = true;
      if (event.kind != kEventMove && isPress(event)) {
        pressWait_[inputId(event)] = waits_;
        pressFrame_[inputId(event)] = frames_;
      }
    }
    return delivered;
  }

  static void give(Machine& machine, const Pending& event) {
    switch (event.kind) {
      case kEventMove: {
        MouseEvent move;
        move.kind = MouseEvent::Kind::kMove;
        move.column = static_cast<uint16_t>(event.value & 0x7F);
        move.row = static_cast<uint16_t>((event.value >> 7) & 0x1F);
        machine.queueMouseEvent(move);
        break;
      }
      case kEventButton: {
        MouseEvent button;
        button.kind = (event.value & 1) ? MouseEvent::Kind::kRight : MouseEvent::Kind::kLeft;
        button.down = (event.value & 2) != 0;
        machine.queueMouseEvent(button);
        break;
      }
      default:
        break;
    }
  }

  PaintState paintState(const Machine& machine) const {
    PaintState state;
    state.blinkEnabled = machine.blinkEnabled();
    const bool blinks = state.blinkEnabled && anyBlinkingCell(machine.textMemory(), kScreenRows);
    int first = 0;
    int last = 0;
    const bool cursor = cursorLines(machine.cursorShape(), first, last);
    if (!blinks && !cursor) return state;  // nothing on the screen changes with the time
    const double now = nowMs();
    if (blinks) state.blinkOn = static_cast<uint64_t>(now / kBlinkPhaseMs) % 2 == 0;
    if (cursor && static_cast<uint64_t>(now / kCursorPhaseMs) % 2 == 0) {
      state.cursorShown = true;
      state.cursorColumn = machine.cursorColumn0();
      state.cursorRow = machine.cursorRow0();
      state.cursorFirstLine = first;
      state.cursorLastLine = last;
    }
    return state;
  }

  // How long until the picture changes by itself: the next blink or cursor phase.
  double nextChangeMs() const {
    const Machine& machine = Machine::current();
    const double now = nowMs();
    double wait = kIdleWaitMs;
    const auto untilNext = [now](double phase) { return phase - std::fmod(now, phase) + 1; };
    if (machine.blinkEnabled() && anyBlinkingCell(machine.textMemory(), kScreenRows)) {
      wait = std::min(wait, untilNext(kBlinkPhaseMs));
    }
    int first = 0;
    int last = 0;
    if (cursorLines(machine.cursorShape(), first, last)) {
      wait = std::min(wait, untilNext(kCursorPhaseMs));
    }
    return wait;
  }

  // Brings the canvas up to date with text memory: only the rows that changed are drawn and
  // put on the canvas (a blink redraws the rows that blink), and a scroll of one or two rows
  // moves the picture by as many rows first, so that only the rows it brought in (and the
  // pointer's) are drawn.
  void refresh(const Machine& machine) {
    const PaintState state = paintState(machine);
    const uint8_t* text = machine.textMemory();
    const auto row = [](const uint8_t* screen, int index) {
      return screen + static_cast<std::size_t>(index) * kScreenColumns * 2;
    };
    const auto same = [&](int index, int shownIndex) {
      return std::memcmp(row(text, index), row(shown_.data(), shownIndex), kScreenColumns * 2) == 0;
    };
    // The page's own colours and glyphs, where the viewer loaded them into the VGA (asked
    // for again only where the VGA changed them since: the viewer asks for the mouse, and
    // each query brings the canvas up to date, some ten times a pass).
    const machine::Vga& vga = machine.vga();
    std::array<textmode::Rgb, 16> colours = shownColours_;
    uint32_t font = shownFont_;
    if (!shownValid_ || vga.lookChanges() != shownVgaChanges_) {
      for (int c = 0; c < 16; ++c) colours[static_cast<std::size_t>(c)] = vga.colour(c);
      font = vga.fontDigest();
      shownVgaChanges_ = vga.lookChanges();
    }
    const bool newLook = !shownValid_ || colours != shownColours_ || font != shownFont_ ||
                         look_.generation() != shownLook_;
    if (!newLook && state == shownState_ && std::memcmp(text, shown_.data(), shown_.size()) == 0) {
      return;  // the canvas shows this already
    }
    if (newLook) {
      setLook(vga, colours);
      shownColours_ = colours;
      shownFont_ = font;
      shownLook_ = look_.generation();
    }
    const bool whole = newLook || !shownValid_ || state.blinkEnabled != shownState_.blinkEnabled;
    int shift = 0;
    if (!whole) {
      int differ = 0;
      for (int index = 0; index < kScreenRows; ++index) differ += same(index, index) ? 0 : 1;
      for (const int k : {1, -1, 2, -2}) {
        if (differ <= 4) break;
        int shifted = 0;
        for (int index = 0; index < kScreenRows; ++index) {
          const int from = index + k;
          shifted += (from < 0 || from >= kScreenRows || !same(index, from)) ? 1 : 0;
        }
        if (shifted <= std::abs(k) + 2) {
          shift = k;
          break;
        }
      }
    }
    if (shift != 0) {
      // The picture and the rows it shows move together.
      const std::size_t rowBytes = kScreenColumns * 2;
      const std::size_t by = static_cast<std::size_t>(std::abs(shift)) * rowBytes;
      const std::size_t moved = kScreenRows * rowBytes - by;
      if (shift > 0) {
        std::memmove(shown_.data(), shown_.data() + by, moved);
      } else {
        std::memmove(shown_.data() + by, shown_.data(), moved);
      }
      painter_.scrollRows(shift);
    }
    std::array<bool, kScreenRows> changed{};
    for (int index = 0; index < kScreenRows; ++index) {
      bool differs = whole || (shift > 0 && index >= kScreenRows - shift) ||
                     (shift < 0 && index < -shift) || !same(index, index);
      if (!differs && state.blinkOn != shownState_.blinkOn) {
        differs = anyBlinkingCell(row(text, index), 1);
      }
      if (!differs && !(state == shownState_)) {
        differs = index == state.cursorRow || index == shownState_.cursorRow;
      }
      changed[static_cast<std::size_t>(index)] = differs;
    }
    if (std::find(changed.begin(), changed.end(), true) != changed.end()) {
      const std::string line = status_.line(text, kScreenColumns);
      if (line != statusShown_) {
        statusShown_ = line;
        pageStatus(line.c_str());
      }
    }
    std::memcpy(shown_.data(), text, shown_.size());
    shownState_ = state;
    shownValid_ = true;
    if (shift != 0) {
      // The whole moved picture put (its ring of rows in at most two pieces) costs the
      // browser less than moving the canvas's own picture and putting the rows it uncovered.
      for (int index = 0; index < kScreenRows; ++index) {
        if (changed[static_cast<std::size_t>(index)]) {
          painter_.paintRows(shown_.data(), state, index, index + 1);
        }
      }
      put(0, kScreenRows);
      return;
    }
    for (int first = 0; first < kScreenRows;) {
      if (!changed[static_cast<std::size_t>(first)]) {
        ++first;
        continue;
      }
      int last = first;
      while (last < kScreenRows && changed[static_cast<std::size_t>(last)]) ++last;
      painter_.paintRows(shown_.data(), state, first, last);
      put(first, last);
      first = last;
    }
  }

  // Text rows `first` to `last` - 1 of the picture to the canvas, a put for each run of them
  // that lies in one piece of the painter's memory.
  void put(int first, int last) {
    while (first < last) {
      const int rows = painter_.rowsInOneRun(first, last);
      pagePresent(painter_.rowPixels(first), painter_.width(), first * painter_.cellHeight(),
                  rows * painter_.cellHeight());
      first += rows;
    }
  }

  // The colours and glyphs the VGA shows, drawn as the page asks: its font at its own height
  // where the glyphs the viewer loaded are that font laid out in the VGA's lines, its letter
  // spacing and aspect ratio unless the page was told otherwise. The canvas follows the size.
  void setLook(const machine::Vga& vga, const std::array<textmode::Rgb, 16>& colours) {
    const auto map = [&](std::size_t block) {
      std::vector<uint8_t> glyphs;
      if (vga.romFontShown()) return glyphs;
      for (int code = 0; code < 256; ++code) {
        const auto glyph = vga.glyph(static_cast<int>(block), code);
        if (!glyph) return std::vector<uint8_t>{};  // the ROM font
        glyphs.insert(glyphs.end(), glyph->begin(), glyph->end());
      }
      return glyphs;
    };
    std::vector<uint8_t> mapA = map(vga.mapA());
    std::vector<uint8_t> mapB = map(vga.mapB());
    int height = vga.characterHeight();
    std::vector<uint8_t> shown = mapB;
    if (look_.characters() == 512) shown.insert(shown.end(), mapA.begin(), mapA.end());
    if (!mapB.empty() && look_.laidOutAs(shown, height)) {
      height = look_.height();
      const auto half = look_.glyphs().begin() + 256 * height;
      mapB.assign(look_.glyphs().begin(), half);
      mapA = look_.characters() == 512 ? std::vector<uint8_t>(half, look_.glyphs().end()) : mapB;
    }
    const uint8_t flags = look_.flags();
    const bool nineDots = letterSpacing_ != 0 ? letterSpacing_ == kNineDotCellWidth
                                              : (flags & kFactLetterSpacing9) != 0;
    const bool legacy = aspect_ != 0 ? aspect_ == 1 : (flags & kFactLegacyAspect) != 0;
    painter_.setLook(colours, std::move(mapA), std::move(mapB), height,
                     nineDots ? kNineDotCellWidth : kGlyphWidth);
    if (painter_.width() != canvasWidth_ || painter_.height() != canvasHeight_ ||
        legacy != canvasLegacy_) {
      canvasWidth_ = painter_.width();
      canvasHeight_ = painter_.height();
      canvasLegacy_ = legacy;
      pageResize(canvasWidth_, canvasHeight_, legacy ? 1 : 0);
    }
  }

  Rasteriser painter_;
  PageLook look_;
  uint32_t shownLook_ = 0;
  int canvasWidth_ = kScreenWidth;
  int canvasHeight_ = kScreenHeight;
  bool canvasLegacy_ = false;
  ProgramClock programClock_;
  KeyTiming timing_;
  IdleDetector idle_;
  BookStatus status_;
  std::string statusShown_;
  std::array<uint8_t, kScreenRows * kScreenColumns * 2> shown_{};
  PaintState shownState_;
  bool shownValid_ = false;
  std::array<textmode::Rgb, 16> shownColours_{};
  uint32_t shownFont_ = 0;
  uint32_t shownVgaChanges_ = 0;
  std::deque<Pending> pending_;
  std::array<uint64_t, kButtonIds> pressWait_{};
  uint64_t waits_ = 1;
  std::array<uint64_t, kButtonIds> pressFrame_{};
  uint64_t frames_ = 0;
  uint32_t calls_ = 0;
  double lastYield_ = 0;
  int letterSpacing_ = 0;
  int aspect_ = 0;
};

}  // namespace

}  // namespace machine::web

int main() {
  using namespace machine::web;
  std::vector<uint8_t> font(kFontBytes);
  pageCopyFont(font.data());
  std::vector<uint8_t> book(static_cast<std::size_t>(pageBookSize()));
  pageCopyBook(book.data());
  std::ofstream(kBookFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(book.data()), static_cast<std::streamsize>(book.size()));
  std::array<char, kMaxPathLength + 1> path{};
  const bool named = pageProgramPath(path.data(), static_cast<int>(path.size())) > 0;

  machine::Setup setup;
  setup.programFile = kBookFile;
  setup.programPath = named ? path.data() : kProgramPathFallback;
  setup.pointerAfterMove = true;
  std::string help;
  for (const std::string& line : BookStatus::helpLines()) help += line + "\n";
  pageHelp(help.c_str());
  static WebFrontend frontend(std::move(font));
  static machine::Machine machine(std::move(setup), frontend);
  viewerMain();
  machine.addFault("the program returned without ending through DOS");
  frontend.ended(machine, 0);
}
