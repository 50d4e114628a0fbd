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
//   X NAME  run the program NAME and, at its first DOS call after it has loaded a font
//      (INT 10h AX=1110h) and written the DAC (AX=1012h), raise INT 23h in it as DOS does
//      when it meets a Ctrl-C at a call with BREAK ON (which DOSBox's DOS leaves out); end
//      with NAME's status
#include "runtime/runtime.h"

extern "C" {
// probe_hooks.S
void probeVideoHook();
void probeDosHook();
extern uint32_t probeOldVideo;
extern uint32_t probeOldDos;
// From the link script: the first paragraph past code, data and stack, relative to the PSP.
extern char __heap_paragraph[];
}

namespace {

// The PSP is the start of the program's segment: a near pointer reaches it. The address
// goes through assembly so that the compiler sees no access at a constant small address.
const volatile uint8_t* psp() {
  uintptr_t address;
  asm("xorl %0, %0" : "=r"(address));
  return reinterpret_cast<const volatile uint8_t*>(address);
}

uint16_t commandAt() {
  uint16_t at = 0x81;
  while (psp()[at] == ' ') ++at;
  return at;
}

char commandLetter() { return static_cast<char>(psp()[commandAt()]); }

uint16_t ownSegment() {
  uint16_t segment;
  asm volatile("movw %%cs, %0" : "=r"(segment));
  return segment;
}

uint16_t nearOffset(const void* object) {
  return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(object));
}

// Runs the program named after the command letter with the hooks of probe_hooks.S in place;
// its exit status.
uint16_t runHooked() {
  char name[64] = {};
  uint16_t at = static_cast<uint16_t>(commandAt() + 1);
  while (psp()[at] == ' ') ++at;
  for (uint16_t i = 0; i < sizeof name - 1 && psp()[at] > ' '; ++i)
    name[i] = static_cast<char>(psp()[at++]);
  // The memory past PROBE's own goes back to DOS for the program.
  InterruptRegisters dos = {};
  dos.ax = 0x4A00;
  dos.es = ownSegment();
  dos.bx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(__heap_paragraph));
  callInterrupt(0x21, dos);
  probeOldVideo = getVector(0x10);
  probeOldDos = getVector(0x21);
  setVector(0x10, nearAddress(reinterpret_cast<void*>(probeVideoHook)));
  setVector(0x21, nearAddress(reinterpret_cast<void*>(probeDosHook)));
  // EXEC's parameters: the environment inherited, an empty command tail, PROBE's own FCBs.
  static uint8_t tail[2] = {0, 0x0D};
  static uint16_t parameters[7];
  parameters[0] = 0;
  parameters[1] = nearOffset(tail);
  parameters[2] = ownSegment();
  parameters[3] = 0x5C;
  parameters[4] = ownSegment();
  parameters[5] = 0x6C;
  parameters[6] = ownSegment();
  dos = {};
  dos.ax = 0x4B00;
  dos.ds = ownSegment();
  dos.dx = nearOffset(name);
  dos.es = ownSegment();
  dos.bx = nearOffset(parameters);
  callInterrupt(0x21, dos);
  const bool started = (dos.flags & 1) == 0;
  setVector(0x21, probeOldDos);
  setVector(0x10, probeOldVideo);
  if (!started) {
    writeText("not started: ");
    writeText(name);
    writeLineEnd();
    return 1;
  }
  dos = {};
  dos.ax = 0x4D00;
  callInterrupt(0x21, dos);
  return static_cast<uint8_t>(dos.ax);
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
    case 'X':
      endProgram(runHooked());
    default:
      writeText("usage: PROBE W|G|M|B|K|C|X NAME");
      writeLineEnd();
      endProgram(1);
  }
}
