// The run-time over the virtual PC: every operation is a call into the machine.
#include "runtime/runtime.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "machine/machine.h"
#include "runtime/runtime_policy.h"
#include "textmode/book_layout.h"

// The attribute for console output and clearing the screen; startRuntime sets its first value.
uint8_t textAttribute;

namespace {

InterruptVector savedVectors[kSavedVectorCount];

// The error of the latest file operation, 0 for none. The next operation overwrites it, so checkIo
// has to come between them for a failure to be noticed.
uint16_t ioResult;
bool breakPending;
bool brightBackgroundBook;

machine::Machine& pc() { return machine::Machine::current(); }

// Only notes the key: the program goes on until writeLineEnd finds the flag and ends it there.
void onCtrlBreak() { breakPending = true; }
// The user's screen, font and colours back first, as at every other way out.
void onCtrlC() {
  giveBackSession();
  endProgram(kBreakExitStatus);
}
void onCriticalError() {}

// Relies on startRuntime having filled savedVectors, in the same order as kSavedVectors.
void putBackVectors() {
  for (std::size_t i = 0; i < kSavedVectorCount; ++i) {
    pc().setVector(kSavedVectors[i], savedVectors[i]);
  }
}

// The place of a failing check: its code address within this program.
void* placeOf(void* address) {
  // Subtracting the load base makes the reported place independent of where the system loaded the
  // program. Without a known base the plain address is used.
  Dl_info info;
  if (dladdr(address, &info) != 0 && info.dli_fbase != nullptr) {
    return reinterpret_cast<void*>(static_cast<uint8_t*>(address) -
                                   static_cast<uint8_t*>(info.dli_fbase));
  }
  return address;
}

[[noreturn]] void failureReport(uint16_t number, void* address) {
  const auto place = reinterpret_cast<uintptr_t>(placeOf(address));
  // The session and vectors go back before the message is written, so that it lands on the user's
  // own screen.
  giveBackSession();
  putBackVectors();
  char report[64];
  // The place is cut into two 16-bit halves: 12345h prints as 0001:2345, and error 5 as 005.
  // Higher bits of the address are dropped.
  std::snprintf(report, sizeof report, "Runtime error %03u at %04X:%04X.\r\n", number,
                static_cast<unsigned>((place >> 16) & 0xFFFF),
                static_cast<unsigned>(place & 0xFFFF));
  pc().dosWriteStdout(report);
  pc().dosExit(number);
}

machine::Registers toMachine(const InterruptRegisters& r) {
  // The fields are matched by position, not by name, so the order here must follow the members of
  // machine::Registers. callInterrupt depends on InterruptRegisters in the same way when it copies
  // back.
  return {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es, r.flags};
}

}  // namespace

bool brightBackgrounds() { return brightBackgroundBook; }

uint8_t programMarkFlags(FileHandle) {
  // The flags come from the program file's head and not through the handle, so no file operation
  // can fail here and a following checkIo passes.
  ioResult = 0;
  const std::vector<uint8_t> head = pc().programFileHead(kProgramMarkOffset + kProgramMarkBytes);
  return ::programMarkFlags(head.data(), static_cast<uint32_t>(head.size()));
}

void startRuntime() {
  // One copy of the viewer runs every book here: what its DOS build would decide when it is
  // compiled comes from the mark in the program file's header, as DOS loaded it.
  const std::vector<uint8_t> head = pc().programFileHead(kProgramMarkOffset + kProgramMarkBytes);
  brightBackgroundBook =
      programHasBrightBackgrounds(head.data(), static_cast<uint32_t>(head.size()));
  machine::Registers video;
  video.ax = videoCall(kGetModeFunction);
  pc().interrupt(kVideoInterrupt, video);
  // A text mode already set is left alone, which keeps the screen's contents; any other mode is
  // replaced by kTextMode.
  if (!isTextMode(videoModeNumber(static_cast<uint8_t>(video.ax)))) {
    video = {};
    video.ax = kTextMode;
    pc().interrupt(kVideoInterrupt, video);
  }
  video = {};
  video.ax = videoCall(kReadCellFunction);
  pc().interrupt(kVideoInterrupt, video);
  // The attribute of the cell read is in AH. Output carries on in that colour, but without its
  // blink bit.
  textAttribute = static_cast<uint8_t>((video.ax >> 8) & ~kBlinkBit);
  // The old vectors must be saved before the handlers below go in, or putBackVectors would put
  // back this program's own.
  for (std::size_t i = 0; i < kSavedVectorCount; ++i) {
    savedVectors[i] = pc().getVector(kSavedVectors[i]);
  }
  pc().setVector(kCtrlBreakInterrupt, onCtrlBreak);
  pc().setVector(kCtrlCInterrupt, onCtrlC);
  pc().setVector(kCriticalErrorInterrupt, onCriticalError);
}

void programPath(char* path) {
  const std::string& own = pc().programPath();
  // A longer path is cut, and the buffer must hold kMaxPathLength + 1 bytes for the closing zero.
  const std::size_t length = own.size() < kMaxPathLength ? own.size() : kMaxPathLength;
  std::memcpy(path, own.data(), length);
  path[length] = '\0';
}

FileHandle openFile(const char* path) {
  const machine::DosResult result = pc().dosOpen(path);
  ioResult = result.error;
  return static_cast<FileHandle>(result.value);
}

void seekFile(FileHandle file, uint32_t position) { ioResult = pc().dosSeek(file, position).error; }

void readBlock(FileHandle file, FarAddress buffer, uint16_t count, uint16_t* got) {
  const machine::DosResult result = pc().dosRead(file, buffer, count);
  ioResult = result.error;
  if (ioResult != 0) return;
  // A caller that passes `got` judges a short read itself. Without it the full count is required:
  // 100 bytes out of 512 set kShortReadFailure. After a DOS error `*got` is left unwritten.
  if (got != nullptr) {
    *got = static_cast<uint16_t>(result.value);
  } else if (result.value < count) {
    ioResult = kShortReadFailure;
  }
}

uint32_t filePosition(FileHandle file) {
  const machine::DosResult result = pc().dosPosition(file);
  ioResult = result.error;
  return result.value;
}

int32_t freeMemory() { return pc().dosFreeMemory(); }

// Must not be inlined: the return address then lies in the code that asked for the memory, which
// is the place the failure report should name. Callers never get a null block.
__attribute__((noinline)) FarAddress allocateBlock(uint32_t size) {
  uint8_t* block = pc().dosAllocate(size);
  if (block == nullptr) failureReport(kHeapOverflowFailure, __builtin_return_address(0));
  return block;
}

// Kept out of line for the same reason as allocateBlock; a release the machine refuses ends the
// program.
__attribute__((noinline)) void releaseBlock(FarAddress block, uint32_t size) {
  if (!pc().dosRelease(block, size))
    failureReport(kInvalidReleaseFailure, __builtin_return_address(0));
}

FarAddress nearAddress(void* object) { return static_cast<uint8_t*>(object); }
// A far address is a plain pointer here, so an offset beyond 64 KB needs no segment arithmetic.
FarAddress addressAdd(FarAddress address, uint32_t offset) { return address + offset; }
FarAddress textScreenAddress() { return pc().textMemory(); }

void copyBytes(FarAddress source, FarAddress destination, uint16_t count) {
  pc().copy(source, destination, count);
}

void fillBytes(FarAddress destination, uint16_t count, uint8_t value) {
  pc().fill(destination, count, value);
}

void writeText(const char* text) { pc().consoleWrite(text, textAttribute); }

void writeNumber(int32_t value) { writeText(std::to_string(value).c_str()); }

void writeLineEnd() {
  pc().consoleWrite("\r\n", textAttribute);
  // This is where a noted Ctrl-Break takes effect, after the line has been finished; endProgram
  // does not return.
  if (breakPending) {
    breakPending = false;
    pc().consoleWrite("^C\r\n", textAttribute);
    endProgram(kBreakExitStatus);
  }
}

namespace {

// BIOS function 03h: DH row, DL column, both from 0.
uint16_t biosCursor() {
  machine::Registers video;
  video.ax = videoCall(kGetCursorFunction);
  pc().interrupt(kVideoInterrupt, video);
  return video.dx;
}

}  // namespace

// The BIOS counts from 0 and these functions from 1: DX 0A05h is column 6, row 11.
uint8_t cursorColumn() { return static_cast<uint8_t>((biosCursor() & 0xFF) + 1); }
uint8_t cursorRow() { return static_cast<uint8_t>((biosCursor() >> 8) + 1); }

void moveCursor(uint8_t column, uint8_t row) {
  // A position off the screen is ignored and the cursor stays. The row limit is asked of the
  // machine, as the number of rows can change.
  if (column < 1 || column > 80 || row < 1 || row > pc().rows()) return;
  machine::Registers video;
  video.ax = videoCall(kSetCursorFunction);
  // Column 1, row 25 becomes DX 1800h.
  video.dx = static_cast<uint16_t>((row - 1) << 8 | (column - 1));
  pc().interrupt(kVideoInterrupt, video);
}
void clearScreen() { pc().clearScreen(textAttribute); }

void delayMs(uint16_t milliseconds) { pc().delay(milliseconds); }

InterruptVector getVector(uint8_t number) { return pc().getVector(number); }
void setVector(uint8_t number, InterruptVector vector) { pc().setVector(number, vector); }
InterruptVector interruptEntry(InterruptProcedure procedure) { return procedure; }

void callInterrupt(uint8_t number, InterruptRegisters& registers) {
  machine::Registers r = toMachine(registers);
  pc().interrupt(number, r);
  registers = {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es, r.flags};
}

namespace {

machine::Registers biosVideo(uint16_t ax, uint16_t bx) {
  machine::Registers video;
  video.ax = ax;
  video.bx = bx;
  pc().interrupt(kVideoInterrupt, video);
  return video;
}

}  // namespace

// biosVideo passes only AX and BX, so the calls that need a buffer address, this one and the
// DAC's, go to the machine directly.
void loadFont(FarAddress glyphs, uint16_t count, uint16_t first, uint8_t block, uint8_t height) {
  pc().videoLoadFont(glyphs, count, first, block, height);
}

void selectCharacterMaps(uint8_t select) {
  biosVideo(videoCall(kCharacterGeneratorFunction, kMapSelectSubfunction), select);
}

void loadRomFont(uint8_t height) {
  // Any height other than 8 or 14 selects the 16-line font.
  biosVideo(videoCall(kCharacterGeneratorFunction, height == 8    ? kRomFont8Subfunction
                                                   : height == 14 ? kRomFont14Subfunction
                                                                  : kRomFont16Subfunction),
            0);
}

uint8_t characterHeight() {
  return static_cast<uint8_t>(
      biosVideo(videoCall(kCharacterGeneratorFunction, kFontInformationSubfunction), 0).cx);
}

void readDac(FarAddress rgb, uint16_t first, uint16_t count) {
  pc().videoReadDac(rgb, first, count);
}

void writeDac(FarAddress rgb, uint16_t first, uint16_t count) {
  pc().videoWriteDac(rgb, first, count);
}

uint8_t paletteRegister(uint8_t colour) {
  // The colour goes in through BL and its register comes back in BH, hence the shift.
  return static_cast<uint8_t>(
      biosVideo(videoCall(kPaletteFunction, kReadPaletteRegisterSubfunction), colour).bx >> 8);
}

void setPaletteRegister(uint8_t colour, uint8_t dacRegister) {
  // BH takes the DAC register and BL the colour: register 14h for colour 6 is BX 1406h.
  biosVideo(videoCall(kPaletteFunction, kSetPaletteRegisterSubfunction),
            static_cast<uint16_t>(dacRegister << 8 | colour));
}

uint8_t inPort(uint16_t port) { return pc().inPort(port); }
void outPort(uint16_t port, uint8_t value) { pc().outPort(port, value); }

// Not inlined, so that the report names the line of code that made the check. The error becomes
// both the reported number and the exit code.
__attribute__((noinline)) void checkIo() {
  if (ioResult != 0) failureReport(ioResult, __builtin_return_address(0));
}

// The vectors go back before the exit, as they point into this program. dosExit must not return:
// the compiler is told that nothing follows it.
void endProgram(uint16_t code) {
  putBackVectors();
  pc().dosExit(code);
  __builtin_unreachable();
}
