// The DOS viewer's executable, as every book carries it in its program region.
#pragma once

#include <cstdint>
#include <span>

namespace author {

// The viewer's MZ executable; empty in a build without the DOS viewer.
std::span<const uint8_t> viewerProgramImage();

}  // namespace author
