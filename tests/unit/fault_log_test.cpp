// The fault log stamps each entry with the clock's whole milliseconds.
#include "machine/fault_log.h"

#include <gtest/gtest.h>

namespace machine {
namespace {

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

}  // namespace
}  // namespace machine
