/*
 * Supplies the DOS viewer programs embedded at build time and tells whether a book's program is
 * the bright-background one. Both byte lists must be defined, or viewerProgramImage returns an
 * empty span for either choice.
 */
#include "author/viewer_image.h"

#include "textmode/book_layout.h"

namespace author {

#if defined(SCREENBOOK_VIEWER_BYTES) && defined(SCREENBOOK_BRIGHT_VIEWER_BYTES)
namespace {

// The DOS viewer's MZ executables, as the build linked them (pc/dos).
constexpr uint8_t kViewerExecutable[] = {
#include SCREENBOOK_VIEWER_BYTES
};
constexpr uint8_t kBrightViewerExecutable[] = {
#include SCREENBOOK_BRIGHT_VIEWER_BYTES
};

}  // namespace

std::span<const uint8_t> viewerProgramImage(bool brightBackgrounds) {
  if (brightBackgrounds) return kBrightViewerExecutable;
  return kViewerExecutable;
}
#else
std::span<const uint8_t> viewerProgramImage(bool) { return {}; }
#endif

bool hasBrightBackgrounds(std::span<const uint8_t> book) {
  // The check gets no bytes from the page table onwards, and the cap also bounds the size before
  // it is narrowed to 32 bits.
  const std::size_t size = book.size() < kPageTableOffset ? book.size() : kPageTableOffset;
  return programHasBrightBackgrounds(book.data(), static_cast<uint32_t>(size));
}

}  // namespace author
