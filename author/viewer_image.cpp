#include "author/viewer_image.h"

namespace author {

#if defined(SCREENBOOK_VIEWER_BYTES)
namespace {

// The DOS viewer's MZ executable, as the build linked it (pc/dos).
constexpr uint8_t kViewerExecutable[] = {
#include SCREENBOOK_VIEWER_BYTES
};

}  // namespace

std::span<const uint8_t> viewerProgramImage(bool) { return kViewerExecutable; }
#else
std::span<const uint8_t> viewerProgramImage(bool) { return {}; }
#endif

// Placeholder until the bright-background viewer lands.
bool hasBrightBackgrounds(std::span<const uint8_t>) { return false; }

}  // namespace author
