// The BIOS keyboard handler as a table: scan code bytes in, buffer entries out.
#include "machine/bios_keyboard.h"

#include <gtest/gtest.h>

#include <vector>

namespace machine {
namespace {

// An entry holds the scan code in its high byte and the character in its low byte: 1E61h is scan
// code 1Eh with 'a'. A release is the press code plus 80h, so 9Eh lets go of 1Eh. Ctrl turns 'c'
// (63h) into 03h, and Alt leaves the character 0. The E0h prefix separates the cursor block's
// 48E0h from the keypad's 4800h.
TEST(BiosKeyboard, ScanCodesBecomeBufferEntries) {
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> keys;
    bool ctrlBreak;
  } cases[] = {
      {"a", {0x1E, 0x9E}, {0x1E61}, false},
      {"releases store nothing", {0x9E, 0xC8}, {}, false},
      {"left shift b", {0x2A, 0x30, 0xB0, 0xAA}, {0x3042}, false},
      {"right shift 1", {0x36, 0x02, 0xB6}, {0x0221}, false},
      {"shift released", {0x2A, 0xAA, 0x30}, {0x3062}, false},
      {"ctrl a", {0x1D, 0x1E, 0x9D}, {0x1E01}, false},
      {"ctrl c", {0x1D, 0x2E, 0xAE, 0x9D}, {0x2E03}, false},
      {"alt x keeps the scan code", {0x38, 0x2D, 0xB8}, {0x2D00}, false},
      {"enter, space, esc", {0x1C, 0x39, 0x01}, {0x1C0D, 0x3920, 0x011B}, false},
      {"keypad 8", {0x48, 0xC8}, {0x4800}, false},
      {"cursor-block up", {0xE0, 0x48, 0xE0, 0xC8}, {0x48E0}, false},
      {"F1", {0x3B}, {0x3B00}, false},
      {"fake shift of the cursor block", {0xE0, 0x2A, 0xE0, 0x47}, {0x47E0}, false},
      {"keys past the table store nothing", {0x57, 0x58}, {}, false},
      {"ctrl-break flushes and stores 0000h",
       {0x1E, 0x1D, 0xE0, 0x46, 0xE0, 0xC6, 0x9D},
       {0x0000},
       true},
      {"scroll lock without ctrl is a plain key", {0x46}, {0x4600}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BiosKeyboard keyboard({});
    bool ctrlBreak = false;
    for (const uint8_t byte : c.bytes) {
      // Gathered over all bytes, because the break comes in the middle of its sequence. In that
      // case the 'a' typed first is flushed, and only 0000h remains.
      ctrlBreak |= keyboard.take(byte) == BiosKeyboard::Action::kCtrlBreak;
    }
    EXPECT_EQ(keyboard.keys(), c.keys);
    EXPECT_EQ(ctrlBreak, c.ctrlBreak);
  }
}

// Twenty initial keys are cut to the buffer's capacity. The space pressed afterwards would be
// 3920h; the last entry still being 1E61h shows that a full buffer drops the new key and not an
// old one.
TEST(BiosKeyboard, TheBufferHoldsFifteenKeys) {
  BiosKeyboard keyboard(std::vector<uint16_t>(20, 0x1E61));
  EXPECT_EQ(keyboard.keys().size(), kBiosBufferKeys);
  keyboard.take(0x39);
  EXPECT_EQ(keyboard.keys().size(), kBiosBufferKeys);
  EXPECT_EQ(keyboard.keys().back(), 0x1E61);
}

// Only the low byte decides, so 0003h counts as Ctrl-C just like 2E03h. Behind another key it is
// not found, and the refused call leaves the buffer as it was.
TEST(BiosKeyboard, DosTakesACtrlCOnlyFromTheFront) {
  const struct {
    const char* name;
    std::vector<uint16_t> typeahead;
    bool taken;
    std::vector<uint16_t> left;
  } cases[] = {
      {"empty", {}, false, {}},
      {"at the front", {0x2E03, 0x1E61}, true, {0x1E61}},
      {"behind a key", {0x1E61, 0x2E03}, false, {0x1E61, 0x2E03}},
      {"character 03h with another scan code", {0x0003}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BiosKeyboard keyboard(c.typeahead);
    EXPECT_EQ(keyboard.takeCtrlC(), c.taken);
    EXPECT_EQ(keyboard.keys(), c.left);
  }
}

}  // namespace
}  // namespace machine
