#include "viewer/navigation.h"

#include "container/page_facts.h"
#include "container/page_table.h"
#include "container/row_store.h"
#include "container/view_state.h"
#include "pc/keyboard.h"
#include "pc/mouse.h"
#include "pc/screen.h"

ViewState viewState;
uint8_t highlightedLink;
uint8_t shiftKeys;

namespace {

// The last byte the wait saw, and the key among Tab and Enter that it saw arrive.
uint8_t seenScanCode;
uint8_t arrivedKey;

constexpr uint8_t kLeftShiftDown = 0x01;
constexpr uint8_t kRightShiftDown = 0x02;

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
  markedRow = 0;
  if (viewState.currentPage == 1 && highlightedLink != 0) {
    const int32_t screenRow = linkRow(highlightedLink) - viewState.topRow;
    if (screenRow >= 0 && screenRow < kWindowRows) {
      markedRow = static_cast<uint8_t>(screenRow + 1);
      markedFirstColumn = linkFirstColumn(highlightedLink);
      markedLastColumn = linkLastColumn(highlightedLink);
    }
  }
  showWindow(viewState.topRow);
  if (mousePresent) showMouse();
}

// A link is there to go to when its area has a row and at least one column.
bool hasLink(uint8_t entry) {
  const uint8_t first = linkFirstColumn(entry);
  return linkRow(entry) != 0 && first != 0 && first <= linkLastColumn(entry);
}

// Links in the order of the page: by row, then by first column, then by entry.
uint32_t linkOrder(uint8_t entry) {
  return (static_cast<uint32_t>(linkRow(entry)) << 16) |
         (static_cast<uint32_t>(linkFirstColumn(entry)) << 8) | entry;
}

// The link after the highlighted one in page order (before it, going back), round from the
// last to the first; without a highlight the first (the last). 0 when page 1 has no link.
// Going back is going forward in the order turned round (every bit flipped).
uint8_t neighbourLink(bool back) {
  const uint32_t flip = back ? 0xFFFFFFFFu : 0;
  const uint32_t from = highlightedLink == 0 ? 0 : linkOrder(highlightedLink) ^ flip;
  uint32_t nearest = 0xFFFFFFFFu;
  uint32_t lowest = 0xFFFFFFFFu;
  uint8_t nearestEntry = 0;
  uint8_t lowestEntry = 0;
  const uint8_t count = usablePageCount();
  for (uint8_t entry = 1; entry <= count; ++entry) {
    if (!hasLink(entry)) continue;
    const uint32_t order = linkOrder(entry) ^ flip;
    if (order > from && order < nearest) {
      nearest = order;
      nearestEntry = entry;
    }
    if (order < lowest) {
      lowest = order;
      lowestEntry = entry;
    }
  }
  return nearestEntry != 0 ? nearestEntry : lowestEntry;
}

// Shift state, from the make and break codes of the two shift keys as the loop sees them.
void noteShift(uint8_t code) {
  if (code == kScanLeftShift) shiftKeys |= kLeftShiftDown;
  if (code == (kScanLeftShift | kScanBreakBit)) shiftKeys &= static_cast<uint8_t>(~kLeftShiftDown);
  if (code == kScanRightShift) shiftKeys |= kRightShiftDown;
  if (code == (kScanRightShift | kScanBreakBit))
    shiftKeys &= static_cast<uint8_t>(~kRightShiftDown);
}

// Tab and Enter act once a press: the wait takes them as they arrive (a byte it has not seen
// last), and only on page 1 where they have something to do.
bool linkKeyArrived(uint8_t code) {
  if (code == seenScanCode) return false;
  seenScanCode = code;
  noteShift(code);
  if (viewState.currentPage != 1) return false;
  if (code == kScanTab) return neighbourLink(shiftKeys != 0) != 0;
  return code == kScanEnter && highlightedLink != 0;
}

void waitForInput() {
  arrivedKey = 0;
  while (!onEdgeRow() && !leftButtonDown() && !rightButtonDown()) {
    const uint8_t code = lastScanCode;
    if (isLoopKey(code)) break;
    if (linkKeyArrived(code)) {
      arrivedKey = code;
      break;
    }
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

// Tab, Shift-Tab and Enter on page 1: the highlight to the next or previous link, the window
// brought to it; the highlighted link followed.
void linkKeys() {
  if (arrivedKey == kScanTab) {
    highlightedLink = neighbourLink(shiftKeys != 0);
    const int32_t row = linkRow(highlightedLink);
    if (row < viewState.topRow) viewState.topRow = row;
    if (row >= viewState.topRow + kWindowRows) viewState.topRow = row - (kWindowRows - 1);
    if (!pageScrolls()) {
      viewState.topRow = 1;
    } else if (viewState.topRow > lastTopRow()) {
      viewState.topRow = lastTopRow();
    }
  } else if (arrivedKey == kScanEnter) {
    openPage(highlightedLink);
  }
}

// A tall piece's parts read as one: Down or PgDn at the bottom of a part go on at the top of
// the next, Up or PgUp at the top of a part back to the bottom of the one before.
bool nextPartKeys() {
  const uint8_t code = lastScanCode;
  const bool atBottom = !pageScrolls() || viewState.topRow >= lastTopRow();
  if ((code == kScanDown || code == kScanPgDn) && nextPartPage != 0 && atBottom) {
    loadPage(nextPartPage);
    viewState.topRow = 1;
    return true;
  }
  if ((code == kScanUp || code == kScanPgUp) && previousPartPage != 0 && viewState.topRow == 1) {
    loadPage(previousPartPage);
    viewState.topRow = pageScrolls() ? lastTopRow() : 1;
    return true;
  }
  return false;
}

void scrollKeys() {
  if (nextPartKeys()) return;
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

// The pace of the key this pass acted on, read once: a key that arrives during the first
// wait is the next pass's to act on, not one for a second wait to let go unseen.
void pace() {
  const uint8_t code = lastScanCode;
  if (onEdgeRow() || code == kScanUp || code == kScanDown) delayMs(kScrollDelayMs);
  if (code == kScanPgUp || code == kScanPgDn) delayMs(kPageKeyDelayMs);
}

}  // namespace

void scrollUpOneRow() {
  if (viewState.topRow > 1) viewState.topRow = viewState.topRow - 1;
}

void scrollDownOneRow() {
  if (viewState.topRow < lastTopRow()) viewState.topRow = viewState.topRow + 1;
}

void openPage(uint8_t page) {
  loadPage(page);
  viewState.menuTopRow = static_cast<uint16_t>(viewState.topRow);
  viewState.topRow = 1;
}

void followLink() {
  const uint8_t count = usablePageCount();
  for (uint8_t entry = 1; entry <= count; ++entry) {
    const uint8_t column = static_cast<uint8_t>(mouseColumn() + 1);
    if (linkFirstColumn(entry) <= column && column <= linkLastColumn(entry)) {
      if (static_cast<int32_t>(mouseRow()) + viewState.topRow == linkRow(entry)) {
        openPage(entry);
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
    linkKeys();
    scrollKeys();
    pace();
  } while (!viewState.quitRequested);
}
