// Pictures of a page for galleries: the page drawn larger (every pixel a square of N x N,
// crisp), or drawn smaller as a thumbnail (an area average in linear light, so that the
// colours keep their look), and the pool of workers that draws many pictures at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

#include "author/png_writer.h"
#include "author/render.h"

namespace author {

inline constexpr unsigned kMinScale = 1;
inline constexpr unsigned kMaxScale = 8;
inline constexpr unsigned kMinThumbnailWidth = 16;
// A thumbnail shows at most the page's first 50 rows (two screens): a tall piece's is cut
// there, so that a gallery's thumbnails stay of a size.
inline constexpr std::size_t kThumbnailRows = 50;

// What picture of the page: the page as drawn (scale 1), scaled up, or a thumbnail of
// `thumbnailWidth` pixels (0: none); a thumbnail is never scaled.
struct PictureSize {
  unsigned scale = 1;
  unsigned thumbnailWidth = 0;
};

// The picture's width and height in pixels for rows of `rowCount` rows. Throws RenderError
// for a scale outside 1 to 8 or a thumbnail width outside 16 to the page's width.
struct PictureDimensions {
  unsigned width = 0;
  unsigned height = 0;
};
PictureDimensions pictureDimensions(std::size_t rowCount, const RenderOptions& options,
                                    const PictureSize& size);

// Writes the picture as PNG to `sink`: scale 1 is writePng's file; a scaled page is a
// colour-mapped PNG over vgaPalette like it, written a line at a time; a thumbnail is an RGB
// PNG. The compression runs on `threads` threads. Throws RenderError.
void writePicture(std::span<const uint8_t> rows, const RenderOptions& options,
                  const PictureSize& size, const ByteSink& sink, const Font& font = vgaFont(),
                  const PngCompression& compression = kPngCompression,
                  unsigned threads = kPngThreadsAuto);

// Runs job(0) ... job(count - 1) on `workers` threads (0: the machine's cores), each job
// taken in order by the next free worker, and returns when all are done. Each job is told
// how many threads its pictures may compress on: 1 while there are at least as many jobs
// waiting as workers (one thread a job keeps every core busy), the idle workers' cores
// shared among the running jobs once the queue is empty. A job's exception is the caller's:
// the first one thrown is rethrown after every job has run (jobs should catch their own).
void runJobs(std::size_t count, unsigned workers,
             const std::function<void(std::size_t job, unsigned pngThreads)>& job);

// The machine's cores (at least 1).
unsigned coreCount();

}  // namespace author
