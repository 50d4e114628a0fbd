#include "pc/session.h"

#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/screen.h"

void giveBackSession() {
  if (!keyboardHookInstalled) return;
  hideMouse();
  setCursorVisible(true);
  restoreScreen();
  removeKeyboardHook();
}
