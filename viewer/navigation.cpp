#include "viewer/navigation.h"

#include "container/page_table.h"
#include "container/row_store.h"
#include "container/view_state.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/screen.h"

ViewState viewState;

namespace {

constexpr uint16_t kTopEdgeRow = 0;
constexpr uint16_t kBottomEdgeRow = kWindowRows - 1;

bool onEdgeRow() {
  if (!mousePresent) return false;
  const uint8_t row = static_cast<uint8_t>(mouseRow());
  return row == kTopEdgeRow || row == kBottomEdgeRow;
}

bool isLoopKey(uint8_t code) {
  return code == kScanEsc || code == kScanR || code == kScanHome || code == kScanUp ||
         code == kScanPgUp || code == kScanEnd || code == kScanDown || code == kScanPgDn;
}

// rowEnd - 25 as an unsigned 16-bit difference, compared as a signed 32-bit top row.
int32_t lastTopRow() { return static_cast<uint16_t>(viewState.rowEnd - kWindowRows); }

bool pageScrolls() { return viewState.rowEnd > kWindowRows; }

void drawWindow() {
  if (mousePresent) hideMouse();
  showWindow(viewState.topRow);
  if (mousePresent) showMouse();
}

void waitForInput() {
  while (!onEdgeRow() && !leftButtonDown() && !rightButtonDown() && !isLoopKey(lastScanCode)) {
  }
}

void edgeScroll() {
  if (!pageScrolls() || !mousePresent) return;
  if (mouseRow() == kTopEdgeRow) scrollUpOneRow();
  if (mouseRow() == kBottomEdgeRow) scrollDownOneRow();
}

void leftButton() {
  if (!leftButtonDown() || !mousePresent || viewState.currentPage != 1) return;
  followLink();
  while (leftButtonDown()) {
  }
}

void rightButton() {
  if (!rightButtonDown() || !mousePresent) return;
  goBackOrQuit();
  while (rightButtonDown()) {
  }
}

void escapeOrReload() {
  const uint8_t code = lastScanCode;
  if (code == kScanEsc) {
    const bool goingBack = viewState.currentPage > 1;
    goBackOrQuit();
    // A reader's tap outlasts the page load: an Esc still down when page 1 is back would
    // end the book at the next pass. It is waited out, as the right button is.
    if (goingBack) {
      while (lastScanCode == kScanEsc) {
        // Asking the mouse driver, as the loop's own wait does, is what lets a host that runs
        // the program only between its calls (a browser's event loop) deliver the release.
        if (mousePresent) mouseRow();
      }
    }
  } else if (code == kScanR) {
    loadPage(viewState.currentPage);
  }
}

void scrollKeys() {
  if (!pageScrolls()) return;
  switch (lastScanCode) {
    case kScanHome:
      viewState.topRow = 1;
      break;
    case kScanUp:
    case kScanPgUp:
      scrollUpOneRow();
      break;
    case kScanEnd:
      viewState.topRow = lastTopRow();
      break;
    case kScanDown:
    case kScanPgDn:
      scrollDownOneRow();
      break;
    default:
      break;
  }
}

void pace() {
  bool scrolling = onEdgeRow();
  if (!scrolling) {
    const uint8_t code = lastScanCode;
    scrolling = code == kScanUp || code == kScanDown;
  }
  if (scrolling) delayMs(kScrollDelayMs);
  const uint8_t code = lastScanCode;
  if (code == kScanPgUp || code == kScanPgDn) delayMs(kPageKeyDelayMs);
}

}  // namespace

void scrollUpOneRow() {
  if (viewState.topRow > 1) viewState.topRow = viewState.topRow - 1;
}

void scrollDownOneRow() {
  if (viewState.topRow < lastTopRow()) viewState.topRow = viewState.topRow + 1;
}

void followLink() {
  const uint8_t count = usablePageCount();
  for (uint8_t entry = 1; entry <= count; ++entry) {
    const uint8_t column = static_cast<uint8_t>(mouseColumn() + 1);
    if (linkFirstColumn(entry) <= column && column <= linkLastColumn(entry)) {
      if (static_cast<int32_t>(mouseRow()) + viewState.topRow == linkRow(entry)) {
        loadPage(entry);
        viewState.menuTopRow = static_cast<uint16_t>(viewState.topRow);
        viewState.topRow = 1;
        return;
      }
    }
  }
}

void goBackOrQuit() {
  if (viewState.currentPage > 1) {
    loadPage(1);
    viewState.topRow = viewState.menuTopRow;
  } else {
    viewState.quitRequested = true;
  }
}

void runNavigationLoop() {
  do {
    drawWindow();
    waitForInput();
    edgeScroll();
    leftButton();
    rightButton();
    escapeOrReload();
    scrollKeys();
    pace();
  } while (!viewState.quitRequested);
}
