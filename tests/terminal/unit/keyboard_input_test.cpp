// What the terminal sends, as the PC keyboard's scan codes and the mouse driver's events.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "machine/terminal/input_decoder.h"
#include "machine/terminal/key_translator.h"

namespace machine::terminal {
namespace {

std::string hex(const std::vector<uint8_t>& bytes) {
  std::string out;
  for (uint8_t b : bytes) {
    char text[4];
    std::snprintf(text, sizeof text, "%s%02X", out.empty() ? "" : " ", b);
    out += text;
  }
  return out;
}

// The scan codes of every key event in `input`, each key taken as pressed and released
// at once (as the kitty protocol's releases would have it).
std::string scanCodes(const std::string& input, bool flush = true) {
  InputDecoder decoder;
  std::vector<InputEvent> events;
  decoder.feed(input.data(), input.size(), events);
  if (flush) decoder.flush(events);
  std::vector<uint8_t> bytes;
  KeyTranslator translator(true);
  for (const InputEvent& event : events) {
    if (event.kind != InputEvent::Kind::kKey) continue;
    translator.key(event, 0, bytes);
    if (event.action != KeyAction::kRelease) {
      InputEvent release = event;
      release.action = KeyAction::kRelease;
      translator.key(release, 0, bytes);
    }
  }
  return hex(bytes);
}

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
  };
  for (const auto& c : cases) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed(c.input.data(), c.input.size(), events);
    ASSERT_EQ(events.size(), 1u) << c.name;
    EXPECT_EQ(events[0].key, c.key) << c.name;
    EXPECT_EQ(events[0].modifiers, c.modifiers) << c.name;
  }
}

TEST(InputDecoder, KittyReportsWithReleases) {
  const struct {
    const char* name;
    std::string input;
    const char* codes;  // translated with real releases, nothing synthesized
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
    KeyTranslator translator(true);
    std::vector<uint8_t> bytes;
    for (const InputEvent& event : events) translator.key(event, 0, bytes);
    EXPECT_EQ(hex(bytes), c.codes) << c.name;
  }
}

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
  events.clear();
  decoder.feed("\x1b", 1, events);
  decoder.flush(events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].key, (PcKey{kScanEsc, false}));
}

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
      {"DA1", "\x1b[?62;22c", InputEvent::Kind::kDeviceAttributes, 0, 0, 3, false, false, 0, 0},
      {"mode 2026", "\x1b[?2026;2$y", InputEvent::Kind::kModeReport, 0, 0, 3, false, false, 2026,
       2},
  };
  for (const auto& c : cases) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed(c.input.data(), c.input.size(), events);
    ASSERT_EQ(events.size(), 1u) << c.name;
    const InputEvent& e = events[0];
    EXPECT_EQ(e.kind, c.kind) << c.name;
    if (c.kind == InputEvent::Kind::kMouse) {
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

TEST(KeyTranslator, ReleasesWhenTheRepeatStops) {
  // A terminal without releases: presses at the times given, then the clock runs on.
  const struct {
    const char* name;
    std::string input;                 // each byte sequence is one press
    std::vector<uint64_t> pressTimes;  // when each key event arrives
    uint64_t end;                      // the clock at the end
    const char* codes;
  } cases[] = {
      {"tap: held through the first-press wait", "\x1b[B", {0}, kFirstHoldMs - 1, "E0 50"},
      {"tap: released after it", "\x1b[B", {0}, kFirstHoldMs, "E0 50 E0 D0"},
      {"held: repeats keep it down", "\x1b[B\x1b[B\x1b[B", {0, 450, 480}, 579, "E0 50 E0 50 E0 50"},
      {"held: released soon after the last repeat",
       "\x1b[B\x1b[B\x1b[B",
       {0, 450, 480},
       580,
       "E0 50 E0 50 E0 50 E0 D0"},
      {"another key lets the first go", "\x1b[Br", {0, 100}, 200, "E0 50 E0 D0 13"},
      {"upper case: Shift around the key", "R", {0}, 1000, "2A 13 93 AA"},
      {"Ctrl+C", "\x03", {0}, 1000, "1D 2E AE 9D"},
  };
  for (const auto& c : cases) {
    InputDecoder decoder;
    std::vector<InputEvent> events;
    decoder.feed(c.input.data(), c.input.size(), events);
    ASSERT_EQ(events.size(), c.pressTimes.size()) << c.name;
    KeyTranslator translator(false);
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i < events.size(); ++i) {
      translator.expire(c.pressTimes[i], bytes);
      translator.key(events[i], c.pressTimes[i], bytes);
    }
    translator.expire(c.end, bytes);
    EXPECT_EQ(hex(bytes), c.codes) << c.name;
  }
}

TEST(KeyTranslator, ReleaseAllLetsEverythingGo) {
  KeyTranslator kitty(true);
  std::vector<uint8_t> bytes;
  InputEvent shift;
  shift.key = {kScanLeftShift, false};
  InputEvent down;
  down.key = {kScanDown, true};
  kitty.key(shift, 0, bytes);
  kitty.key(down, 0, bytes);
  kitty.releaseAll(bytes);
  EXPECT_EQ(hex(bytes), "2A E0 50 E0 D0 AA");
  KeyTranslator legacy(false);
  bytes.clear();
  legacy.key(down, 0, bytes);
  EXPECT_TRUE(legacy.nextDeadline().has_value());
  legacy.releaseAll(bytes);
  EXPECT_EQ(hex(bytes), "E0 50 E0 D0");
  EXPECT_FALSE(legacy.nextDeadline().has_value());
}

}  // namespace
}  // namespace machine::terminal
