// The virtual PC's hardware pieces where no program run shows them: the end-of-interrupt
// check, the order of keyboard interrupts, the BIOS keyboard buffer and the mouse reset.
#include "machine/machine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace machine {
namespace {

// Drives a complete Machine from outside: bytes enter through the keyboard queue and registers
// through interrupt(), and results are read from registers, text memory, the BIOS keys and the
// fault list. Each test builds its own Machine on the fixture's frontend, whose delay advances the
// machine's clock instead of waiting and whose ended throws because it must not return. Keyboard
// tests queue bytes first, then call serviceInput(), then check.
class QuietFrontend final : public Frontend {
 public:
  void delay(Machine& machine, uint32_t milliseconds) override {
    machine.advanceMicros(uint64_t{milliseconds} * 1000);
  }
  [[noreturn]] void ended(Machine&, int status) override {
    throw std::runtime_error("ended with " + std::to_string(status));
  }
};

// The handler is a plain function and can capture nothing, so its record and its instructions pass
// through these globals. SetUp resets both, or one test's bytes would show up in the next.
std::vector<uint8_t> seen;
bool answer = true;

void recordingHandler() {
  Machine& pc = Machine::current();
  seen.push_back(pc.inPort(0x60));
  // Writing 20h to port 20h is the interrupt controller's end-of-interrupt command. With answer
  // false the handler returns without sending it.
  if (answer) pc.outPort(0x20, 0x20);
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    answer = true;
  }
  QuietFrontend frontend;
};

TEST_F(MachineTest, EveryByteRaisesOneInterruptInOrder) {
  Machine pc(machine::Setup{}, frontend);
  pc.setVector(9, recordingHandler);
  // E0h 48h is cursor Up pressed and E0h C8h its release (48h + 80h). The prefix is a byte of its
  // own, so one keystroke makes four interrupts.
  for (const uint8_t byte : std::initializer_list<uint8_t>{0xE0, 0x48, 0xE0, 0xC8})
    pc.queueKeyboardByte(byte);
  pc.serviceInput();
  EXPECT_EQ(seen, (std::vector<uint8_t>{0xE0, 0x48, 0xE0, 0xC8}));
  EXPECT_TRUE(pc.faults().empty());
}

TEST_F(MachineTest, AMissingEndOfInterruptIsAFault) {
  Machine pc(machine::Setup{}, frontend);
  pc.setVector(9, recordingHandler);
  answer = false;
  pc.queueKeyboardByte(0x50);
  pc.serviceInput();
  // ASSERT rather than EXPECT, because the next check indexes the first entry.
  ASSERT_EQ(pc.faults().size(), 1u);
  EXPECT_NE(pc.faults()[0].find("byte 50 ended without end-of-interrupt"), std::string::npos)
      << pc.faults()[0];
}

TEST_F(MachineTest, BiosHandlerFillsTheBufferAndStopsAtFifteenKeys) {
  Machine pc(machine::Setup{}, frontend);
  EXPECT_TRUE(pc.keyboardVectorOriginal());
  // a, shifted b, keypad 8, cursor-block Up.
  for (const uint8_t byte : std::initializer_list<uint8_t>{0x1E, 0x9E, 0x2A, 0x30, 0xB0, 0xAA, 0x48,
                                                           0xC8, 0xE0, 0x48, 0xE0, 0xC8}) {
    pc.queueKeyboardByte(byte);
  }
  pc.serviceInput();
  // Each entry holds the scan code high and the character low: 1Eh with 'a' (61h) gives 1E61h.
  // Releases and the shift key itself add nothing. The two Up keys differ only in the low byte,
  // 00h for the keypad and E0h for the prefixed key.
  EXPECT_EQ(pc.biosKeys(), (std::vector<uint16_t>{0x1E61, 0x3042, 0x4800, 0x48E0}));
  // Twenty spaces come on top of the four unread keys. Those beyond the limit are dropped without
  // a fault.
  for (int i = 0; i < 20; ++i) {
    pc.queueKeyboardByte(0x39);
    pc.queueKeyboardByte(0xB9);
  }
  pc.serviceInput();
  EXPECT_EQ(pc.biosKeys().size(), kBiosBufferKeys);
  EXPECT_TRUE(pc.faults().empty());
}

TEST_F(MachineTest, MouseResetHidesThePointerAtTheCentre) {
  Machine pc(machine::Setup{}, frontend);
  Registers r;
  r.ax = 0;
  pc.interrupt(0x33, r);
  EXPECT_EQ(r.ax, 0xFFFF);
  EXPECT_FALSE(pc.pointerShown());
  r.ax = 3;
  pc.interrupt(0x33, r);
  // Positions count 8 units per cell, so column 40, row 12 reads as 320, 96.
  EXPECT_EQ(r.cx, 40 * 8);
  EXPECT_EQ(r.dx, 12 * 8);
  EXPECT_EQ(r.bx, 0);
  // Shown, the pointer inverts its cell's colours and keeps the character.
  const std::size_t cell = (12 * 80 + 40) * 2;
  pc.textMemory()[cell] = 'A';
  pc.textMemory()[cell + 1] = 0x1E;
  r.ax = 1;
  pc.interrupt(0x33, r);
  EXPECT_TRUE(pc.pointerShown());
  EXPECT_EQ(pc.textMemory()[cell], 'A');
  // The inversion flips the low seven bits: 1Eh xor 7Fh is 61h. Bit 7 of the attribute stays as it
  // was.
  EXPECT_EQ(pc.textMemory()[cell + 1], 0x61);
  r.ax = 2;
  pc.interrupt(0x33, r);
  EXPECT_EQ(pc.textMemory()[cell + 1], 0x1E);
}

TEST_F(MachineTest, WithoutADriverInterrupt33LeavesTheRegisters) {
  machine::Setup setup;
  setup.mousePresent = false;
  Machine pc(setup, frontend);
  Registers r;
  r.ax = 0;
  pc.interrupt(0x33, r);
  // With a driver present the same call answers FFFFh.
  EXPECT_EQ(r.ax, 0);
}

TEST_F(MachineTest, CopiesThatWouldRunPastTextMemoryAreRefused) {
  Machine pc(machine::Setup{}, frontend);
  std::vector<uint8_t> source(200, 0xAB);
  // The target starts 100 bytes before the end, so half of the 200 bytes would fall outside.
  pc.copy(source.data(), pc.textMemory() + kTextMemoryBytes - 100, 200);
  ASSERT_EQ(pc.faults().size(), 1u);
  // The last byte still has its blank-screen attribute, so the copy was refused whole and not cut
  // off at the end.
  EXPECT_EQ(pc.textMemory()[kTextMemoryBytes - 1], 0x07);
}

TEST_F(MachineTest, VideoFunction1003hSetsTheBlinkBit) {
  struct Case {
    const char* name;
    std::vector<uint16_t> bxValues;  // one call of AX=1003h with each BL, in order
    bool blinkAfter;
  };
  const Case cases[] = {
      {"on at power-on", {}, true},
      {"BL=00h brightens backgrounds", {0x0000}, false},
      {"BL=01h blinks again", {0x0000, 0x0001}, true},
      {"BL=01h when already on", {0x0001}, true},
      {"only bit 0 of BL counts", {0x0002}, false},
      {"BH is ignored", {0xFF01}, true},
      {"the last call wins", {0x0001, 0x0000, 0x0000}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each case, so that every row starts from the power-on state; the first row
    // makes no call and checks just that.
    Machine pc(machine::Setup{}, frontend);
    for (const uint16_t bx : c.bxValues) {
      Registers r;
      r.ax = 0x1003;
      r.bx = bx;
      pc.interrupt(0x10, r);
      EXPECT_EQ(r.ax, 0x1003);
    }
    EXPECT_EQ(pc.blinkEnabled(), c.blinkAfter);
    EXPECT_TRUE(pc.faults().empty());
  }
}

TEST_F(MachineTest, AModeSetTurnsBlinkingBackOn) {
  Machine pc(machine::Setup{}, frontend);
  Registers r;
  r.ax = 0x1003;
  r.bx = 0;
  pc.interrupt(0x10, r);
  // Without this check the test could pass even if blinking had never gone off.
  ASSERT_FALSE(pc.blinkEnabled());
  r = {};
  r.ax = 0x0003;
  pc.interrupt(0x10, r);
  EXPECT_TRUE(pc.blinkEnabled());
}

// AX=1000h sets one colour's palette register (6 bits, what AX=1007h reads back and what the
// screen shows the colour through); BL=11h, the border, changes no colour.
TEST_F(MachineTest, APaletteRegisterIsSetAndReadBack) {
  Machine pc(machine::Setup{}, frontend);
  const auto call = [&](uint16_t ax, uint16_t bx) {
    Registers r;
    r.ax = ax;
    r.bx = bx;
    pc.interrupt(0x10, r);
    return r;
  };
  // Taken before any change, as the colour that 9 must show once it points at register 2.
  const textmode::Rgb green = pc.vga().colour(2);
  call(0x1000, 0xC209);  // colour 9 through DAC register 2 (C2h keeps 6 bits)
  // The register's value comes back in BH, hence the shift.
  EXPECT_EQ(call(0x1007, 0x0009).bx >> 8, 0x02);
  EXPECT_TRUE(pc.vga().colour(9) == green);
  EXPECT_EQ(call(0x1007, 0x0008).bx >> 8, 0x38) << "the others stay";
  call(0x1000, 0x0111);
  for (int c = 0; c < 16; ++c) {
    if (c == 9) continue;
    EXPECT_TRUE(pc.vga().colour(c) == textmode::vgaColour(c)) << c;
  }
  EXPECT_TRUE(pc.faults().empty());
}

TEST_F(MachineTest, OtherPaletteFunctionsAreFaults) {
  Machine pc(machine::Setup{}, frontend);
  Registers r;
  r.ax = 0x1002;
  r.bx = 0;
  pc.interrupt(0x10, r);
  ASSERT_EQ(pc.faults().size(), 1u);
  EXPECT_NE(pc.faults()[0].find("video function 1002h is not provided"), std::string::npos)
      << pc.faults()[0];
  EXPECT_TRUE(pc.blinkEnabled());
}

}  // namespace
}  // namespace machine
