// What the navigation loop knows of the page on the screen. The loop owns it; the page
// loader below it writes currentPage and rowEnd, so it is declared here, where both see it.
#pragma once

#include <cstdint>

struct ViewState {
  uint8_t currentPage;
  int32_t topRow;
  uint16_t menuTopRow;
  uint16_t rowEnd;
  bool quitRequested;
};

extern ViewState viewState;
