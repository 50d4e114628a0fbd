/*
 * Embeds the bytes that SCREENBOOK_DEMO_BYTES includes and hands out a view; without the macro
 * it's empty.
 */
#include "cli/demo_book.h"

namespace cli {

#if defined(SCREENBOOK_DEMO_BYTES)
namespace {

constexpr uint8_t kDemoBook[] = {
#include SCREENBOOK_DEMO_BYTES
};

}  // namespace

std::span<const uint8_t> demoBook() { return kDemoBook; }
#else
std::span<const uint8_t> demoBook() { return {}; }
#endif

}  // namespace cli
