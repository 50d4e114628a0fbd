#include "container/row_store.h"

#include "container/exit_status.h"
#include "container/page_facts.h"
#include "container/page_table.h"
#include "container/view_state.h"

namespace {

// Start of slot 1; valid from allocateRowStore to releaseRowStore.
FarAddress rowStore;

// Whole slots per read: as many as one DOS read takes into a buffer that starts within a
// paragraph (offset below 16) without running past the end of its 64 KiB segment.
constexpr uint32_t kBytesPerRead = 409 * kRowBytes;  // 65440

FileHandle containerFile;
// The count of the last read.
uint16_t lastReadCount;

}  // namespace

FarAddress rowSlot(int32_t slot) {
  return addressAdd(rowStore, static_cast<uint32_t>(slot - 1) * kRowBytes);
}

void allocateRowStore() {
  const int32_t free = freeMemory();
  if (free < kMemoryRequired) {
    writeText("You'll need about ");
    writeNumber(kMemoryRequired - free);
    writeText(" more memory to run this.");
    writeLineEnd();
    checkIo();
    endProgram(kExitStatus);
  }
  rowStore = allocateBlock(kRowStoreBytes);
}

void releaseRowStore() { releaseBlock(rowStore, kRowStoreBytes); }

void openContainer(const char* path) {
  containerFile = openFile(path);
  checkIo();
  seekFile(containerFile, kPageTableOffset);
  checkIo();
  readBlock(containerFile, nearAddress(pageTable), kPageTableBytes, nullptr);
  checkIo();
  openPageFacts(containerFile);
}

void loadPage(uint8_t page) {
  viewState.currentPage = page;
  // The page's own screen first: its font passes through the row store.
  loadPageFacts(page);
  const uint16_t first = firstRow(page);
  const uint16_t next = firstRow(static_cast<uint8_t>(page + 1));
  seekFile(containerFile, rowOffset(first));
  checkIo();
  // A page ends where the next one begins, and the reading stops there. A page that never
  // meets that end (empty, ending before it begins, or longer than the store) reads on
  // towards the end of the file, within the slots.
  uint16_t wantedRows = kRowSlots;
  if (next > first && next - first < kRowSlots) wantedRows = static_cast<uint16_t>(next - first);
  const uint32_t wantedBytes = static_cast<uint32_t>(wantedRows) * kRowBytes;
  uint32_t delivered = 0;
  while (delivered < wantedBytes) {
    uint32_t count = wantedBytes - delivered;
    if (count > kBytesPerRead) count = kBytesPerRead;
    readBlock(containerFile, addressAdd(rowStore, delivered), static_cast<uint16_t>(count),
              &lastReadCount);
    checkIo();
    if (lastReadCount == 0) break;
    delivered += lastReadCount;
  }
  // Slots 1 to 250 that the page did not fill are zero: what a window below a short page
  // shows. (Clearing only what the read left costs a long page nothing.)
  if (delivered < kClearBytes) {
    fillBytes(addressAdd(rowStore, delivered), static_cast<uint16_t>(kClearBytes - delivered), 0);
  }
  // One more than the slots read, as if each slot had a read of its own; where the end of
  // the file came first (the last of them perhaps partial), the empty read that met it
  // counts as one more.
  const uint32_t slotsRead = (delivered + kRowBytes - 1) / kRowBytes;
  viewState.rowEnd = static_cast<uint16_t>(slotsRead + (delivered < wantedBytes ? 2 : 1));
}
