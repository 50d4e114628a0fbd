/*
 * Swaps the keyboard interrupt vector for a handler that keeps the latest port byte, and puts the
 * earlier vector back on removal.
 */
#include "pc/keyboard.h"

volatile uint8_t lastScanCode;
bool keyboardHookInstalled;

namespace {

InterruptVector previousKeyboardVector;

}  // namespace

void keyboardInterrupt() {
  lastScanCode = inPort(kKeyboardDataPort);
  // Until this is sent, the interrupt controller holds back further keyboard interrupts.
  outPort(kInterruptCommandPort, kEndOfInterrupt);
}

void installKeyboardHook() {
  previousKeyboardVector = getVector(kKeyboardInterrupt);
  setVector(kKeyboardInterrupt, interruptEntry(keyboardInterrupt));
  keyboardHookInstalled = true;
}

void removeKeyboardHook() {
  setVector(kKeyboardInterrupt, previousKeyboardVector);
  keyboardHookInstalled = false;
}
