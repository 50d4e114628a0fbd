/*
 * Turns rows of screen cells into a PNG at one of three sizes and spreads many such drawings over
 * worker threads. writePicture works out the dimensions first, so that bad rows or a bad size
 * throw before a byte reaches the sink, then hands over to the thumbnail writer, writePng or the
 * scaled writer. The two writers here feed writePngImage one packed scanline at a time, each led
 * by its filter byte, and must deliver exactly the height that pictureDimensions gave. runJobs
 * stands apart from the drawing: it gives each job a thread count, meant to be passed on as the
 * `threads` of writePicture.
 */
#include "author/pictures.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace author {

namespace {

unsigned cellWidth(const RenderOptions& options) {
  return options.nineDotCells ? kGlyphWidth + 1 : kGlyphWidth;
}

// Empty input throws as well, so the callers can count on at least one row.
std::size_t rowCountOf(std::span<const uint8_t> rows) {
  if (rows.empty() || rows.size() % kRowBytes != 0) {
    throw RenderError("page: " + std::to_string(rows.size()) +
                      " bytes is not a whole number of 160-byte rows");
  }
  return rows.size() / kRowBytes;
}

// sRGB's curve both ways: the 16 colours in linear light, and a table from 12-bit linear
// light back to 8-bit sRGB.
double toLinear(uint8_t value) {
  const double v = value / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

constexpr std::size_t kLinearSteps = 4096;

// The extra entry lets full light, step 4096, be an index. Dark colours survive the trip: sRGB 1
// is about 1.24 steps, rounds to step 1, and comes back as 0.80, stored as 1. The static is built
// once, even when several workers ask for it at the same time.
const std::array<uint8_t, kLinearSteps + 1>& fromLinear() {
  static const auto table = [] {
    std::array<uint8_t, kLinearSteps + 1> out{};
    for (std::size_t i = 0; i <= kLinearSteps; ++i) {
      const double l = static_cast<double>(i) / kLinearSteps;
      const double v = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
      out[i] = static_cast<uint8_t>(std::clamp(std::lround(v * 255.0), 0l, 255l));
    }
    return out;
  }();
  return table;
}

// Each output pixel's share of the source pixels it covers, one axis: output pixel i covers
// source [i * from / to, (i + 1) * from / to), a source pixel cut by a border counting for
// the part inside.
struct Span {
  unsigned first = 0;
  std::vector<float> weights;  // of sources first, first + 1, ...; they add up to 1
};

// With 3 source pixels to 2, the ratio is 1.5: output 0 starts at source 0 with weights 0.67 and
// 0.33, output 1 at source 1 with 0.33 and 0.67. The middle pixel is shared half and half.
std::vector<Span> areaSpans(unsigned from, unsigned to) {
  std::vector<Span> spans(to);
  const double ratio = static_cast<double>(from) / to;
  for (unsigned i = 0; i < to; ++i) {
    const double start = i * ratio;
    // Rounding in the product could put the last end just past the source; the cap keeps its
    // weight to what exists.
    const double end = std::min<double>((i + 1) * ratio, from);
    Span& span = spans[i];
    span.first = static_cast<unsigned>(start);
    for (unsigned s = span.first; s < from && s < end; ++s) {
      const double covered = std::min<double>(s + 1, end) - std::max<double>(s, start);
      if (covered > 0) span.weights.push_back(static_cast<float>(covered / ratio));
    }
  }
  return spans;
}

// Unlike writeScaled, this draws the shown rows whole before reducing them, which the row limit
// keeps affordable. `size` must come from pictureDimensions for the same rows and options, as it
// applies the same limit.
void writeThumbnail(std::span<const uint8_t> rows, const RenderOptions& options,
                    const PictureDimensions& size, const ByteSink& sink, const Font& font,
                    const PngCompression& compression, unsigned threads) {
  const std::size_t shown = std::min(rowCountOf(rows), kThumbnailRows);
  const IndexedImage source = renderRows(rows.first(shown * kRowBytes), options, font);
  std::array<std::array<float, 3>, 16> linear{};
  for (std::size_t i = 0; i < 16; ++i) {
    const Rgb& c = options.colours()[i];
    linear[i] = {static_cast<float>(toLinear(c.red)), static_cast<float>(toLinear(c.green)),
                 static_cast<float>(toLinear(c.blue))};
  }
  // The horizontal shares are the same for each line, so they are worked out once. A source line
  // cut by a border between two output lines is averaged across again for each of them.
  const auto across = areaSpans(source.width, size.width);
  const auto down = areaSpans(source.height, size.height);
  const auto& back = fromLinear();
  PngImage image{.width = size.width,
                 .height = size.height,
                 .pixels = PngImage::Pixels::Rgb,
                 .bitDepth = 8,
                 .palette = {}};
  std::vector<uint8_t> scanline(pngScanlineBytes(image));
  std::vector<float> line(static_cast<std::size_t>(size.width) * 3);
  std::vector<float> sum(line.size());
  writePngImage(
      image,
      [&](const ByteSink& compress) {
        for (const Span& vertical : down) {
          std::fill(sum.begin(), sum.end(), 0.0f);
          for (std::size_t k = 0; k < vertical.weights.size(); ++k) {
            const uint8_t* pixels =
                source.pixels.data() + static_cast<std::size_t>(vertical.first + k) * source.width;
            // The source line averaged across, then added in with its share of the height.
            for (unsigned x = 0; x < size.width; ++x) {
              float r = 0, g = 0, b = 0;
              const Span& horizontal = across[x];
              for (std::size_t j = 0; j < horizontal.weights.size(); ++j) {
                const auto& colour = linear[pixels[horizontal.first + j]];
                r += horizontal.weights[j] * colour[0];
                g += horizontal.weights[j] * colour[1];
                b += horizontal.weights[j] * colour[2];
              }
              const float w = vertical.weights[k];
              sum[3 * x] += w * r;
              sum[3 * x + 1] += w * g;
              sum[3 * x + 2] += w * b;
            }
          }
          // Filter type 0: the bytes that follow are the pixels as they stand.
          scanline[0] = 0;
          for (std::size_t i = 0; i < sum.size(); ++i) {
            // The float weights may add up to slightly more than 1, so white could round past the
            // table's last entry without the clamp.
            const auto step = static_cast<std::size_t>(std::clamp(
                std::lround(sum[i] * kLinearSteps), 0l, static_cast<long>(kLinearSteps)));
            scanline[1 + i] = back[step];
          }
          compress(std::span<const uint8_t>(scanline));
        }
      },
      sink, compression, threads);
}

// Holds the pixels of one screen row at a time, so memory does not grow with the page's height.
void writeScaled(std::span<const uint8_t> rows, const RenderOptions& options, unsigned scale,
                 const PictureDimensions& size, const ByteSink& sink, const Font& font,
                 const PngCompression& compression, unsigned threads) {
  const std::size_t rowCount = rowCountOf(rows);
  const unsigned width = kColumns * cellWidth(options);
  PngImage image{.width = size.width,
                 .height = size.height,
                 .pixels = PngImage::Pixels::Indexed,
                 .bitDepth = 4,
                 .palette = options.colours()};
  std::vector<uint8_t> scanline(pngScanlineBytes(image));
  std::vector<uint8_t> wide(static_cast<std::size_t>(size.width) + 1);
  writePngImage(
      image,
      [&](const ByteSink& compress) {
        // A screen row at a time: one drawn line of pixels is `scale` lines of the picture
        // (the legacy aspect's stretch taken line by line, as writePng takes it).
        RenderOptions unstretched = options;
        // The stretch is applied by the line mapping below; drawing the row stretched too would
        // apply it twice and make `y` point at the wrong line.
        unstretched.legacyAspect = false;
        const unsigned height = options.glyphHeight();
        const std::size_t lines = pictureLines(rowCount, options);
        // No row has this number, so the first pass draws.
        std::size_t drawnRow = rowCount;
        IndexedImage drawn;
        for (std::size_t picture = 0; picture < lines; ++picture) {
          const std::size_t source = options.legacyAspect ? picture * 20 / 27 : picture;
          const std::size_t row = source / height;
          const std::size_t y = source % height;
          if (row != drawnRow)
            drawn = renderRows(rows.subspan(row * kRowBytes, kRowBytes), unstretched, font),
            drawnRow = row;
          {
            const uint8_t* pixels = drawn.pixels.data() + y * width;
            for (unsigned x = 0; x < width; ++x)
              std::fill_n(wide.data() + static_cast<std::size_t>(x) * scale, scale, pixels[x]);
            // Two pixels a byte, the left one in the high half. The spare entry at the end of
            // `wide` is what an odd width would read as its last right-hand pixel.
            for (std::size_t i = 0; i + 1 < scanline.size(); ++i)
              scanline[1 + i] = static_cast<uint8_t>((wide[2 * i] << 4) | (wide[2 * i + 1] & 15));
            scanline[0] = 0;
            for (unsigned copy = 0; copy < scale; ++copy)
              compress(std::span<const uint8_t>(scanline));
          }
        }
      },
      sink, compression, threads);
}

}  // namespace

// A nonzero thumbnail width decides alone; the scale is then neither used nor checked.
PictureDimensions pictureDimensions(std::size_t rowCount, const RenderOptions& options,
                                    const PictureSize& size) {
  const unsigned width = kColumns * cellWidth(options);
  if (size.thumbnailWidth != 0) {
    if (size.thumbnailWidth < kMinThumbnailWidth || size.thumbnailWidth > width) {
      throw RenderError("a thumbnail is " + std::to_string(kMinThumbnailWidth) + " to " +
                        std::to_string(width) + " pixels wide, not " +
                        std::to_string(size.thumbnailWidth));
    }
    // The height keeps the proportions, rounded to nearest: 400 lines of a 640-pixel page at width
    // 100 give (40000 + 320) / 640 = 63. The floor of 1 is there because an image without lines is
    // refused.
    const std::size_t height = pictureLines(std::min(rowCount, kThumbnailRows), options);
    const auto scaled = static_cast<unsigned>(
        std::max<std::size_t>(1, (height * size.thumbnailWidth + width / 2) / width));
    return {size.thumbnailWidth, scaled};
  }
  if (size.scale < kMinScale || size.scale > kMaxScale) {
    throw RenderError("the scale is " + std::to_string(kMinScale) + " to " +
                      std::to_string(kMaxScale) + ", not " + std::to_string(size.scale));
  }
  return {width * size.scale, static_cast<unsigned>(pictureLines(rowCount, options) * size.scale)};
}

void writePicture(std::span<const uint8_t> rows, const RenderOptions& options,
                  const PictureSize& size, const ByteSink& sink, const Font& font,
                  const PngCompression& compression, unsigned threads) {
  const PictureDimensions dimensions = pictureDimensions(rowCountOf(rows), options, size);
  if (size.thumbnailWidth != 0)
    writeThumbnail(rows, options, dimensions, sink, font, compression, threads);
  else if (size.scale == 1)
    writePng(rows, options, sink, font, compression, threads);
  else
    writeScaled(rows, options, size.scale, dimensions, sink, font, compression, threads);
}

// The library may report 0 when it cannot tell, which would leave runJobs without workers.
unsigned coreCount() { return std::max(1u, std::thread::hardware_concurrency()); }

// With more than one worker the calling thread only waits, and `job` is called from several
// threads at once, so whatever it shares needs its own locking. With one worker it runs on the
// calling thread.
void runJobs(std::size_t count, unsigned workers,
             const std::function<void(std::size_t job, unsigned pngThreads)>& job) {
  const unsigned cores = coreCount();
  if (workers == 0) workers = cores;
  // More workers than jobs would find nothing to do. A count of 0 still leaves one, which returns
  // at once.
  workers = static_cast<unsigned>(std::min<std::size_t>(workers, std::max<std::size_t>(count, 1)));
  std::atomic<std::size_t> next{0};
  std::atomic<unsigned> running{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  const auto work = [&] {
    for (;;) {
      const std::size_t index = next.fetch_add(1);
      if (index >= count) return;
      // While jobs wait, one thread each; at the tail, the cores of the workers gone idle.
      const std::size_t waiting = count - std::min(count, index + 1);
      const unsigned busy = running.fetch_add(1) + 1;
      // With 8 cores, 4 workers and 10 jobs, job 5 has 4 waiting and gets 1 thread; job 6 has 3
      // waiting and, with 4 running, gets 2. The share is fixed when the job starts and does not
      // grow as others finish.
      const unsigned threads =
          waiting >= workers ? 1u : std::clamp(cores / std::max(1u, busy), 1u, kPngMaxThreads);
      try {
        job(index, threads);
      } catch (...) {
        // An exception leaving a thread's function would end the program. Held here, it also lets
        // the loop go on to the next job and `running` come back down.
        const std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
      }
      running.fetch_sub(1);
    }
  };
  if (workers <= 1) {
    work();
  } else {
    // The threads join as this vector goes out of scope, so `failure` is read below without the
    // lock.
    std::vector<std::jthread> threads;
    threads.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads.emplace_back(work);
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace author
