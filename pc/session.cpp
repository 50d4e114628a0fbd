// Giving the PC back to the user when the program ends by another way than the normal
// shut-down while it owns the screen and keyboard: the failure report after a page load.

#include "container/page_facts.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/screen.h"
#include "runtime/runtime.h"

// Puts the user's blink bit, font and colours back; then hides the pointer, shows the cursor,
// puts the user's screen back and gives vector 9 back, unless the keyboard hook is not
// installed.
void giveBackSession() {
  // A page load at start-up may have changed the font or colours before the hook went in.
  restoreUserScreen();
  if (!keyboardHookInstalled) return;
  hideMouse();
  setCursorVisible(true);
  restoreScreen();
  removeKeyboardHook();
}
