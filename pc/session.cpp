// Giving the PC back to the user when the program ends by another way than the normal
// shut-down while it owns the screen and keyboard: the failure report after a page load.

#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/runtime.h"
#include "pc/screen.h"

// Hides the pointer, shows the cursor, puts the user's screen back and gives vector 9 back;
// does nothing unless the keyboard hook is installed.
void giveBackSession() {
  if (!keyboardHookInstalled) return;
  hideMouse();
  setCursorVisible(true);
  restoreScreen();
  removeKeyboardHook();
}
