// PNG files written a scanline at a time: libpng writes the signature and the chunks, zlib
// compresses the image data in bands on as many threads as the caller grants.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "author/render_error.h"
#include "textmode/vga_palette.h"

namespace author {

using textmode::Rgb;

// Where PNG bytes go as they are made, a piece at a time.
using ByteSink = std::function<void(std::span<const uint8_t>)>;

// How the PNG's image data is compressed: zlib's level and, where maxChain is not 0, the
// match search tuned with zlib's deflateTune (the longest match counted good, the longest
// one after which no lazier match is sought, the length at which a search stops, the
// longest hash chain followed). docs/render.md tells how the setting was chosen.
struct PngCompression {
  int level = 6;
  int goodLength = 0;
  int maxLazy = 0;
  int niceLength = 0;
  int maxChain = 0;
};

// The setting of `screenbook render`: level 6's search with a chain of 128, stopping at
// matches of the most deflate codes (258 bytes) and taking matches of 64 bytes without a
// lazy second look. On text-mode pictures this makes files about 1.5 % smaller than level 6
// (and smaller than ansilove's, which uses zlib's default level 6 on 8-bit pixels) in
// level 6's time, which the writer's threads bring down to about level 3's (docs/render.md).
// The same pixels with the same setting give the same bytes, on any number of threads.
inline constexpr PngCompression kPngCompression{
    .level = 6, .goodLength = 4, .maxLazy = 258, .niceLength = 258, .maxChain = 256};

// The threads one picture's compression may use: kPngThreadsAuto takes the machine's cores
// (at most 4); 1 compresses on the calling thread alone, which a command that writes many
// pictures at once, one a thread, wants.
inline constexpr unsigned kPngThreadsAuto = 0;
inline constexpr unsigned kPngMaxThreads = 4;

// What the scanlines hold: colour-mapped pixels of 1, 2, 4 or 8 bits over `palette`, or
// three bytes (red, green, blue) a pixel.
struct PngImage {
  enum class Pixels { Indexed, Rgb };
  unsigned width = 0;
  unsigned height = 0;
  Pixels pixels = Pixels::Indexed;
  int bitDepth = 4;              // of an indexed image; an RGB image has 8
  std::span<const Rgb> palette;  // of an indexed image, at most 2^bitDepth colours
};

// The bytes of one scanline: a filter byte (0, none) and the pixels, packed as PNG packs them.
std::size_t pngScanlineBytes(const PngImage& image);

// Writes the PNG to `sink`. `feed` is called once, with a function that takes filtered
// scanlines, as many bytes at a time as the feeder likes (the compressed stream does not
// depend on how they are split), height x pngScanlineBytes in all. Throws RenderError (and
// what the sink throws).
using ScanlineFeed = std::function<void(const ByteSink& scanlines)>;
void writePngImage(const PngImage& image, const ScanlineFeed& feed, const ByteSink& sink,
                   const PngCompression& compression = kPngCompression,
                   unsigned threads = kPngThreadsAuto);

}  // namespace author
