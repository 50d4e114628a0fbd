// The fault log: entries stamped with the clock's whole milliseconds, put into words from
// their parts, and kept in parts while held (as inside a signal handler) until read.
#include "machine/fault_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace machine {
namespace {

// The log is built before the clock is set, so the stamp must be read when the entry is added.
// Microseconds are cut to milliseconds: 999 gives 0 and 1000 gives 1.
TEST(FaultLog, EntriesCarryTheirTimeInWholeMilliseconds) {
  const struct {
    uint64_t micros;
    const char* entry;
  } cases[] = {
      {0, "at 0 ms: x"}, {999, "at 0 ms: x"}, {1000, "at 1 ms: x"}, {600000123, "at 600000 ms: x"}};
  for (const auto& c : cases) {
    Clock clock;
    FaultLog log(clock);
    clock.set(c.micros);
    log.add("x");
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0], c.entry);
  }
}

// Numbers fill the numeric places in order, while the word goes to %s and uses up no number. A
// width is a minimum, so 1FFh under %02X prints all three digits. A place without a number prints
// 0.
TEST(FaultLog, PartsBecomeWords) {
  const struct {
    const char* format;
    std::vector<uint64_t> numbers;
    const char* word;
    const char* entry;
  } cases[] = {
      {"read of unknown port %04Xh", {0x61}, nullptr, "at 0 ms: read of unknown port 0061h"},
      {"write of %02Xh to unknown port %04Xh",
       {0xA, 0x3DA},
       nullptr,
       "at 0 ms: write of 0Ah to unknown port 03DAh"},
      {"byte %02X", {0x1FF}, nullptr, "at 0 ms: byte 1FF"},
      {"%s of %zu bytes runs %zu bytes past the end of its memory",
       {4000, 160},
       "copy destination",
       "at 0 ms: copy destination of 4000 bytes runs 160 bytes past the end of its memory"},
      {"%u%% and %u", {0, 18446744073709551615u}, nullptr, "at 0 ms: 0% and 18446744073709551615"},
      {"a number missing: %u", {}, nullptr, "at 0 ms: a number missing: 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    Clock clock;
    FaultLog log(clock);
    // The braced list needs its length written out in the source, so each count has its own call.
    // The default passes exactly two numbers; a case with three would need another branch.
    switch (c.numbers.size()) {
      case 0:
        log.add(c.format, {}, c.word);
        break;
      case 1:
        log.add(c.format, {c.numbers[0]}, c.word);
        break;
      default:
        log.add(c.format, {c.numbers[0], c.numbers[1]}, c.word);
    }
    ASSERT_EQ(log.entries().size(), 1u);
    EXPECT_EQ(log.entries()[0], c.entry);
  }
}

// Held entries are stamped when added, not when released: they keep 5 and 7 ms although the log is
// read at 9 ms. They also stay between the entries made before and after the hold.
TEST(FaultLog, HeldFaultsKeepTheirTimeAndOrder) {
  Clock clock;
  FaultLog log(clock);
  log.addText("first");
  log.hold(true);
  clock.set(5000);
  log.add("held %02X", {1});
  clock.set(7000);
  log.add("held %02X", {2});
  log.hold(false);
  clock.set(9000);
  log.add("after");
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"at 0 ms: first", "at 5 ms: held 01",
                                                     "at 7 ms: held 02", "at 9 ms: after"}));
  // More than the store keeps: the rest are counted.
  log.hold(true);
  for (int i = 0; i < 300; ++i) log.add("many");
  log.hold(false);
  const auto& entries = log.entries();
  // Four entries stood before this hold, 256 of the 300 were kept, and one closing line counts the
  // other 44. Index 4 is therefore the first of the kept ones.
  ASSERT_EQ(entries.size(), 4u + 256u + 1u);
  EXPECT_EQ(entries[4], "at 9 ms: many");
  EXPECT_EQ(entries.back(), "44 further faults came while the log was held and were not kept");
}

}  // namespace
}  // namespace machine
