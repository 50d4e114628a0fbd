// What the terminal sends, as the PC keyboard's scan codes and the mouse driver's events.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine/frontend/key_timing.h"
#include "machine/terminal/input_decoder.h"

namespace machine::terminal {
namespace {

using frontend::Clock;
using frontend::KeyTiming;

// Feeds terminal byte strings to an InputDecoder and compares either the events it makes or the
// scan codes that KeyTiming then makes of them, written as hex text. The decoder settles which
// key, modifier, mouse or answer the bytes mean; KeyTiming settles when each make and break code
// may go out. It holds codes back until the program has had a chance to see the earlier ones,
// which the tests signal with a pass, a wait or the passing of time. Time comes from a clock set
// by hand, so limits such as 60 and 100 ms are tested to the millisecond without sleeping.
std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    // Exactly enough for a space, two hex digits and the terminating zero.
    char text[4];
    std::snprintf(text, sizeof text, "%s%02X", out.empty() ? "" : " ", b);
    out += text;
  }
  return out;
}

// KeyTiming keeps reading this clock after it is constructed, so a test moves time by assigning
// `now`. The clock must outlive the timing object, which is why it is declared first wherever the
// two are used together.
class FakeClock final : public Clock {
 public:
  uint64_t nowMs() const override { return now; }
  uint64_t now = 0;
};

// The scan codes of every key event in `input`, each key taken as pressed, seen by the
// program, released and that seen too (as the kitty protocol's releases would have it).
// Only the keys: the modifiers the events carry are the next table's.
std::string scanCodes(const std::string& input, bool flush = true) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  decoder.feed(input.data(), input.size(), events);
  // An Esc at the end of the input could still be the start of a sequence, so the decoder holds
  // it. The flush says nothing more is coming and turns it into the Esc key.
  if (flush) decoder.flush(events);
  std::vector<uint8_t> bytes;
  FakeClock clock;
  // Real releases are switched on so that KeyTiming does not end the taps by itself; the loop
  // below supplies the releases.
  KeyTiming timing(clock, true);
  for (InputEvent event : events) {
    if (event.kind != InputEvent::Kind::kKey) continue;
    // With the modifiers left in, KeyTiming would put Shift's own codes around an upper case
    // letter, and "rR" would no longer give 13 93 twice. The loop variable is a copy, so the
    // decoded events stay as they were.
    event.modifiers = 0;
    timing.key(event, bytes);
    // Marks the press as seen. Without it the release that follows would be held back until a
    // later pass.
    timing.passBegan(bytes);
    if (event.action != KeyAction::kRelease) {
      InputEvent release = event;
      release.action = KeyAction::kRelease;
      timing.key(release, bytes);
      timing.passBegan(bytes);
    }
  }
  return hex(bytes);
}

// A break code is the make code with bit 7 set, so 48 is released as C8, and the E0 prefix of the
// cursor block is repeated before it. Broken UTF-8 is dropped without swallowing the byte that
// interrupts it: after a lone C3, the Esc still starts the Down sequence. An unknown sequence is
// consumed whole, so its digits are not typed as keys.
TEST(InputDecoder, KeysOfLegacyTerminals) {
  const struct {
    const char* name;
    std::string input;
    const char* codes;
  } cases[] = {
      {"letter", "r", "13 93"},
      {"digit", "7", "08 88"},
      {"space", " ", "39 B9"},
      {"Enter", "\r", "1C 9C"},
      {"Tab", "\t", "0F 8F"},
      {"Backspace DEL", "\x7f", "0E 8E"},
      {"Backspace BS", "\x08", "0E 8E"},
      {"lone Esc", "\x1b", "01 81"},
      {"two Esc", "\x1b\x1b", "01 81 01 81"},
      {"Up", "\x1b[A", "E0 48 E0 C8"},
      {"a UTF-8 character, then Down", "\xc3\xa9\x1b[B", "E0 50 E0 D0"},
      {"a lead byte cut short by Down", "\xc3\x1b[B", "E0 50 E0 D0"},
      {"a three-byte lead byte cut short by a letter", "\xe2\x82r", "13 93"},
      {"a stray continuation byte", "\x80r", "13 93"},
      {"Down", "\x1b[B", "E0 50 E0 D0"},
      {"Right", "\x1b[C", "E0 4D E0 CD"},
      {"Left", "\x1b[D", "E0 4B E0 CB"},
      {"Home CSI H", "\x1b[H", "E0 47 E0 C7"},
      {"End CSI F", "\x1b[F", "E0 4F E0 CF"},
      {"Home CSI 1~", "\x1b[1~", "E0 47 E0 C7"},
      {"End CSI 4~", "\x1b[4~", "E0 4F E0 CF"},
      {"Home SS3", "\x1bOH", "E0 47 E0 C7"},
      {"Up SS3", "\x1bOA", "E0 48 E0 C8"},
      {"PgUp", "\x1b[5~", "E0 49 E0 C9"},
      {"PgDn", "\x1b[6~", "E0 51 E0 D1"},
      {"Insert", "\x1b[2~", "E0 52 E0 D2"},
      {"Delete", "\x1b[3~", "E0 53 E0 D3"},
      {"F1", "\x1bOP", "3B BB"},
      {"F5", "\x1b[15~", "3F BF"},
      {"F12", "\x1b[24~", "58 D8"},
      {"Shift+Up", "\x1b[1;2A", "E0 48 E0 C8"},
      {"a UTF-8 letter types nothing", "\xc3\xa9", ""},
      {"unknown sequence", "\x1b[99~", ""},
      {"letters in a row", "rR", "13 93 13 93"},
  };
  for (const auto& c : cases) EXPECT_EQ(scanCodes(c.input), c.codes) << c.name;
}

// The second parameter of these sequences is 1 plus a bit mask of 1 for Shift, 2 for Alt and 4 for
// Ctrl, so 5 means Ctrl alone. Back-tab has Shift built into its final letter, so parameter 5
// there gives Shift and Ctrl together. Nothing is flushed here: each input must be complete as it
// is fed, including Esc followed by a letter for Alt.
TEST(InputDecoder, ModifiersOfLegacyTerminals) {
  const struct {
    const char* name;
    std::string input;
    PcKey key;
    int modifiers;
  } cases[] = {
      {"upper case", "R", {0x13, false}, modifier::kShift},
      {"shifted symbol", "!", {0x02, false}, modifier::kShift},
      {"Ctrl+C", "\x03", {0x2E, false}, modifier::kCtrl},
      {"Ctrl+Z", "\x1a", {kScanZ, false}, modifier::kCtrl},
      {"Alt+x", "\x1bx", {0x2D, false}, modifier::kAlt},
      {"Ctrl+Up", "\x1b[1;5A", {kScanUp, true}, modifier::kCtrl},
      {"Shift-Tab (back-tab)", "\x1b[Z", {kScanTab, false}, modifier::kShift},
      {"Ctrl+Shift-Tab", "\x1b[1;5Z", {kScanTab, false}, modifier::kShift | modifier::kCtrl},
      // F3 with a modifier has the form of a cursor position report from the first row.
      {"Shift+F3", "\x1b[1;2R", {0x3D, false}, modifier::kShift},
      {"Ctrl+F3", "\x1b[1;5R", {0x3D, false}, modifier::kCtrl},
  };
  for (const auto& c : cases) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed(c.input.data(), c.input.size(), events);
    // ASSERT and not EXPECT, because the lines below read element 0 and must not run on an empty
    // vector.
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].key, c.key) << c.name;
    EXPECT_EQ(events[0].modifiers, c.modifiers) << c.name;
  }
}

// The number after the colon is the kind of event: 1 or absent for a press, 2 for a repeat, 3 for
// a release. A repeat sends the make code again, so r with two repeats gives 13 13 13 93. Shift
// arrives as key 57441 of its own and is then already down, so the modifier on R adds no second
// 2A. In 97;65 the 65 is 1 + 64, the Caps Lock bit, and must not count as a modifier.
TEST(InputDecoder, KittyReportsWithReleases) {
  const struct {
    const char* name;
    std::string input;
    const char* codes;  // with real releases, each seen by the program: nothing synthesized
  } cases[] = {
      {"Esc press and release", "\x1b[27u\x1b[27;1:3u", "01 81"},
      {"r with repeats", "\x1b[114u\x1b[114;1:2u\x1b[114;1:2u\x1b[114;1:3u", "13 13 13 93"},
      {"Shift R", "\x1b[57441;2u\x1b[114;2u\x1b[114;2:3u\x1b[57441;1:3u", "2A 13 93 AA"},
      {"Down held", "\x1b[1;1B\x1b[1;1:2B\x1b[1;1:3B", "E0 50 E0 50 E0 D0"},
      {"PgDn", "\x1b[6;1~\x1b[6;1:3~", "E0 51 E0 D1"},
      {"keypad 8 is not the cursor block", "\x1b[57407u\x1b[57407;1:3u", "48 C8"},
      {"right Ctrl", "\x1b[57448;5u\x1b[57448;1:3u", "E0 1D E0 9D"},
      {"Caps Lock bits are masked", "\x1b[97;65u\x1b[97;65:3u", "1E 9E"},
      {"release of a key never pressed", "\x1b[97;1:3u", ""},
      {"Enter, Tab, Backspace", "\x1b[13u\x1b[13;1:3u\x1b[9u\x1b[9;1:3u\x1b[127u\x1b[127;1:3u",
       "1C 9C 0F 8F 0E 8E"},
  };
  for (const auto& c : cases) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed(c.input.data(), c.input.size(), events);
    // The clock stays at 0, so no time limit runs out and only the passes let a release go.
    FakeClock clock;
    KeyTiming timing(clock, true);
    std::vector<uint8_t> bytes;
    for (const InputEvent& event : events) {
      timing.key(event, bytes);
      timing.passBegan(bytes);  // each event seen by the program before the next
    }
    EXPECT_EQ(hex(bytes), c.codes) << c.name;
  }
}

// Focus events use `down` for the direction: false when focus is lost, true when it is gained.
TEST(InputDecoder, FocusReports) {
  const std::string input = "\x1b[O\x1b[I";
  InputDecoder decoder;
  std::vector<InputEvent> events;
  decoder.feed(input.data(), input.size(), events);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].kind, InputEvent::Kind::kFocus);
  EXPECT_FALSE(events[0].down) << "lost";
  EXPECT_EQ(events[1].kind, InputEvent::Kind::kFocus);
  EXPECT_TRUE(events[1].down) << "gained";
}

// A read can end in the middle of a sequence, so the decoder keeps what it has between calls to
// feed. Neither Esc nor "[" may give an event by itself; the B completes Down. If Esc were
// reported at once, every cursor key split over two reads would begin with a false Esc.
TEST(InputDecoder, EscapeWaitsForWhatFollows) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  decoder.feed("\x1b", 1, events);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(decoder.escapePending());
  decoder.feed("[", 1, events);
  EXPECT_TRUE(events.empty());
  decoder.feed("B", 1, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, (PcKey{kScanDown, true}));
  EXPECT_FALSE(decoder.escapePending());
  // Emptied so that the count below is of the second Esc alone.
  events.clear();
  decoder.feed("\x1b", 1, events);
  decoder.flush(events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, (PcKey{kScanEsc, false}));
}

// Reports count cells from 1 and events from 0, so 5;137 becomes column 4, row 136. In the button
// number 32 is the motion flag: 35 is motion with button 3, meaning none, and 32 is motion with
// button 0. The wheel keeps its 64. The final M or m tells press from release, but motion leaves
// `down` false even with a button held. A cursor position gives the row first, so 2;3 is column 2,
// row 1.
TEST(InputDecoder, MouseReportsAndAnswers) {
  const struct {
    const char* name;
    std::string input;
    InputEvent::Kind kind;
    int column, row, button;
    bool motion, down;
    int mode, value;
  } cases[] = {
      {"left press", "\x1b[<0;5;137M", InputEvent::Kind::kMouse, 4, 136, 0, false, true, 0, 0},
      {"left release", "\x1b[<0;5;7m", InputEvent::Kind::kMouse, 4, 6, 0, false, false, 0, 0},
      {"right press", "\x1b[<2;80;25M", InputEvent::Kind::kMouse, 79, 24, 2, false, true, 0, 0},
      {"motion, no button", "\x1b[<35;1;1M", InputEvent::Kind::kMouse, 0, 0, 3, true, false, 0, 0},
      {"drag with left", "\x1b[<32;10;3M", InputEvent::Kind::kMouse, 9, 2, 0, true, false, 0, 0},
      {"wheel", "\x1b[<64;10;3M", InputEvent::Kind::kMouse, 9, 2, 64, false, true, 0, 0},
      {"kitty flags", "\x1b[?0u", InputEvent::Kind::kKittyFlags, 0, 0, 3, false, false, 0, 0},
      {"DA1", "\x1b[?62;22c", InputEvent::Kind::kDeviceAttributes, 0, 0, 3, false, false, 0, 62},
      {"DA1 of a VT100", "\x1b[?1;2c", InputEvent::Kind::kDeviceAttributes, 0, 0, 3, false, false,
       0, 1},
      {"mode 2026", "\x1b[?2026;2$y", InputEvent::Kind::kModeReport, 0, 0, 3, false, false, 2026,
       2},
      {"cursor position", "\x1b[2;3R", InputEvent::Kind::kCursorPosition, 2, 1, 3, false, false, 0,
       0},
      {"cursor position, far", "\x1b[40;120R", InputEvent::Kind::kCursorPosition, 119, 39, 3, false,
       false, 0, 0},
  };
  for (const auto& c : cases) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed(c.input.data(), c.input.size(), events);
    ASSERT_EQ(events.size(), 1u) << c.name;
    const InputEvent& e = events[0];
    EXPECT_EQ(e.kind, c.kind) << c.name;
    // For the other kinds these fields are not compared, so their values in the table only fill
    // the row. Mode and value are compared for every kind, and so must stay 0 for a mouse event.
    if (c.kind == InputEvent::Kind::kMouse || c.kind == InputEvent::Kind::kCursorPosition) {
      EXPECT_EQ(e.column, c.column) << c.name;
      EXPECT_EQ(e.row, c.row) << c.name;
      EXPECT_EQ(e.button, c.button) << c.name;
      EXPECT_EQ(e.motion, c.motion) << c.name;
      EXPECT_EQ(e.down, c.down) << c.name;
    }
    EXPECT_EQ(e.mode, c.mode) << c.name;
    EXPECT_EQ(e.value, c.value) << c.name;
  }
}

// A step of a key timing case: at `ms`, a key event (the terminal's bytes), the program's
// pause, the clock's check, a wheel notch, or everything let go.
enum class Step : uint8_t { kKey, kPass, kExpire, kWheel, kReleaseAll };
// `ms` is the time since the start of the case, not since the previous step. `input` is read by
// key steps only, and its default lets the other steps leave it out.
struct Timed {
  uint64_t ms;
  Step step;
  std::string input = {};
};

// The bytes of each step, " | " between steps, "-" for a step that sends nothing.
std::string play(bool realReleases, const std::vector<Timed>& steps) {
  // One clock and one timing object last the whole case, since what a step sends depends on the
  // keys still down or waiting from the steps before.
  FakeClock clock;
  KeyTiming timing(clock, realReleases);
  std::string out;
  for (const Timed& t : steps) {
    // Moving the clock sends nothing by itself. A release that falls due at 60 ms comes out only
    // when a step at or after that time calls into the timing.
    clock.now = t.ms;
    std::vector<uint8_t> bytes;
    switch (t.step) {
      case Step::kKey: {
        // A new decoder for each step, flushed at the end, so a sequence cannot be split over two
        // steps and a lone Esc counts as a key at once.
        InputDecoder decoder;
        std::vector<InputEvent> events;
        decoder.feed(t.input.data(), t.input.size(), events);
        decoder.flush(events);
        for (const InputEvent& event : events) timing.key(event, bytes);
        break;
      }
      case Step::kPass:
        timing.passBegan(bytes);
        break;
      case Step::kExpire:
        timing.expire(bytes);
        break;
      case Step::kWheel:
        // The wheel goes past the decoder and asks for a tap of Down directly, so these cases test
        // only how the tap queues with other keys.
        timing.tap(PcKey{kScanDown, true}, bytes);
        break;
      case Step::kReleaseAll:
        timing.releaseAll(bytes);
        break;
    }
    if (!out.empty()) out += " | ";
    out += bytes.empty() ? "-" : hex(bytes);
  }
  return out;
}

constexpr Step K = Step::kKey;
constexpr Step P = Step::kPass;
constexpr Step E = Step::kExpire;
const std::string kDown = "\x1b[B";

// Without releases the end of a key has to be worked out. A first press is a tap, released at the
// next pass or after 60 ms. The same key again less than 100 ms after its last report makes it a
// hold, which passes do not end; each repeat moves the end to 100 ms after itself. In the held
// case the key comes at 533 and 566, so the release is due at 666 and 665 still sends nothing.
TEST(KeyTiming, TerminalsWithoutReleases) {
  // A modifier and its key are sent in stages, so that the program sees each one. For R, Shift's
  // 2A goes out at once, 13 at the first pass, and 93 AA together at the second. Where the program
  // does not pause, 60 ms stands in for each pass, so Ctrl+C takes until 120. A key typed
  // meanwhile waits its turn, and after AA it waits for one more pass so that it is not taken with
  // Shift.
  const struct {
    const char* name;
    std::vector<Timed> steps;
    // One group for each step, so a "-" proves that nothing was sent too early.
    const char* codes;
  } cases[] = {
      {"tap: down for one pass", {{0, K, kDown}, {3, P}, {40, P}}, "E0 50 | E0 D0 | -"},
      {"tap: up after the shortest hold where the program does not pause",
       {{0, K, kDown}, {59, E}, {60, E}},
       "E0 50 | - | E0 D0"},
      {"a second tap one more pass",
       {{0, K, kDown}, {3, P}, {300, K, kDown}, {302, P}},
       "E0 50 | E0 D0 | E0 50 | E0 D0"},
      {"held: the first repeat taps, the repeats after it hold",
       {{0, K, kDown},
        {3, P},
        {500, K, kDown},
        {503, P},
        {533, K, kDown},
        {536, P},
        {566, K, kDown},
        {600, P},
        {665, E},
        {666, E}},
       "E0 50 | E0 D0 | E0 50 | E0 D0 | E0 50 | - | E0 50 | - | - | E0 D0"},
      {"a repeat before the pass holds the key on",
       {{0, K, kDown}, {30, K, kDown}, {33, P}, {129, E}, {130, E}},
       "E0 50 | E0 50 | - | - | E0 D0"},
      {"repeats 99 ms apart still hold; 100 ms is a new tap, once the program has seen the hold "
       "end",
       {{0, K, kDown}, {99, K, kDown}, {198, K, kDown}, {298, K, kDown}, {300, P}, {302, P}},
       "E0 50 | E0 50 | E0 50 | E0 D0 | E0 50 | E0 D0"},
      {"a new tap at the end of a hold where the program does not pause: the shortest hold "
       "after the release",
       {{0, K, "\t"}, {50, K, "\t"}, {150, K, "\t"}, {209, E}, {210, E}, {270, E}},
       "0F | 0F | 8F | - | 0F | 8F"},
      {"another key waits until the program has seen the tap before it",
       {{0, K, kDown}, {20, K, "r"}, {25, P}, {30, P}},
       "E0 50 | - | E0 D0 13 | 93"},
      {"another key waits at most the shortest hold",
       {{0, K, kDown}, {20, K, "r"}, {59, E}, {60, E}, {120, E}},
       "E0 50 | - | - | E0 D0 13 | 93"},
      {"taps of three keys in one read: each seen in turn",
       {{0, K, kDown + "\x1b[A\t"}, {5, P}, {10, P}, {15, P}},
       "E0 50 | E0 D0 E0 48 | E0 C8 0F | 8F"},
      {"another key ends a hold",
       {{0, K, kDown}, {30, K, kDown}, {50, K, "\x1b[A"}},
       "E0 50 | E0 50 | E0 D0 E0 48"},
      {"upper case: Shift around the key, the key once the program has seen Shift",
       {{0, K, "R"}, {5, P}, {10, P}},
       "2A | 13 | 93 AA"},
      {"Shift-Tab: Shift, then Tab, then both up",
       {{0, K, "\x1b[Z"}, {5, P}, {10, P}},
       "2A | 0F | 8F AA"},
      {"Ctrl+C: C after the shortest hold where the program does not pause",
       {{0, K, "\x03"}, {59, E}, {60, E}, {120, E}},
       "1D | - | 2E | AE 9D"},
      {"another key waits in line behind the key that waits for its modifiers, and for Shift "
       "to go up",
       {{0, K, "R"}, {2, K, kDown}, {5, P}, {8, P}, {11, P}, {14, P}},
       "2A | - | 13 | 93 AA | E0 50 | E0 D0"},
      {"Shift-Tab and another key in one read: Shift seen, then Tab, then the key",
       {{0, K, "\x1b[Zx"}, {5, P}, {8, P}, {11, P}, {14, P}},
       "2A | 0F | 8F AA | 2D | AD"},
      {"what waits in line goes on after the shortest hold where the program does not pause",
       {{0, K, "R"}, {2, K, kDown}, {60, E}, {120, E}, {180, E}},
       "2A | - | 13 | 93 AA | E0 50"},
      {"a repeat of a key with a modifier holds it on",
       {{0, K, "R"}, {30, K, "R"}, {40, P}, {200, E}},
       "2A | - | 13 | 93 AA"},
      {"Esc", {{0, K, "\x1b"}, {10, E}, {60, E}}, "01 | - | 81"},
      {"a wheel notch is a tap", {{0, Step::kWheel}, {4, P}}, "E0 50 | E0 D0"},
      {"a wheel notch as a hold of its key ends: once the program has seen the hold end",
       {{0, K, kDown}, {30, K, kDown}, {130, Step::kWheel}, {132, P}, {134, P}},
       "E0 50 | E0 50 | E0 D0 | E0 50 | E0 D0"},
      {"two notches at once: the second once the program has seen the first go up",
       {{0, Step::kWheel}, {0, Step::kWheel}, {4, P}, {6, P}, {8, P}},
       "E0 50 | - | E0 D0 | E0 50 | E0 D0"},
      {"a new tap of a key whose release still waits: once the program has seen it go up",
       {{0, K, kDown}, {150, K, kDown}, {152, P}, {154, P}, {156, P}},
       "E0 50 | - | E0 D0 | E0 50 | E0 D0"},
      {"everything let go",
       {{0, K, kDown}, {30, K, kDown}, {40, Step::kReleaseAll}, {50, P}},
       "E0 50 | E0 50 | E0 D0 | -"},
  };
  for (const auto& c : cases) EXPECT_EQ(play(false, c.steps), c.codes) << c.name;
}

// With real releases a repeat is only another make code and the key stays down until its release
// arrives. A release is held back only if its press has not been seen, for at most 60 ms from when
// the release came: one that arrives at 3 goes out at 63. Events behind a waiting one keep their
// order, even a repeat of another key that is held. Two presses with no release between them do
// not wait, so both keys can be down together.
TEST(KeyTiming, TerminalsWithReleases) {
  const std::string press = "\x1b[1;1B";
  const std::string release = "\x1b[1;1:3B";
  std::string tenTaps;
  // Twenty events in one read, more than the waiting line takes. The events held back are then
  // sent at once and in order, none dropped: nine whole taps and the tenth press go out together,
  // and only the last release waits for the pass.
  for (int tap = 0; tap < 10; ++tap) tenTaps += press + release;
  // A key may report Shift or Ctrl although no press of that modifier was ever received. The
  // timing then presses the modifier itself and lets it go after the key. If Shift is pressed as a
  // key of its own meanwhile, it belongs to the user, so the key's release sends 8F without AA.
  // Letting everything go works backwards from the last key pressed, and a press still waiting is
  // sent first, so that its break code has a make code before it.
  const struct {
    const char* name;
    std::vector<Timed> steps;
    const char* codes;
  } cases[] = {
      {"a quick tap: the release waits for the pass",
       {{0, K, press}, {3, K, release}, {10, P}},
       "E0 50 | - | E0 D0"},
      {"a release after a pass goes at once",
       {{0, K, press}, {5, P}, {200, K, release}},
       "E0 50 | - | E0 D0"},
      {"the release waits at most the shortest hold",
       {{0, K, press}, {3, K, release}, {62, E}, {63, E}},
       "E0 50 | - | - | E0 D0"},
      {"held: repeats send the make code, the release ends it",
       {{0, K, press}, {5, P}, {500, K, "\x1b[1;1:2B"}, {530, K, "\x1b[1;1:2B"}, {700, K, release}},
       "E0 50 | - | E0 50 | E0 50 | E0 D0"},
      {"a new press waits until the program has seen the tap before it",
       {{0, K, "\x1b[120u"}, {2, K, "\x1b[120;1:3u"}, {4, K, "\x1b[121u"}, {6, P}, {8, P}},
       "2D | - | - | AD 15 | -"},
      {"taps of Down, then Up, in one read: Up once the program has seen Down go down",
       {{0, K, press + release + "\x1b[1;1A\x1b[1;1:3A"}, {5, P}, {10, P}, {15, P}},
       "E0 50 | E0 D0 E0 48 | E0 C8 | -"},
      {"a new press waits at most the shortest hold",
       {{0, K, "\x1b[120u\x1b[120;1:3u\x1b[121u"}, {59, E}, {60, E}, {65, P}},
       "2D | - | AD 15 | -"},
      {"a key held stays held while another is tapped",
       {{0, K, press},
        {5, P},
        {100, K, "\x1b[6;1~\x1b[6;1:3~"},
        {105, P},
        {110, K, "\x1b[1;1:2B"},
        {300, K, release}},
       "E0 50 | - | E0 51 | E0 D1 | E0 50 | E0 D0"},
      {"a repeat of a key held waits behind a tap the program has not seen",
       {{0, K, press},
        {5, P},
        {100, K, "\x1b[6;1~\x1b[6;1:3~\x1b[1;1:2B"},
        {105, P},
        {110, P},
        {200, K, release}},
       "E0 50 | - | E0 51 | E0 D1 E0 50 | - | E0 D0"},
      {"two keys pressed together are both down",
       {{0, K, press + "\x1b[6;1~"}, {5, P}, {100, K, "\x1b[6;1:3~"}, {200, K, release}},
       "E0 50 E0 51 | - | E0 D1 | E0 D0"},
      {"Shift held while a key is tapped stays down",
       {{0, K, "\x1b[57441u" + press},
        {5, P},
        {10, P},
        {100, K, release},
        {200, K, "\x1b[57441;2:3u"}},
       "2A | E0 50 | - | E0 D0 | AA"},
      {"two keys: Shift, then Down",
       {{0, K, "\x1b[57441u"},
        {100, K, press},
        {110, P},
        {300, K, release},
        {400, K, "\x1b[57441;2:3u"}},
       "2A | E0 50 | - | E0 D0 | AA"},
      {"Esc", {{0, K, "\x1b[27u"}, {50, K, "\x1b[27;1:3u"}, {60, P}}, "01 | - | 81"},
      {"a release never pressed is passed over", {{0, K, release}, {100, E}}, "- | -"},
      {"everything let go, last pressed first",
       {{0, K, "\x1b[57441u"}, {1, K, press}, {5, Step::kReleaseAll}},
       "2A | - | E0 50 E0 D0 AA"},
      {"Shift-Tab in one read: Tab once the program has seen Shift, the releases after it",
       {{0, K, "\x1b[57441;2u\x1b[9;2u\x1b[9;2:3u\x1b[57441;1:3u"}, {5, P}, {10, P}, {15, P}},
       "2A | 0F | 8F AA | -"},
      {"a key just after Shift went up waits until the program has seen it go",
       {{0, K, "\x1b[57441;2u"},
        {100, K, "\x1b[57441;1:3u\x1b[9u\x1b[9;1:3u"},
        {105, P},
        {110, P},
        {115, P},
        {120, P}},
       "2A | - | AA | 0F | 8F | -"},
      {"two taps of one key in one read: the second once the program has seen the first "
       "go up",
       {{0, K, press + release + press + release}, {5, P}, {10, P}, {15, P}, {20, P}},
       "E0 50 | E0 D0 | E0 50 | E0 D0 | -"},
      {"two taps in one read where the program does not pause: each held the shortest hold",
       {{0, K, press + release + press + release},
        {59, E},
        {60, E},
        {119, E},
        {120, E},
        {179, E},
        {180, E}},
       "E0 50 | - | E0 D0 | - | E0 50 | - | E0 D0"},
      {"a press while the release before it waits",
       {{0, K, press}, {2, K, release}, {4, K, press}, {6, P}, {8, P}, {10, K, release}, {12, P}},
       "E0 50 | - | - | E0 D0 | E0 50 | - | E0 D0"},
      {"ten taps of one key in one read: beyond the line's bound at once",
       {{0, K, tenTaps}, {5, P}},
       "E0 50 E0 D0 E0 50 E0 D0 E0 50 E0 D0 E0 50 E0 D0 E0 50 E0 D0 E0 50 E0 D0 E0 50 E0 D0 "
       "E0 50 E0 D0 E0 50 E0 D0 E0 50 | E0 D0"},
      {"Shift-Tab with Shift down from before the start: Shift around Tab",
       {{0, K, "\x1b[9;2u\x1b[9;2:3u"}, {5, P}, {10, P}, {15, P}},
       "2A | 0F | 8F AA | -"},
      {"Ctrl+C with Ctrl down from before the start: Ctrl around C",
       {{0, K, "\x1b[99;5u\x1b[99;5:3u"}, {5, P}, {10, P}, {15, P}},
       "1D | 2E | AE 9D | -"},
      {"Shift from before let go, then Tab: Tab alone",
       {{0, K, "\x1b[9;2u\x1b[9;2:3u"},
        {5, P},
        {10, P},
        {100, K, "\x1b[57441;1:3u\x1b[9u\x1b[9;1:3u"},
        {105, P},
        {110, P}},
       "2A | 0F | 8F AA | 0F | 8F | -"},
      {"Shift pressed as a key of its own meanwhile stays down after the key",
       {{0, K, "\x1b[9;2u"},
        {5, P},
        {10, P},
        {20, K, "\x1b[57441;2u"},
        {30, K, "\x1b[9;2:3u"},
        {40, K, "\x1b[57441;1:3u"},
        {45, P}},
       "2A | 0F | - | 2A | 8F | - | AA"},
      {"everything let go: a key's Shift from before after it",
       {{0, K, "\x1b[9;2u"}, {5, P}, {10, Step::kReleaseAll}},
       "2A | 0F | 8F AA"},
      {"a long burst behind a waiting key goes through at once",
       {{0, K, "\x1b[57441;2u\x1b[9;2u" + std::string(17, 'x')}},
       "2A 0F 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D 2D"},
  };
  for (const auto& c : cases) EXPECT_EQ(play(true, c.steps), c.codes) << c.name;
}

// A wait counts only for the presses the program had taken in when it began: a wait told
// with an earlier mark (the key timing's count of bytes sent) lets no later press's release
// go, and leaves a key down with releases unpassed.
TEST(KeyTiming, WaitsCountForThePressesTakenIn) {
  // An empty `input` is what makes a step a wait, so a step cannot be a key event with no bytes.
  struct Event {
    std::string input;  // a key event, or empty for a wait
    uint64_t mark = 0;  // for a wait: the bytes taken in
  };
  // Marks count bytes, not keys. Down is two bytes, so mark 1 covers only its E0 and the press
  // counts as seen from mark 2. After one whole tap four bytes are sent and Up makes six, so a
  // wait with mark 4 leaves Up down and mark 6 releases it. For R, Shift is byte 1 and the letter
  // byte 2, so a second wait with mark 1 does not release the letter.
  const struct {
    const char* name;
    bool realReleases;
    std::vector<Event> steps;
    const char* codes;
  } cases[] = {
      {"tap: a wait before the press was taken in",
       false,
       {{kDown}, {"", 0}, {"", 1}, {"", 2}},
       "E0 50 | - | - | E0 D0"},
      {"Shift around the key: its bytes count too",
       false,
       {{"R"}, {"", 0}, {"", 1}, {"", 1}, {"", 2}},
       "2A | - | 13 | - | 93 AA"},
      {"a second tap after a wait",
       false,
       {{kDown}, {"", 2}, {"\x1b[A"}, {"", 4}, {"", 6}},
       "E0 50 | E0 D0 | E0 48 | - | E0 C8"},
      {"with releases: the release waits for a wait that took the press in",
       true,
       {{"\x1b[1;1B"}, {"\x1b[1;1:3B"}, {"", 1}, {"", 2}},
       "E0 50 | - | - | E0 D0"},
      {"with releases: a wait before the press leaves it unpassed",
       true,
       {{"\x1b[1;1B"}, {"", 0}, {"\x1b[1;1:3B"}, {"", 2}},
       "E0 50 | - | - | E0 D0"},
      {"with releases: a wait that took it in passes it",
       true,
       {{"\x1b[1;1B"}, {"", 2}, {"\x1b[1;1:3B"}},
       "E0 50 | - | E0 D0"},
  };
  for (const auto& c : cases) {
    // Time stands still at 0 here, so the 60 ms limit cannot let anything go and the marks alone
    // decide.
    FakeClock clock;
    KeyTiming timing(clock, c.realReleases);
    std::string out;
    uint64_t sent = 0;
    for (const Event& step : c.steps) {
      std::vector<uint8_t> bytes;
      if (step.input.empty()) {
        // Takes the mark from the table, where passBegan in the other tests has none. Whatever
        // this call sends is added to `sent` as well, since later marks count those bytes too.
        timing.waitBegan(step.mark, bytes);
      } else {
        InputDecoder decoder;
        std::vector<InputEvent> events;
        decoder.feed(step.input.data(), step.input.size(), events);
        decoder.flush(events);
        for (const InputEvent& event : events) timing.key(event, bytes);
      }
      sent += bytes.size();
      if (!out.empty()) out += " | ";
      out += bytes.empty() ? "-" : hex(bytes);
    }
    EXPECT_EQ(out, c.codes) << c.name;
    // The marks in the table are written by hand from this count, so they would mean something
    // else if the timing left out break codes, E0 prefixes or modifier bytes.
    EXPECT_EQ(timing.mark(), sent) << c.name << ": the mark counts every byte sent";
  }
}

}  // namespace
}  // namespace machine::terminal
