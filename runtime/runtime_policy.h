// What the two run-times (pc/dos over real DOS, machine/host over the virtual PC) promise alike:
// failure numbers, the interrupts they use, the vectors they take and give back, and the
// video-mode rule of their start-up. Freestanding.
#pragma once

#include <cstdint>

#include "textmode/pc.h"

// Failure numbers of the failure report (the exit status after it). DOS's own error codes
// (2: file not found, ...) are reported as DOS gives them.
constexpr uint16_t kShortReadFailure = 100;   // a read without a count delivered fewer bytes
constexpr uint16_t kCriticalErrorBase = 150;  // plus the critical error's code: a failing disk
constexpr uint16_t kHeapOverflowFailure = 203;
constexpr uint16_t kInvalidReleaseFailure = 204;
// The exit status after a Ctrl-C or Ctrl-Break that DOS or the BIOS met.
constexpr uint16_t kBreakExitStatus = 255;

// The vectors start-up saves, and every end of the program puts back as it found them: the
// run-time's own (Ctrl-Break, Ctrl-C, critical error) and vector 9, so that no end leaves
// the keyboard with the viewer's handler.
constexpr uint8_t kSavedVectorCount = 4;
constexpr uint8_t kSavedVectors[kSavedVectorCount] = {kKeyboardInterrupt, kCtrlBreakInterrupt,
                                                      kCtrlCInterrupt, kCriticalErrorInterrupt};

// The video-mode rule. BIOS video function 0Fh reports the mode in AL with bit 7 set when
// the mode was set without clearing the screen (mode 83h is mode 3 whose screen was kept):
// the mode is AL's low 7 bits. Start-up keeps the text modes 0-3 and 7 and switches every
// other mode to 80x25 colour text mode 3; the mouse service counts in text cells in them.
constexpr uint8_t kKeepScreenFlag = 0x80;
constexpr uint8_t kTextMode = 3;
constexpr uint8_t videoModeNumber(uint8_t al) {
  return static_cast<uint8_t>(al & ~kKeepScreenFlag);
}
constexpr bool isTextMode(uint8_t mode) { return mode <= 3 || mode == 7; }

// Start-up's text attribute: the one under the cursor, without the blink bit.
constexpr uint8_t kBlinkBit = 0x80;
