#include "author/render.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csetjmp>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "author/art.h"
#include "author/book.h"
#include "author/cp437.h"
#include "author/viewer_image.h"

namespace author {

namespace detail {
// The decompressed PSF file of the VGA ROM font, embedded by the build (author/render.cmake).
extern const unsigned char kVgaFontPsf[];
extern const std::size_t kVgaFontPsfSize;
}  // namespace detail

namespace {

constexpr uint8_t kPsf1Magic0 = 0x36;
constexpr uint8_t kPsf1Magic1 = 0x04;
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTable = 0x02;
constexpr uint8_t kPsf1ModeHasSequences = 0x04;
constexpr std::size_t kPsf1HeaderBytes = 4;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1StartSequence = 0xFFFE;

std::string hex2(unsigned value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

}  // namespace

const std::array<Rgb, 16>& vgaPalette() { return textmode::kVgaPalette; }

Font parsePsfFont(std::span<const uint8_t> psf) {
  if (psf.size() < kPsf1HeaderBytes || psf[0] != kPsf1Magic0 || psf[1] != kPsf1Magic1) {
    throw RenderError("font: not a PSF version 1 font (no 36 04 at byte 0)");
  }
  const uint8_t mode = psf[2];
  const unsigned height = psf[3];
  if (height != kGlyphHeight) {
    throw RenderError("font: glyphs are " + std::to_string(height) +
                      " rows high at byte 3; 16 are needed");
  }
  const std::size_t glyphCount = (mode & kPsf1Mode512) ? 512 : 256;
  const std::size_t glyphBytes = glyphCount * height;
  if (psf.size() < kPsf1HeaderBytes + glyphBytes) {
    throw RenderError("font: " + std::to_string(psf.size()) + " bytes, too short for " +
                      std::to_string(glyphCount) + " glyphs");
  }
  const auto glyphData = psf.subspan(kPsf1HeaderBytes, glyphBytes);

  // Which font glyph draws each code page 437 code.
  std::array<std::size_t, 256> glyphOf{};
  if (mode & (kPsf1ModeHasTable | kPsf1ModeHasSequences)) {
    // The table lists, glyph by glyph, the characters it draws, each list closed by FFFFh;
    // FFFEh opens a run of combining sequences that the list's end also closes.
    std::array<bool, 256> found{};
    // Codes 01h-FFh by the character they show, for looking up the table's entries.
    static const auto byCodePoint = [] {
      std::array<std::pair<char32_t, uint8_t>, 255> pairs;
      for (unsigned code = 1; code < 256; ++code) {
        pairs[code - 1] = {cp437ToUnicode(static_cast<uint8_t>(code)), static_cast<uint8_t>(code)};
      }
      std::sort(pairs.begin(), pairs.end());
      return pairs;
    }();
    std::size_t at = kPsf1HeaderBytes + glyphBytes;
    for (std::size_t glyph = 0; glyph < glyphCount; ++glyph) {
      bool inSequences = false;
      for (;;) {
        if (at + 2 > psf.size()) {
          throw RenderError("font: Unicode table ends inside the list of glyph " +
                            std::to_string(glyph) + " at byte " + std::to_string(at));
        }
        const uint16_t unit = static_cast<uint16_t>(psf[at] | (psf[at + 1] << 8));
        at += 2;
        if (unit == kPsf1Separator) break;
        if (unit == kPsf1StartSequence) inSequences = true;
        if (inSequences) continue;
        const auto entry = std::lower_bound(byCodePoint.begin(), byCodePoint.end(),
                                            std::pair<char32_t, uint8_t>{unit, 0});
        if (entry != byCodePoint.end() && entry->first == unit && !found[entry->second]) {
          found[entry->second] = true;
          glyphOf[entry->second] = glyph;
        }
      }
    }
    for (unsigned code = 1; code < 256; ++code) {
      if (!found[code]) {
        throw RenderError("font: no glyph for code " + hex2(code) + "h (U+" +
                          hex2(cp437ToUnicode(static_cast<uint8_t>(code)) >> 8) +
                          hex2(cp437ToUnicode(static_cast<uint8_t>(code))) +
                          ") in the Unicode table");
      }
    }
  } else {
    for (std::size_t code = 0; code < 256; ++code) glyphOf[code] = code;
  }

  Font font;
  for (std::size_t code = 1; code < 256; ++code) {
    const auto source = glyphData.subspan(glyphOf[code] * height, height);
    std::copy(source.begin(), source.end(), font.glyphs[code].begin());
  }
  return font;
}

const Font& vgaFont() {
  static const Font font =
      parsePsfFont(std::span<const uint8_t>(detail::kVgaFontPsf, detail::kVgaFontPsfSize));
  return font;
}

namespace {

// Each of a glyph line's 8 pixels as a byte, FFh where the glyph's bit is set: the line's
// pixels are then (mask & foreground) | (~mask & background), eight at a time.
const std::array<uint64_t, 256>& glyphMasks() {
  static const auto masks = [] {
    std::array<uint64_t, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
      uint8_t bytes[8];
      for (unsigned x = 0; x < 8; ++x) bytes[x] = (bits & (0x80u >> x)) ? 0xFF : 0x00;
      std::memcpy(&table[bits], bytes, 8);
    }
    return table;
  }();
  return masks;
}

// One line of pixels of a row of cells, a palette index a byte, into `line` (640 or 720
// bytes, and 8 bytes of room after them).
void drawLine(const uint8_t* cells, unsigned glyphLine, const RenderOptions& options,
              const Font& font, uint8_t* line) {
  const auto& masks = glyphMasks();
  constexpr uint64_t kEveryByte = 0x0101010101010101ull;
  for (unsigned column = 0; column < kColumns; ++column) {
    const uint8_t code = cells[2 * column];
    const uint8_t attribute = cells[2 * column + 1];
    const uint64_t foreground = (attribute & 0x0Fu) * kEveryByte;
    const uint64_t background =
        (options.iceColours ? attribute >> 4 : (attribute >> 4) & 7u) * kEveryByte;
    const uint8_t bits = font.glyphs[code][glyphLine];
    const uint64_t mask = masks[bits];
    const uint64_t pixels = (mask & foreground) | (~mask & background);
    std::memcpy(line, &pixels, 8);
    line += 8;
    if (options.nineDotCells) {
      const bool repeat = code >= 0xC0 && code <= 0xDF && (bits & 1);
      *line++ = static_cast<uint8_t>(repeat ? foreground : background);
    }
  }
}

// Two pixels a byte, the first in the high nibble: `pairs` bytes from 2 x `pairs` pixels.
// Through plain pointers, which the compiler can load once and vectorise (a vector's
// elements, being bytes, might alias its own pointers to it).
void packNibbles(const uint8_t* pixels, uint8_t* out, std::size_t pairs) {
  for (std::size_t i = 0; i < pairs; ++i)
    out[i] = static_cast<uint8_t>((pixels[2 * i] << 4) | pixels[2 * i + 1]);
}

// The rows in `rows`, which must be a non-zero whole number of rows, at most kMaxRenderRows.
std::size_t rowCountOf(std::span<const uint8_t> rows) {
  if (rows.empty() || rows.size() % kRowBytes != 0) {
    throw RenderError("page: " + std::to_string(rows.size()) +
                      " bytes is not a whole number of 160-byte rows");
  }
  const std::size_t rowCount = rows.size() / kRowBytes;
  if (rowCount > kMaxRenderRows) {
    throw RenderError("page: " + std::to_string(rowCount) + " rows, more than " +
                      std::to_string(kMaxRenderRows));
  }
  return rowCount;
}

}  // namespace

IndexedImage renderRows(std::span<const uint8_t> rows, const RenderOptions& options,
                        const Font& font) {
  const std::size_t rowCount = rowCountOf(rows);
  IndexedImage image;
  image.width = kColumns * (options.nineDotCells ? kGlyphWidth + 1 : kGlyphWidth);
  image.height = static_cast<unsigned>(rowCount) * kGlyphHeight;
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  std::vector<uint8_t> line(image.width + 8);
  uint8_t* out = image.pixels.data();
  for (std::size_t row = 0; row < rowCount; ++row) {
    for (unsigned glyphLine = 0; glyphLine < kGlyphHeight; ++glyphLine) {
      drawLine(rows.data() + row * kRowBytes, glyphLine, options, font, line.data());
      std::memcpy(out, line.data(), image.width);
      out += image.width;
    }
  }
  return image;
}

namespace {

struct PngWriter {
  png_structp png = nullptr;
  png_infop info = nullptr;
  const ByteSink* sink = nullptr;
  std::string error;
  std::exception_ptr sinkFailure;  // what the sink threw; libpng's C frames must not see it
  ~PngWriter() { png_destroy_write_struct(&png, &info); }
};

[[noreturn]] void onPngError(png_structp png, png_const_charp message) {
  auto* writer = static_cast<PngWriter*>(png_get_error_ptr(png));
  writer->error = message;
  png_longjmp(png, 1);
}

void onPngWarning(png_structp, png_const_charp) {}

void onPngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* writer = static_cast<PngWriter*>(png_get_io_ptr(png));
  try {
    (*writer->sink)(std::span<const uint8_t>(data, length));
  } catch (...) {
    writer->sinkFailure = std::current_exception();
    png_error(png, "the output failed");
  }
}

void onPngFlush(png_structp) {}

constexpr std::size_t kIdatBytes = 64 * 1024;
constexpr png_byte kIdat[5] = "IDAT";
constexpr png_byte kIend[5] = "IEND";

// The image data is compressed in bands of this many bytes of scanlines, each on a thread of
// its own, each with the 32 KiB before it as its dictionary (so a match reaches back as far
// as in one stream), each but the last ended on a byte boundary (Z_SYNC_FLUSH): their raw
// deflate streams one after the other are one deflate stream, framed here as zlib's. The
// bytes depend on the band size and the setting only, not on how many threads ran.
constexpr std::size_t kBandBytes = 64 * 1024;
constexpr std::size_t kWindowBytes = 32 * 1024;

struct Deflater {
  z_stream stream{};
  bool open = false;
  ~Deflater() {
    if (open) deflateEnd(&stream);
  }
};

// What one thread compresses with, kept from band to band: zlib's state (reset, not made
// again), the band, the bytes before it, the output; and the thread that compresses a band
// when one is posted (made when the slot is first given a band to compress on it), so that
// a tall page costs a few threads, not one a band.
struct BandSlot {
  Deflater deflater;
  std::vector<uint8_t> band, dictionary, out;
  std::thread worker;
  std::mutex mutex;
  std::condition_variable posted, done;
  bool waiting = false;  // a band posted (never the last), not compressed yet
  bool stop = false;
  std::exception_ptr failure;
};

// Makes the slot's zlib state and buffers, on the calling thread: the threads that compress
// then allocate nothing (each allocating thread would get a malloc arena of its own).
void openSlot(BandSlot& slot, const PngCompression& compression) {
  z_stream& stream = slot.deflater.stream;
  if (deflateInit2(&stream, compression.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw RenderError("png: cannot start zlib at level " + std::to_string(compression.level));
  slot.deflater.open = true;
  slot.band.reserve(kBandBytes);
  slot.dictionary.reserve(kWindowBytes);
  slot.out.reserve(deflateBound(&stream, kBandBytes) + 16);
}

// Compresses slot.band into slot.out, slot.dictionary before it.
void compressBand(BandSlot& slot, bool last, const PngCompression& compression) {
  z_stream& stream = slot.deflater.stream;
  if (deflateReset(&stream) != Z_OK) throw RenderError("png: zlib failed");
  // After a reset too: deflateReset brings back the level's own search limits.
  if (compression.maxChain > 0) {
    deflateTune(&stream, compression.goodLength, compression.maxLazy, compression.niceLength,
                compression.maxChain);
  }
  if (!slot.dictionary.empty() &&
      deflateSetDictionary(&stream, slot.dictionary.data(),
                           static_cast<uInt>(slot.dictionary.size())) != Z_OK)
    throw RenderError("png: zlib refused the dictionary");
  slot.out.resize(deflateBound(&stream, slot.band.size()) + 16);
  stream.next_in = slot.band.data();
  stream.avail_in = static_cast<uInt>(slot.band.size());
  stream.next_out = slot.out.data();
  stream.avail_out = static_cast<uInt>(slot.out.size());
  const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (status != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0)
    throw RenderError("png: zlib failed");
  slot.out.resize(slot.out.size() - stream.avail_out);
}

class BandCompressor {
 public:
  using Emit = std::function<void(std::span<const uint8_t>)>;
  BandCompressor(const PngCompression& compression, Emit emit)
      : compression_(compression),
        emit_(std::move(emit)),
        slotCount_(std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxSlots)) {
    band_.reserve(kBandBytes);
    tail_.reserve(kWindowBytes);
  }
  ~BandCompressor() {
    for (BandSlot& slot : slots_) {
      if (!slot.worker.joinable()) continue;
      {
        const std::lock_guard lock(slot.mutex);
        slot.stop = true;
      }
      slot.posted.notify_one();
      slot.worker.join();
    }
  }
  BandCompressor(const BandCompressor&) = delete;
  BandCompressor& operator=(const BandCompressor&) = delete;

  void add(std::span<const uint8_t> bytes) {
    adler_ = adler32_z(adler_, bytes.data(), bytes.size());
    while (!bytes.empty()) {
      const std::size_t part = std::min(bytes.size(), kBandBytes - band_.size());
      band_.insert(band_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(part));
      bytes = bytes.subspan(part);
      if (band_.size() == kBandBytes) dispatch(false);
    }
  }

  void finish() {
    dispatch(true);
    while (!jobs_.empty()) collect();
    const uint8_t trailer[4] = {static_cast<uint8_t>(adler_ >> 24),
                                static_cast<uint8_t>(adler_ >> 16),
                                static_cast<uint8_t>(adler_ >> 8), static_cast<uint8_t>(adler_)};
    emit_(trailer);
  }

 private:
  // A slot is opened when a band first needs it (a screenful is two bands, and each slot
  // holds some 400 KiB of zlib state and buffers), its thread when a band is first posted.
  static constexpr std::size_t kMaxSlots = 4;

  struct Job {
    BandSlot* slot;
    bool posted;  // false: compressed already, on this thread
  };

  void dispatch(bool last) {
    if (!headerWritten_) {
      // zlib's header: deflate with a 32 KiB window, the level's class, the check bits.
      const int level = compression_.level;
      const unsigned levelClass = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
      unsigned header = 0x7800u | (levelClass << 6);
      header += 31 - header % 31;
      const uint8_t bytes[2] = {static_cast<uint8_t>(header >> 8), static_cast<uint8_t>(header)};
      emit_(bytes);
      headerWritten_ = true;
    }
    // Slots are used in turn; a slot is free again once the job as many bands back is done.
    if (jobs_.size() >= slotCount_) collect();
    BandSlot& slot = slots_[next_];
    next_ = (next_ + 1) % slotCount_;
    if (!slot.deflater.open) openSlot(slot, compression_);
    slot.dictionary.swap(tail_);
    const std::size_t keep = std::min(band_.size(), kWindowBytes);
    tail_.assign(band_.end() - static_cast<std::ptrdiff_t>(keep), band_.end());
    slot.band.swap(band_);
    band_.clear();
    band_.reserve(kBandBytes);
    // The last band on this thread, which would only wait for the others otherwise.
    if (last) {
      compressBand(slot, true, compression_);
      jobs_.push_back({&slot, false});
      return;
    }
    {
      const std::lock_guard lock(slot.mutex);
      slot.waiting = true;
    }
    if (!slot.worker.joinable()) slot.worker = std::thread([this, &slot] { work(slot); });
    slot.posted.notify_one();
    jobs_.push_back({&slot, true});
  }

  // A slot's thread: each band posted, compressed, until the compressor is done.
  void work(BandSlot& slot) {
    std::unique_lock lock(slot.mutex);
    for (;;) {
      slot.posted.wait(lock, [&slot] { return slot.waiting || slot.stop; });
      if (!slot.waiting) return;
      lock.unlock();
      std::exception_ptr failure;
      try {
        compressBand(slot, false, compression_);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      slot.failure = failure;
      slot.waiting = false;
      slot.done.notify_one();
    }
  }

  void collect() {
    const Job job = jobs_.front();
    jobs_.pop_front();
    if (job.posted) {
      std::unique_lock lock(job.slot->mutex);
      job.slot->done.wait(lock, [&job] { return !job.slot->waiting; });
      if (job.slot->failure) std::rethrow_exception(std::exchange(job.slot->failure, nullptr));
    }
    emit_(job.slot->out);
  }

  PngCompression compression_;
  Emit emit_;
  std::array<BandSlot, kMaxSlots> slots_;
  std::size_t slotCount_;
  std::size_t next_ = 0;
  std::vector<uint8_t> band_, tail_;
  std::deque<Job> jobs_;
  uLong adler_ = adler32(0, nullptr, 0);
  bool headerWritten_ = false;
};

// A colour-mapped PNG of 4-bit pixels over vgaPalette. libpng writes the signature and the
// chunks; the image data is compressed here with zlib directly (BandCompressor), because
// the match-search limits of PngCompression (deflateTune) are not reachable through libpng
// and libpng compresses on one thread. `feed` is called with a function that takes filtered
// scanlines (a filter byte 0, then the packed pixels), as many bytes at a time as the
// caller likes: the compressed stream does not depend on how the bytes are split.
template <typename Feed>
void encodeIndexedPng(unsigned width, png_uint_32 height, const PngCompression& compression,
                      const ByteSink& sink, Feed&& feed) {
  PngWriter writer;
  writer.sink = &sink;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, onPngError, onPngWarning);
  if (!writer.png) throw RenderError("png: out of memory");
  writer.info = png_create_info_struct(writer.png);
  if (!writer.info) throw RenderError("png: out of memory");
  std::vector<uint8_t> pending;  // compressed bytes not yet in an IDAT chunk
  pending.reserve(kIdatBytes);
  BandCompressor bands(compression, [&](std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const std::size_t part = std::min(bytes.size(), kIdatBytes - pending.size());
      pending.insert(pending.end(), bytes.begin(),
                     bytes.begin() + static_cast<std::ptrdiff_t>(part));
      bytes = bytes.subspan(part);
      if (pending.size() == kIdatBytes) {
        png_write_chunk(writer.png, kIdat, pending.data(), pending.size());
        pending.clear();
      }
    }
  });
  // A libpng error returns here (libpng's way: longjmp); nothing above holds anything that a
  // jump past would leak, and the vectors, the bands and the writer are destroyed normally
  // afterwards (the bands' destructor waits for the threads still compressing).
  if (setjmp(png_jmpbuf(writer.png))) {
    if (writer.sinkFailure) std::rethrow_exception(writer.sinkFailure);
    throw RenderError("png: " + writer.error);
  }

  png_set_write_fn(writer.png, &writer, onPngWrite, onPngFlush);
  // libpng refuses images over a million lines unless told; a page may have 65535 rows.
  png_set_user_limits(writer.png, width, height);
  png_set_IHDR(writer.png, writer.info, width, height, 4, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  std::array<png_color, 16> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i)
    colours[i] = {vgaPalette()[i].red, vgaPalette()[i].green, vgaPalette()[i].blue};
  png_set_PLTE(writer.png, writer.info, colours.data(), static_cast<int>(colours.size()));
  png_set_sRGB(writer.png, writer.info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(writer.png, writer.info);

  feed([&](std::span<const uint8_t> bytes) { bands.add(bytes); });
  bands.finish();
  if (!pending.empty()) png_write_chunk(writer.png, kIdat, pending.data(), pending.size());
  png_write_chunk(writer.png, kIend, nullptr, 0);
}

unsigned imageWidth(const RenderOptions& options) {
  return kColumns * (options.nineDotCells ? kGlyphWidth + 1 : kGlyphWidth);
}

}  // namespace

void writePng(std::span<const uint8_t> rows, const RenderOptions& options, const ByteSink& sink,
              const Font& font, const PngCompression& compression) {
  const std::size_t rowCount = rowCountOf(rows);
  const unsigned width = imageWidth(options);
  const auto height = static_cast<png_uint_32>(rowCount * kGlyphHeight);
  std::vector<uint8_t> line(width + 8);
  std::vector<uint8_t> scanline(1 + (width + 1) / 2);  // filter byte 0 (none), pixels
  encodeIndexedPng(width, height, compression, sink, [&](const auto& compress) {
    for (std::size_t row = 0; row < rowCount; ++row) {
      const uint8_t* cells = rows.data() + row * kRowBytes;
      for (unsigned glyphLine = 0; glyphLine < kGlyphHeight; ++glyphLine) {
        drawLine(cells, glyphLine, options, font, line.data());
        packNibbles(line.data(), scanline.data() + 1, scanline.size() - 1);
        compress(std::span<const uint8_t>(scanline));
      }
    }
  });
}

std::vector<uint8_t> encodePng(const IndexedImage& image, const PngCompression& compression) {
  const std::size_t stride = 1 + (image.width + 1) / 2;
  std::vector<uint8_t> scanlines(stride * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    const uint8_t* pixels = image.pixels.data() + y * image.width;
    uint8_t* out = scanlines.data() + y * stride;
    out[0] = 0;
    for (std::size_t x = 0; x < image.width; ++x) {
      const auto nibble = static_cast<uint8_t>(pixels[x] & 0x0F);
      out[1 + x / 2] = static_cast<uint8_t>(x % 2 ? out[1 + x / 2] | nibble : nibble << 4);
    }
  }
  std::vector<uint8_t> png;
  const ByteSink append = [&png](std::span<const uint8_t> bytes) {
    png.insert(png.end(), bytes.begin(), bytes.end());
  };
  encodeIndexedPng(image.width, image.height, compression, append,
                   [&](const auto& compress) { compress(std::span<const uint8_t>(scanlines)); });
  return png;
}

bool looksLikeBook(std::span<const uint8_t> bytes) {
  return bytes.size() >= kRowDataOffset && bytes[0] == 'M' && bytes[1] == 'Z';
}

std::span<const uint8_t> bookPageRows(const Container& book, unsigned page) {
  if (!book.hasTable) {
    throw RenderError("book: " + std::to_string(book.fileBytes) +
                      " bytes, too short for the page table at offset " +
                      std::to_string(kPageTableOffset) + " (needs " +
                      std::to_string(kRowDataOffset) + ")");
  }
  if (book.pageCount < 1 || book.pageCount > kMaxPages) {
    throw RenderError("book: pageCount " + std::to_string(book.pageCount) + " at offset " +
                      std::to_string(kPageTableOffset + 2) + " is not 1 to " +
                      std::to_string(kMaxPages));
  }
  if (page < 1 || page > book.pageCount) {
    throw RenderError("book: there is no page " + std::to_string(page) + "; the book has " +
                      std::to_string(book.pageCount) + (book.pageCount == 1 ? " page" : " pages"));
  }
  const int p = static_cast<int>(page);
  const unsigned first = book.entries[p - 1].firstRow;
  const unsigned end = book.entries[p].firstRow;
  const std::size_t nextEntryOffset = kPageTableOffset + 5 * (page + 1) - 2;
  if (book.pageRows(p) <= 0) {
    throw RenderError("book: page " + std::to_string(page) + " starts at row " +
                      std::to_string(first) + " but the next entry's firstRow (offset " +
                      std::to_string(nextEntryOffset) + ") is " + std::to_string(end) +
                      ": the page has no rows");
  }
  const auto rows = book.pageBytes(p);
  if (rows.size() != static_cast<std::size_t>(book.pageRows(p)) * kRowBytes) {
    throw RenderError("book: page " + std::to_string(page) + " ends at row " + std::to_string(end) +
                      " (firstRow at offset " + std::to_string(nextEntryOffset) +
                      ") but the file holds only " + std::to_string(book.wholeRows()) +
                      " whole rows");
  }
  return rows;
}

PageToDraw pageToDraw(std::string_view fileName, std::span<const uint8_t> file, unsigned page,
                      const RenderOptions& options, std::vector<std::string>& notes) {
  PageToDraw drawn;
  drawn.options = options;
  if (options.format == Format::Automatic && looksLikeBook(file)) {
    const Container book = readContainer(file);
    // A book whose viewer turns blinking off shows bit 7 as a bright background, and is
    // drawn so without being asked.
    drawn.options.iceColours = options.iceColours || hasBrightBackgrounds(file);
    drawn.rows = bookPageRows(book, page);
    return drawn;
  }
  if (page != 1) {
    throw RenderError("a page source holds one page; there is no page " + std::to_string(page));
  }
  const Format format =
      options.format == Format::Automatic ? detectFormat(fileName, file) : options.format;
  ImportOptions import;
  import.encoding = options.encoding;
  Art art;
  try {
    art = importSource(format, file, import);
  } catch (const ImportError& error) {
    // A file no format tells is said as such, not as a page of the format "auto".
    if (format == Format::Automatic) throw RenderError(error.what());
    throw RenderError(std::string(formatName(format)) + " page: " + error.what());
  }
  for (const Problem& problem : art.problems) {
    notes.push_back((problem.place.empty() ? "" : problem.place + ": ") + problem.text);
  }
  // Art that asks for iCE colours packs into a book for bright backgrounds: draw it as that
  // book shows it.
  drawn.options.iceColours = options.iceColours || art.iceColours;
  if (art.rows() == 0) throw RenderError(std::string(formatName(format)) + " page: no rows");
  drawn.fitted = fitToColumns(art);
  drawn.rows = drawn.fitted;
  return drawn;
}

std::vector<uint8_t> renderFileToPng(std::string_view fileName, std::span<const uint8_t> file,
                                     unsigned page, const RenderOptions& options,
                                     std::vector<std::string>& notes) {
  const PageToDraw drawn = pageToDraw(fileName, file, page, options, notes);
  std::vector<uint8_t> png;
  writePng(drawn.rows, drawn.options, [&png](std::span<const uint8_t> bytes) {
    png.insert(png.end(), bytes.begin(), bytes.end());
  });
  return png;
}

}  // namespace author
