// The run-time's operations: everything the viewer asks of the machine under it.
//
// Two implementations exist and the build links exactly one of them: pc/dos/ over real DOS
// and the PC BIOS (16-bit real mode), machine/host/ over the virtual PC in machine/. The viewer
// includes this header and nothing else of either.
#pragma once

#include <cstddef>
#include <cstdint>

#include "textmode/pc.h"

#if defined(SCREENBOOK_DOS)
// A real-mode far address: segment in the high word, offset in the low word.
using FarAddress = uint32_t;
// An interrupt vector as the vector table holds it (segment:offset).
using InterruptVector = uint32_t;
#else
// On the virtual PC all memory is the host's: a far address is a plain pointer.
using FarAddress = uint8_t*;
using InterruptVector = void (*)();
#endif

// A handler written as an ordinary procedure, entered for a hardware interrupt.
using InterruptProcedure = void (*)();

using FileHandle = uint16_t;

constexpr uint16_t kMaxPathLength = 255;

// Start-up, first of all: globals are zero, a video mode other than 0-3 and 7 becomes mode
// 3, textAttribute takes the attribute under the cursor with bit 7 cleared, and the vectors
// the run-time answers for (Ctrl-Break, Ctrl-C, critical error) are taken.
void startRuntime();

// Whether this program shows bright backgrounds (iCE colours): attribute bit 7 brightens a
// cell's background instead of blinking it, the VGA's blink bit being off while pages are
// shown. The DOS build decides it when it is compiled (SCREENBOOK_BRIGHT_BACKGROUNDS); on the
// virtual PC, which runs any book with one copy of the viewer, the run-time's start-up reads
// it from the program file's mark (textmode/book_layout.h).
#if defined(SCREENBOOK_DOS)
constexpr bool brightBackgrounds() {
#if defined(SCREENBOOK_BRIGHT_BACKGROUNDS)
  return true;
#else
  return false;
#endif
}
#else
bool brightBackgrounds();
#endif

// The flags byte of the mark in the program region of `file`, the program's own open file
// (textmode/book_layout.h): 0 without the mark. The DOS build reads it from the file (the
// header is not loaded into memory); the virtual PC from the header it loaded, without a
// file operation of the program's. Records its outcome for checkIo.
uint8_t programMarkFlags(FileHandle file);

// The full path DOS started the program by, NUL-terminated, at most kMaxPathLength
// characters; `path` has room for kMaxPathLength + 1 bytes.
void programPath(char* path);

// Files. Each operation records its outcome for checkIo; none reports by itself.
FileHandle openFile(const char* path);
void seekFile(FileHandle file, uint32_t position);
// Reads up to `count` bytes. With `got` the number delivered goes there and a short read is
// no failure; without it a short read is failure 100.
void readBlock(FileHandle file, FarAddress buffer, uint16_t count, uint16_t* got);
uint32_t filePosition(FileHandle file);

// Memory.
int32_t freeMemory();
FarAddress allocateBlock(uint32_t size);
void releaseBlock(FarAddress block, uint32_t size);
// The far address of an object of the program's own data.
FarAddress nearAddress(void* object);
// `address` moved on by `offset` bytes (segment arithmetic on DOS).
FarAddress addressAdd(FarAddress address, uint32_t offset);
// Colour text memory, B800h:0000h.
FarAddress textScreenAddress();

void copyBytes(FarAddress source, FarAddress destination, uint16_t count);
void fillBytes(FarAddress destination, uint16_t count, uint8_t value);

// Console text at the cursor in textAttribute, wrapping at the right edge and scrolling at
// the bottom row. writeLineEnd is where a pending Ctrl-Break is acted on.
extern uint8_t textAttribute;
void writeText(const char* text);
void writeNumber(int32_t value);
void writeLineEnd();
// 1-based.
uint8_t cursorColumn();
uint8_t cursorRow();
void moveCursor(uint8_t column, uint8_t row);
void clearScreen();

// Busy wait; interrupts keep running.
void delayMs(uint16_t milliseconds);

// Interrupt vectors.
InterruptVector getVector(uint8_t number);
void setVector(uint8_t number, InterruptVector vector);
// The vector that enters `procedure` for a hardware interrupt: every register preserved, the
// program's own data segment loaded, returned from with the interrupt return.
InterruptVector interruptEntry(InterruptProcedure procedure);

// Loads every field but flags, raises interrupt `number`, stores all ten back.
void callInterrupt(uint8_t number, InterruptRegisters& registers);

// The VGA's character generator and colours through the BIOS video service, in its terms.
// The glyphs of loadFont lie at `glyphs`, `height` bytes each, top row first.
// INT 10h AX=1110h: `count` glyphs from character `first` into font block `block`, the
// character height set to `height`.
void loadFont(FarAddress glyphs, uint16_t count, uint16_t first, uint8_t block, uint8_t height);
// INT 10h AX=1103h: the blocks attribute bit 3 selects between (the character map select).
void selectCharacterMaps(uint8_t select);
// INT 10h AX=1114h, 1111h or 1112h: the ROM font of `height` (16, 14 or 8) into block 0,
// the character height set to it.
void loadRomFont(uint8_t height);
// INT 10h AX=1130h BH=00h: the character height in scan lines.
uint8_t characterHeight();
// INT 10h AX=1017h and AX=1012h: `count` DAC registers from `first`, 3 bytes each (red,
// green, blue, 0-63), read into or written from `rgb`.
void readDac(FarAddress rgb, uint16_t first, uint16_t count);
void writeDac(FarAddress rgb, uint16_t first, uint16_t count);
// INT 10h AX=1007h: the DAC register the attribute controller maps colour `colour` to.
uint8_t paletteRegister(uint8_t colour);
// INT 10h AX=1000h: colour `colour` shown through DAC register `dacRegister`.
void setPaletteRegister(uint8_t colour, uint8_t dacRegister);

uint8_t inPort(uint16_t port);
void outPort(uint16_t port, uint8_t value);

// After every file operation and console line: a failure ends the program with the failure
// report "Runtime error NNN at SSSS:OOOO." on standard output.
void checkIo();

// Puts back the vectors the run-time took (and vector 9 as it was at start-up) and ends the
// process with the low byte of `code` as its exit status.
[[noreturn]] void endProgram(uint16_t code);

// Provided by the program, called by the run-time.
extern "C" {
// The program's own entry, called by the run-time's start-up code.
void viewerMain();
// Called by the failure report before anything else: whatever the program has taken of the
// PC (the screen, the cursor, the pointer, vector 9) goes back to the user first, so that the
// report lands on the user's own screen and the keyboard works afterwards.
void giveBackSession();
}
