// PROBE.EXE: a DOS program over the run-time alone, for checks the viewer cannot show. Its
// command line picks what it does:
//   W  wait for a key through the BIOS, write nothing, end with 0 (holds a screen for a look)
//   G  switch to the graphics mode 13h and end with 0, leaving DOS in it
//   M  write "granted N": the bytes of memory DOS gave the program, its PSP included
//   B  write a line, wait 4 s, write another line, end with 1234h (52): a Ctrl-Break pressed
//      during the wait shows as "^C" after the second line and status 255
//   K  as the BIOS does for Ctrl-Break (which DOSBox's BIOS leaves out), raise INT 1Bh in the
//      middle of a line, then end the line: "^C" follows it, status 255
//   C  as DOS does when it meets Ctrl-C, raise INT 23h: the program ends at once, status 255
#include "runtime/runtime.h"

namespace {

// The PSP is the start of the program's segment: a near pointer reaches it. The address
// goes through assembly so that the compiler sees no access at a constant small address.
const volatile uint8_t* psp() {
  uintptr_t address;
  asm("xorl %0, %0" : "=r"(address));
  return reinterpret_cast<const volatile uint8_t*>(address);
}

char commandLetter() {
  uint16_t at = 0x81;
  while (psp()[at] == ' ') ++at;
  return static_cast<char>(psp()[at]);
}

}  // namespace

// Nothing of the PC is taken here that a failure would have to give back.
void giveBackSession() {}

void viewerMain() {
  startRuntime();
  switch (commandLetter()) {
    case 'W': {
      InterruptRegisters keyboard = {};
      callInterrupt(0x16, keyboard);
      endProgram(0);
    }
    case 'G': {
      InterruptRegisters video = {};
      video.ax = 0x0013;
      callInterrupt(0x10, video);
      endProgram(0);
    }
    case 'M': {
      uint16_t segment;
      asm volatile("movw %%cs, %0" : "=r"(segment));
      const uint16_t top = static_cast<uint16_t>(psp()[2] | psp()[3] << 8);
      writeText("granted ");
      writeNumber(static_cast<int32_t>(static_cast<uint16_t>(top - segment)) * 16);
      writeLineEnd();
      endProgram(0);
    }
    case 'B':
      writeText("waiting for Ctrl-Break");
      writeLineEnd();
      checkIo();
      delayMs(4000);
      writeText("waited");
      writeLineEnd();
      checkIo();
      endProgram(0x1234);
    case 'K':
      writeText("Ctrl-Break in this line");
      asm volatile("int $0x1B");
      writeLineEnd();
      checkIo();
      writeText("not ended");
      writeLineEnd();
      endProgram(1);
    case 'C':
      writeText("Ctrl-C after this line");
      writeLineEnd();
      checkIo();
      asm volatile("int $0x23");
      writeText("not ended");
      writeLineEnd();
      endProgram(1);
    default:
      writeText("usage: PROBE W|G|M|B|K|C");
      writeLineEnd();
      endProgram(1);
  }
}
