// The run-time over real DOS (3.0 or later) and the PC BIOS, in 16-bit real mode on a 386.
//
// The program is one segment (see start.S and link.ld): near pointers are offsets in it and
// far addresses are segment:offset pairs in a 32-bit word. The compiler's code for -m16 uses
// 32-bit registers and addressing, and assumes DS = ES = SS; every piece of assembly below
// keeps that (far data is reached through FS, or ES saved and put back) and names what it
// changes. Assembly is in the .code16gcc mode the compiler uses, so string instructions work
// on ESI, EDI and ECX.
#include "runtime/runtime.h"

#include "runtime/runtime_policy.h"
#include "textmode/book_layout.h"

uint8_t textAttribute;

// Shared with the interrupt entries in start.S.
extern "C" {
volatile uint8_t breakPending;
// The last critical error's code plus one; 0 while none came.
volatile uint16_t criticalErrorCode;
InterruptProcedure interruptProcedure;
void interruptStub();
void breakStub();
void controlCStub();
void criticalErrorStub();
[[noreturn]] void runtimeReturned();
[[noreturn]] void runtimeControlC();
// From the link script: the first paragraph past code, data and stack, relative to the PSP.
extern char __heap_paragraph[];
}

namespace {

constexpr uint16_t kBiosDataSegment = 0x0040;
constexpr uint16_t kBiosColumns = 0x004A;
constexpr uint16_t kBiosLastRow = 0x0084;
constexpr uint16_t kTextSegment = 0xB800;
constexpr uint16_t kPspMemoryTop = 0x0002;
constexpr uint16_t kPspEnvironment = 0x002C;
constexpr uint16_t kStandardOutput = 1;
// The 8254's channel 0 in the BIOS's mode 3 counts down by two at 1193182 Hz.
constexpr uint32_t kTimerUnitsPerMs = 2386;
// A call instruction of this program (calll rel32) is six bytes long.
constexpr uint16_t kCallBytes = 6;

InterruptVector savedVectors[kSavedVectorCount];

uint16_t ioResult;
uint16_t ownSegment;
uint16_t heapSegment;
uint16_t memoryTopSegment;

// callInterrupt's record, read by its assembly through a fixed name.
[[gnu::used]] InterruptRegisters* volatile callRecord asm("callRecord");

uint16_t segmentOf(FarAddress address) { return static_cast<uint16_t>(address >> 16); }
uint16_t offsetOf(FarAddress address) { return static_cast<uint16_t>(address); }
FarAddress farAddress(uint16_t segment, uint16_t offset) {
  return static_cast<uint32_t>(segment) << 16 | offset;
}

uint8_t peekByte(uint16_t segment, uint16_t offset) {
  uint8_t value;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
               : "=q"(value)
               : "r"(segment), "r"(static_cast<uint32_t>(offset))
               : "memory");
  return value;
}

uint16_t peekWord(uint16_t segment, uint16_t offset) {
  return static_cast<uint16_t>(peekByte(segment, offset) |
                               peekByte(segment, static_cast<uint16_t>(offset + 1)) << 8);
}

// The interrupt vector table is at 0000:0000: four bytes a vector, offset then segment,
// which read as one little-endian word is a FarAddress.
InterruptVector readVector(uint8_t number) {
  uint32_t vector;
  asm volatile("xorw %%ax, %%ax\n\tmovw %%ax, %%fs\n\tmovl %%fs:(%1), %0"
               : "=r"(vector)
               : "r"(static_cast<uint32_t>(number) * 4)
               : "eax", "memory");
  return vector;
}

void writeVector(uint8_t number, InterruptVector vector) {
  asm volatile("xorw %%ax, %%ax\n\tmovw %%ax, %%fs\n\tpushfw\n\tcli\n\tmovl %0, %%fs:(%1)\n\tpopfw"
               :
               : "r"(vector), "r"(static_cast<uint32_t>(number) * 4)
               : "eax", "memory");
}

void putBackVectors() {
  for (uint16_t i = 0; i < kSavedVectorCount; ++i) {
    writeVector(kSavedVectors[i], savedVectors[i]);
  }
}

[[noreturn]] void terminate(uint16_t code) {
  asm volatile("int $0x21" : : "a"(0x4C00 | (code & 0xFF)));
  __builtin_unreachable();
}

InterruptRegisters dosRegisters;

// INT 21h with dosRegisters; a set carry flag records the failure for checkIo: DOS's error
// code, or 150 plus the critical error's code when INT 24h was called for it.
bool callDos(uint16_t ax) {
  dosRegisters.ax = ax;
  dosRegisters.ds = ownSegment;
  criticalErrorCode = 0;
  callInterrupt(kDosInterrupt, dosRegisters);
  if ((dosRegisters.flags & 1) == 0) {
    ioResult = 0;
    return true;
  }
  ioResult = criticalErrorCode != 0 ? kCriticalErrorBase + criticalErrorCode - 1 : dosRegisters.ax;
  return false;
}

[[noreturn]] void failureReport(uint16_t number, void* returnAddress) {
  giveBackSession();
  putBackVectors();
  char report[] = "Runtime error 000 at 0000:0000.\r\n";
  uint16_t digits = number;
  for (int i = 16; i >= 14; --i) {
    report[i] = static_cast<char>('0' + digits % 10);
    digits = static_cast<uint16_t>(digits / 10);
  }
  // The place is the call of the failing check, as the link map gives its offset.
  uint16_t place = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(returnAddress) - kCallBytes);
  for (int i = 29; i >= 26; --i) {
    report[i] = "0123456789ABCDEF"[place & 15];
    place = static_cast<uint16_t>(place >> 4);
  }
  dosRegisters.bx = kStandardOutput;
  dosRegisters.cx = sizeof report - 1;
  dosRegisters.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(report));
  callDos(0x4000);
  terminate(number);
}

InterruptRegisters videoRegisters;

void video(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
  videoRegisters.ax = ax;
  videoRegisters.bx = bx;
  videoRegisters.cx = cx;
  videoRegisters.dx = dx;
  callInterrupt(kVideoInterrupt, videoRegisters);
}

// BIOS function 03h: DH row, DL column, both from 0.
uint16_t cursorCell() {
  video(videoCall(kGetCursorFunction), 0, 0, 0);
  return videoRegisters.dx;
}

uint8_t screenColumns() { return peekByte(kBiosDataSegment, kBiosColumns); }

// The BIOS keeps the last row's number from EGA on; older adapters have 25 rows.
uint8_t screenRows() {
  const uint8_t last = peekByte(kBiosDataSegment, kBiosLastRow);
  return last == 0 ? 25 : static_cast<uint8_t>(last + 1);
}

void putCharacter(char character) {
  const uint16_t cell = cursorCell();
  uint8_t column = static_cast<uint8_t>(cell);
  uint8_t row = static_cast<uint8_t>(cell >> 8);
  if (character == '\r') {
    column = 0;
  } else if (character == '\n') {
    ++row;
  } else {
    video(static_cast<uint16_t>(0x0900 | static_cast<uint8_t>(character)), textAttribute, 1, 0);
    if (++column >= screenColumns()) {
      column = 0;
      ++row;
    }
  }
  const uint8_t rows = screenRows();
  if (row >= rows) {
    row = static_cast<uint8_t>(rows - 1);
    video(0x0601, static_cast<uint16_t>(textAttribute << 8), 0,
          static_cast<uint16_t>(row << 8 | (screenColumns() - 1)));
  }
  video(videoCall(kSetCursorFunction), 0, 0, static_cast<uint16_t>(row << 8 | column));
}

uint16_t readTimer() {
  uint16_t count;
  asm volatile(
      "pushfw\n\tcli\n\txorb %%al, %%al\n\toutb %%al, $0x43\n\t"
      "inb $0x40, %%al\n\tmovb %%al, %%ah\n\tinb $0x40, %%al\n\txchgb %%al, %%ah\n\tpopfw"
      : "=a"(count));
  return count;
}

}  // namespace

extern "C" void runtimeReturned() { endProgram(0); }
// The user's screen, font and colours back first, as at every other way out.
extern "C" void runtimeControlC() {
  giveBackSession();
  endProgram(kBreakExitStatus);
}

void startRuntime() {
  asm volatile("movw %%cs, %0" : "=r"(ownSegment));
  heapSegment = static_cast<uint16_t>(ownSegment + reinterpret_cast<uintptr_t>(__heap_paragraph));
  memoryTopSegment = peekWord(ownSegment, kPspMemoryTop);

  video(videoCall(kGetModeFunction), 0, 0, 0);
  if (!isTextMode(videoModeNumber(static_cast<uint8_t>(videoRegisters.ax))))
    video(kTextMode, 0, 0, 0);
  video(videoCall(kReadCellFunction), 0, 0, 0);
  textAttribute = static_cast<uint8_t>(videoRegisters.ax >> 8 & ~kBlinkBit);

  for (uint16_t i = 0; i < kSavedVectorCount; ++i) {
    savedVectors[i] = readVector(kSavedVectors[i]);
  }
  setVector(kCtrlBreakInterrupt,
            farAddress(ownSegment, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(breakStub))));
  setVector(
      kCtrlCInterrupt,
      farAddress(ownSegment, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(controlCStub))));
  setVector(kCriticalErrorInterrupt,
            farAddress(ownSegment,
                       static_cast<uint16_t>(reinterpret_cast<uintptr_t>(criticalErrorStub))));
}

// DOS 3.0 and later put the program's path behind the environment's strings and their
// closing empty string, after a word that counts the strings that follow.
void programPath(char* path) {
  const uint16_t environment = peekWord(ownSegment, kPspEnvironment);
  uint16_t at = 0;
  while (peekByte(environment, at) != 0) {
    while (peekByte(environment, at) != 0) ++at;
    ++at;
  }
  at = static_cast<uint16_t>(at + 3);
  uint16_t length = 0;
  while (length < kMaxPathLength) {
    const char character = static_cast<char>(peekByte(environment, at++));
    if (character == 0) break;
    path[length++] = character;
  }
  path[length] = 0;
}

FileHandle openFile(const char* path) {
  dosRegisters.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(path));
  callDos(0x3D00);
  return dosRegisters.ax;
}

void seekFile(FileHandle file, uint32_t position) {
  dosRegisters.bx = file;
  dosRegisters.cx = static_cast<uint16_t>(position >> 16);
  dosRegisters.dx = static_cast<uint16_t>(position);
  callDos(0x4200);
}

void readBlock(FileHandle file, FarAddress buffer, uint16_t count, uint16_t* got) {
  dosRegisters.bx = file;
  dosRegisters.cx = count;
  dosRegisters.dx = offsetOf(buffer);
  dosRegisters.ax = 0x3F00;
  dosRegisters.ds = segmentOf(buffer);
  criticalErrorCode = 0;
  callInterrupt(kDosInterrupt, dosRegisters);
  if (dosRegisters.flags & 1) {
    ioResult =
        criticalErrorCode != 0 ? kCriticalErrorBase + criticalErrorCode - 1 : dosRegisters.ax;
    return;
  }
  ioResult = 0;
  if (got != nullptr) {
    *got = dosRegisters.ax;
  } else if (dosRegisters.ax < count) {
    ioResult = kShortReadFailure;
  }
}

uint8_t programMarkFlags(FileHandle file) {
  uint8_t mark[kProgramMarkBytes + 4] = {};
  seekFile(file, 0);
  if (ioResult != 0) return 0;
  // The MZ signature, and the mark behind the header's fixed fields.
  readBlock(file, nearAddress(mark), 2, nullptr);
  if (ioResult != 0) return 0;
  seekFile(file, kProgramMarkOffset);
  if (ioResult != 0) return 0;
  readBlock(file, nearAddress(mark + 2), kProgramMarkBytes, nullptr);
  if (ioResult != 0) return 0;
  if (mark[0] != 'M' || mark[1] != 'Z' || mark[2] != 'S' || mark[3] != 'B' ||
      mark[4] != kProgramMarkVersion)
    return 0;
  return mark[5];
}

uint32_t filePosition(FileHandle file) {
  dosRegisters.bx = file;
  dosRegisters.cx = 0;
  dosRegisters.dx = 0;
  callDos(0x4201);
  return static_cast<uint32_t>(dosRegisters.dx) << 16 | dosRegisters.ax;
}

int32_t freeMemory() {
  return static_cast<int32_t>(static_cast<uint32_t>(memoryTopSegment - heapSegment) * 16);
}

// The heap is a stack of blocks from the first paragraph past the program to the end of the
// memory DOS granted; every block starts on a paragraph of its own, at offset 0.
__attribute__((noinline)) FarAddress allocateBlock(uint32_t size) {
  const uint32_t paragraphs = (size + 15) / 16;
  if (paragraphs > static_cast<uint32_t>(memoryTopSegment - heapSegment)) {
    failureReport(kHeapOverflowFailure, __builtin_return_address(0));
  }
  const FarAddress block = farAddress(heapSegment, 0);
  heapSegment = static_cast<uint16_t>(heapSegment + paragraphs);
  return block;
}

__attribute__((noinline)) void releaseBlock(FarAddress block, uint32_t size) {
  const uint16_t segment = segmentOf(block);
  const uint32_t paragraphs = (size + 15) / 16;
  if (offsetOf(block) != 0 || segment + paragraphs > heapSegment ||
      segment < ownSegment + reinterpret_cast<uintptr_t>(__heap_paragraph)) {
    failureReport(kInvalidReleaseFailure, __builtin_return_address(0));
  }
  // Only the topmost block gives its memory back to the heap; others stay taken.
  if (segment + paragraphs == heapSegment) heapSegment = segment;
}

FarAddress nearAddress(void* object) {
  return farAddress(ownSegment, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(object)));
}

FarAddress addressAdd(FarAddress address, uint32_t offset) {
  const uint32_t linear = offsetOf(address) + offset;
  return farAddress(static_cast<uint16_t>(segmentOf(address) + (linear >> 4)),
                    static_cast<uint16_t>(linear & 15));
}

FarAddress textScreenAddress() { return farAddress(kTextSegment, 0); }

void copyBytes(FarAddress source, FarAddress destination, uint16_t count) {
  uint32_t esi = offsetOf(source), edi = offsetOf(destination), ecx = count;
  asm volatile(
      "pushw %%es\n\tmovw %w3, %%fs\n\tmovw %w4, %%es\n\t"
      "pushl %%ecx\n\tshrl $2, %%ecx\n\trep movsl %%fs:(%%esi), %%es:(%%edi)\n\t"
      "popl %%ecx\n\tandl $3, %%ecx\n\trep movsb %%fs:(%%esi), %%es:(%%edi)\n\tpopw %%es"
      : "+S"(esi), "+D"(edi), "+c"(ecx)
      : "r"(segmentOf(source)), "r"(segmentOf(destination))
      : "memory");
}

// Four bytes a step, as copyBytes: a string instruction's steps are what a slow 386 (and
// DOSBox's cycle count) pays for.
void fillBytes(FarAddress destination, uint16_t count, uint8_t value) {
  uint32_t edi = offsetOf(destination), ecx = count;
  asm volatile(
      "pushw %%es\n\tmovw %w3, %%es\n\t"
      "pushl %%ecx\n\tshrl $2, %%ecx\n\trep stosl\n\tpopl %%ecx\n\tandl $3, %%ecx\n\trep stosb\n\t"
      "popw %%es"
      : "+D"(edi), "+c"(ecx)
      : "a"(value * 0x01010101u), "r"(segmentOf(destination))
      : "memory");
}

void writeText(const char* text) {
  while (*text != 0) putCharacter(*text++);
}

void writeNumber(int32_t value) {
  char digits[12];
  char* at = digits + sizeof digits - 1;
  *at = 0;
  uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  do {
    *--at = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) *--at = '-';
  writeText(at);
}

void writeLineEnd() {
  writeText("\r\n");
  if (breakPending) {
    breakPending = 0;
    writeText("^C\r\n");
    endProgram(kBreakExitStatus);
  }
}

uint8_t cursorColumn() { return static_cast<uint8_t>((cursorCell() & 0xFF) + 1); }
uint8_t cursorRow() { return static_cast<uint8_t>((cursorCell() >> 8) + 1); }

void moveCursor(uint8_t column, uint8_t row) {
  if (column < 1 || column > screenColumns() || row < 1 || row > screenRows()) return;
  video(videoCall(kSetCursorFunction), 0, 0, static_cast<uint16_t>((row - 1) << 8 | (column - 1)));
}

void clearScreen() {
  video(0x0600, static_cast<uint16_t>(textAttribute << 8), 0,
        static_cast<uint16_t>((screenRows() - 1) << 8 | (screenColumns() - 1)));
  video(videoCall(kSetCursorFunction), 0, 0, 0);
}

// Busy-waits on the system timer's counter, whose wraps every 27.5 ms are taken up by
// reading it far more often than that.
void delayMs(uint16_t milliseconds) {
  int32_t remaining = static_cast<int32_t>(milliseconds * kTimerUnitsPerMs);
  uint16_t last = readTimer();
  while (remaining > 0) {
    const uint16_t now = readTimer();
    remaining -= static_cast<uint16_t>(last - now);
    last = now;
  }
}

InterruptVector getVector(uint8_t number) { return readVector(number); }
void setVector(uint8_t number, InterruptVector vector) { writeVector(number, vector); }

// One procedure at a time: the viewer hooks only the keyboard.
InterruptVector interruptEntry(InterruptProcedure procedure) {
  interruptProcedure = procedure;
  return farAddress(ownSegment, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(interruptStub)));
}

// The interrupt number is patched into the INT instruction (code and data share the
// segment); the jump after the patch flushes the prefetch queue.
void callInterrupt(uint8_t number, InterruptRegisters& registers) {
  callRecord = &registers;
  asm volatile(
      "movb %0, 1f+1\n\t"
      "jmp 2f\n"
      "2:\n\t"
      "pushal\n\t"
      "pushw %%ds\n\t"
      "pushw %%es\n\t"
      "movl callRecord, %%esi\n\t"
      "movw 2(%%esi), %%bx\n\t"
      "movw 4(%%esi), %%cx\n\t"
      "movw 6(%%esi), %%dx\n\t"
      "movw 8(%%esi), %%bp\n\t"
      "movw 12(%%esi), %%di\n\t"
      "movw 16(%%esi), %%es\n\t"
      "pushw 14(%%esi)\n\t"
      "movw 0(%%esi), %%ax\n\t"
      "movw 10(%%esi), %%si\n\t"
      "popw %%ds\n"
      "1:\n\t"
      "int $0\n\t"
      "pushfw\n\t"
      "pushw %%ds\n\t"
      "pushw %%si\n\t"
      "pushw %%cs\n\t"
      "popw %%ds\n\t"
      "movl callRecord, %%esi\n\t"
      "movw %%ax, 0(%%esi)\n\t"
      "movw %%bx, 2(%%esi)\n\t"
      "movw %%cx, 4(%%esi)\n\t"
      "movw %%dx, 6(%%esi)\n\t"
      "movw %%bp, 8(%%esi)\n\t"
      "movw %%di, 12(%%esi)\n\t"
      "movw %%es, 16(%%esi)\n\t"
      "popw 10(%%esi)\n\t"
      "popw 14(%%esi)\n\t"
      "popw 18(%%esi)\n\t"
      "popw %%es\n\t"
      "popw %%ds\n\t"
      "popal\n\t"
      "cld"
      :
      : "q"(number)
      : "memory", "cc");
}

void loadFont(FarAddress glyphs, uint16_t count, uint16_t first, uint8_t block, uint8_t height) {
  videoRegisters.es = segmentOf(glyphs);
  videoRegisters.bp = offsetOf(glyphs);
  video(videoCall(kCharacterGeneratorFunction, kLoadFontSubfunction),
        static_cast<uint16_t>(height << 8 | block), count, first);
}

void selectCharacterMaps(uint8_t select) {
  video(videoCall(kCharacterGeneratorFunction, kMapSelectSubfunction), select, 0, 0);
}

void loadRomFont(uint8_t height) {
  video(videoCall(kCharacterGeneratorFunction, height == 8    ? kRomFont8Subfunction
                                               : height == 14 ? kRomFont14Subfunction
                                                              : kRomFont16Subfunction),
        0, 0, 0);
}

uint8_t characterHeight() {
  video(videoCall(kCharacterGeneratorFunction, kFontInformationSubfunction), 0, 0, 0);
  return static_cast<uint8_t>(videoRegisters.cx);
}

void readDac(FarAddress rgb, uint16_t first, uint16_t count) {
  videoRegisters.es = segmentOf(rgb);
  video(videoCall(kPaletteFunction, kReadDacBlockSubfunction), first, count, offsetOf(rgb));
}

void writeDac(FarAddress rgb, uint16_t first, uint16_t count) {
  videoRegisters.es = segmentOf(rgb);
  video(videoCall(kPaletteFunction, kSetDacBlockSubfunction), first, count, offsetOf(rgb));
}

uint8_t paletteRegister(uint8_t colour) {
  video(videoCall(kPaletteFunction, kReadPaletteRegisterSubfunction), colour, 0, 0);
  return static_cast<uint8_t>(videoRegisters.bx >> 8);
}

void setPaletteRegister(uint8_t colour, uint8_t dacRegister) {
  video(videoCall(kPaletteFunction, kSetPaletteRegisterSubfunction),
        static_cast<uint16_t>(dacRegister << 8 | colour), 0, 0);
}

uint8_t inPort(uint16_t port) {
  uint8_t value;
  asm volatile("inb %w1, %0" : "=a"(value) : "d"(port));
  return value;
}

void outPort(uint16_t port, uint8_t value) {
  asm volatile("outb %0, %w1" : : "a"(value), "d"(port));
}

__attribute__((noinline)) void checkIo() {
  if (ioResult != 0) failureReport(ioResult, __builtin_return_address(0));
}

void endProgram(uint16_t code) {
  putBackVectors();
  terminate(code);
}

// The compiler may turn copies and clears of objects into these calls.
extern "C" {
void* memcpy(void* destination, const void* source, size_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  while (count-- != 0) *to++ = *from++;
  return destination;
}

void* memset(void* destination, int value, size_t count) {
  auto* to = static_cast<uint8_t*>(destination);
  while (count-- != 0) *to++ = static_cast<uint8_t>(value);
  return destination;
}
}
