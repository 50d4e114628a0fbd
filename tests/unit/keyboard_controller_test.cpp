// The keyboard controller: bytes latched one interrupt each, the end-of-interrupt answered or
// missed, and what a handler sees at port 60h.
#include "machine/keyboard_controller.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine {
namespace {

// The handler is a plain function without arguments, so the tests pass it the controller and its
// instructions through these variables. They outlive a test case, which is why each case sets all
// four again.
KeyboardController* controller = nullptr;
std::vector<uint8_t> seen;
bool answer = true;
bool answerTwice = false;

void handler() {
  seen.push_back(controller->data());
  if (answer) {
    EXPECT_TRUE(controller->endOfInterrupt());
  }
  if (answerTwice) {
    EXPECT_TRUE(controller->endOfInterrupt());
  }
  // Answering the interrupt does not end it: the controller counts as inside until the handler
  // returns.
  EXPECT_TRUE(controller->inInterrupt());
}

// Two bytes are raised per case to show that a missed answer is logged for its own byte and does
// not hold back the next one. A second answer within one interrupt is accepted.
TEST(KeyboardController, RaisesOneInterruptPerByte) {
  const struct {
    const char* name;
    bool answer;
    bool twice;
    bool withHandler;
    std::vector<std::string> faults;
  } cases[] = {
      {"answered", true, false, true, {}},
      {"answered twice is no fault", true, true, true, {}},
      {"unanswered",
       false,
       false,
       true,
       {"at 0 ms: keyboard interrupt for byte E0 ended without end-of-interrupt",
        "at 0 ms: keyboard interrupt for byte 48 ended without end-of-interrupt"}},
      {"no handler",
       true,
       false,
       false,
       {"at 0 ms: keyboard interrupt with no handler in vector 9",
        "at 0 ms: keyboard interrupt with no handler in vector 9"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Clock clock;
    FaultLog faults(clock);
    KeyboardController kbc(faults);
    controller = &kbc;
    seen.clear();
    answer = c.answer;
    answerTwice = c.twice;
    for (const uint8_t byte : {uint8_t{0xE0}, uint8_t{0x48}}) {
      kbc.raise(byte, c.withHandler ? handler : nullptr);
    }
    const std::vector<uint8_t> expected =
        c.withHandler ? std::vector<uint8_t>{0xE0, 0x48} : std::vector<uint8_t>{};
    EXPECT_EQ(seen, expected);
    // The last byte stays latched after the interrupt, even when there was no handler to read it.
    EXPECT_EQ(kbc.data(), 0x48);
    EXPECT_FALSE(kbc.inInterrupt());
    EXPECT_EQ(faults.entries(), c.faults);
  }
}

TEST(KeyboardController, EndOfInterruptOutsideAnInterruptIsRefused) {
  Clock clock;
  FaultLog faults(clock);
  KeyboardController kbc(faults);
  EXPECT_FALSE(kbc.endOfInterrupt());
}

TEST(KeyboardController, QueueKeepsOrderAndRefusesWhenFull) {
  Clock clock;
  FaultLog faults(clock);
  KeyboardController kbc(faults);
  EXPECT_FALSE(kbc.pending());
  std::size_t taken = 0;
  while (kbc.queue(static_cast<uint8_t>(taken)) && taken < 1000) ++taken;
  // The bytes queued are 0 to 254, and the next one is refused. The limit of 1000 in the loop only
  // ends the test if the queue never reports full.
  EXPECT_EQ(taken, 255u);  // one slot stays free to tell full from empty
  EXPECT_TRUE(kbc.pending());
  uint8_t byte = 0;
  for (std::size_t i = 0; i < taken; ++i) {
    ASSERT_TRUE(kbc.nextQueued(byte));
    // Each value equals its place in the queue, so a lost or swapped byte shows at once.
    EXPECT_EQ(byte, static_cast<uint8_t>(i));
  }
  EXPECT_FALSE(kbc.nextQueued(byte));
  EXPECT_FALSE(kbc.pending());
}

}  // namespace
}  // namespace machine
