// The program's entry: start-up, the navigation loop once, shut-down.
#include "container/exit_status.h"
#include "container/row_store.h"
#include "container/view_state.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/screen.h"
#include "runtime/runtime.h"
#include "viewer/navigation.h"

char ownFilePath[kMaxPathLength + 1];

namespace {

void writeBanner() {
  writeText("screenbook ");
  writeText("1.0");
  writeText(" - ");
  writeText("self-displaying text screens");
  writeLineEnd();
  checkIo();
  writeText("this compiler/viewer was coded by tamsel ( ");
  writeText("tamsel@example.org");
  writeText(" )");
  writeLineEnd();
  checkIo();
}

}  // namespace

void viewerMain() {
  startRuntime();
  saveScreen();
  programPath(ownFilePath);
  allocateRowStore();
  viewState.topRow = 1;
  openContainer(ownFilePath);
  loadPage(1);
  initMouse();
  if (mousePresent) showMouse();
  setCursorVisible(false);
  // Before the first window: a bright-background book's pages never blink, not even once.
  if (brightBackgrounds()) setBlinking(false);
  installKeyboardHook();

  runNavigationLoop();

  hideMouse();
  releaseRowStore();
  setCursorVisible(true);
  restoreScreen();
  writeBanner();
  removeKeyboardHook();
  endProgram(kExitStatus);
}
