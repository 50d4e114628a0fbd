#include "container/row_store.h"

#include "container/exit_status.h"
#include "container/page_table.h"
#include "container/view_state.h"

namespace {

// Start of slot 1; valid from allocateRowStore to releaseRowStore.
FarAddress rowStore;

FileHandle containerFile;
uint8_t scratchRow[kRowBytes];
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
}

void loadPage(uint8_t page) {
  viewState.currentPage = page;
  fillBytes(rowStore, kClearBytes, 0);
  seekFile(containerFile, rowOffset(firstRow(page)));
  checkIo();
  const uint32_t endPosition = rowOffset(firstRow(static_cast<uint8_t>(page + 1)));
  viewState.rowEnd = 0;
  uint32_t position;
  do {
    viewState.rowEnd = static_cast<uint16_t>(viewState.rowEnd + 1);
    readBlock(containerFile, rowSlot(viewState.rowEnd), kRowBytes, &lastReadCount);
    checkIo();
    position = filePosition(containerFile);
    checkIo();
    // A page that would run past the last slot (too long, empty, or ending before it
    // begins) stops there; the rest of it is passed over with the rest of the file.
  } while (position != endPosition && lastReadCount != 0 && viewState.rowEnd < kRowSlots);
  do {
    readBlock(containerFile, nearAddress(scratchRow), kRowBytes, &lastReadCount);
    checkIo();
  } while (lastReadCount != 0);
  viewState.rowEnd = static_cast<uint16_t>(viewState.rowEnd + 1);
}
