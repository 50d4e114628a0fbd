// The row store, which holds the page being shown, and the page loader that fills it.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"
#include "textmode/book_layout.h"

constexpr uint32_t kRowStoreBytes = 80000;
constexpr uint16_t kClearBytes = 40000;
constexpr int32_t kMemoryRequired = 160000;

// Start of 1-based slot `slot`.
FarAddress rowSlot(int32_t slot);

void allocateRowStore();
void releaseRowStore();
void openContainer(const char* path);
void loadPage(uint8_t page);
