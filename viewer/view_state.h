// What the navigation loop knows of the page on the screen.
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
