#include "author/viewer_image.h"

namespace author {

std::span<const uint8_t> viewerProgramImage() { return {}; }

}  // namespace author
