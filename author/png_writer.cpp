#include "author/png_writer.h"

#include <libdeflate.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <csetjmp>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace author {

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

// The image data is compressed in bands of at most this many bytes of scanlines, each on a
// thread of its own, each with the 32 KiB before it as its dictionary (so a match reaches
// back as far as in one stream), each but the last ended on a byte boundary (Z_SYNC_FLUSH):
// their raw deflate streams one after the other are one deflate stream, framed here as
// zlib's. The bytes depend on the picture's size and the setting only, not on how many
// threads ran.
constexpr std::size_t kBandBytes = 256 * 1024;

// The band size of a picture of `total` bytes of scanlines: a quarter of them, so that a
// page of a few screens still fills four threads, but at least 64 KiB and at most 256 KiB
// (each band's start and end cost some bytes, and a band is held whole while compressed).
// Larger bands cost less work (docs/render.md) but leave one picture's render on fewer cores.
std::size_t bandBytesFor(std::size_t total) {
  return std::clamp<std::size_t>((total + 3) / 4, 64 * 1024, kBandBytes);
}
constexpr std::size_t kWindowBytes = 32 * 1024;

struct Deflater {
  z_stream stream{};
  bool open = false;
  ~Deflater() {
    if (open) deflateEnd(&stream);
  }
};

// What one thread compresses with, kept from band to band and from picture to picture: zlib's
// state (reset, not made again), the band, the bytes before it, the output; and the thread
// that compresses a band when one is posted (made when the slot is first given a band to
// compress on it), so that a tall page costs a few threads, not one a band.
struct BandSlot {
  Deflater deflater;
  int level = 0;  // the level the zlib state was made for
  std::vector<uint8_t> band, dictionary;
  // Grown to the largest band's bound and kept so (zero-filling it again at each band cost a
  // memset); reserved only, so that one small picture touches no more of it than it needs.
  std::vector<uint8_t> out;
  std::size_t outBytes = 0;  // of it, the band's compressed bytes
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
  if (slot.deflater.open && slot.level == compression.level) return;
  z_stream& stream = slot.deflater.stream;
  if (slot.deflater.open) {
    deflateEnd(&stream);
    stream = z_stream{};
    slot.deflater.open = false;
  }
  if (deflateInit2(&stream, compression.level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw RenderError("png: cannot start zlib at level " + std::to_string(compression.level));
  slot.deflater.open = true;
  slot.level = compression.level;
  slot.band.reserve(kBandBytes);
  slot.dictionary.reserve(kWindowBytes);
  slot.out.reserve(deflateBound(&stream, kBandBytes) + 16);
}

// zlib's levels from 4 on (its lazy matcher) hash every position of the data; levels 1 to 3
// skip the insides of long matches, which a dictionary does not.
constexpr int kEveryPositionHashed = 4;

// Compresses slot.band into slot.out, slot.dictionary before it; or, `goOn`, as the next part
// of the stream the slot compressed the band before with. The two give the same bytes: zlib
// finds its matches within the last 32 KiB (less 262 bytes), which the dictionary holds,
// every position of them hashed either way (from kEveryPositionHashed on), the search state
// after a Z_SYNC_FLUSH is that of a fresh stream, and a block ends at the flush; going on
// spares hashing the 32 KiB again.
void compressBand(BandSlot& slot, bool last, const PngCompression& compression, bool goOn) {
  z_stream& stream = slot.deflater.stream;
  if (!goOn) {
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
  }
  const std::size_t bound = deflateBound(&stream, slot.band.size()) + 16;
  if (slot.out.size() < bound) slot.out.resize(bound);
  stream.next_in = slot.band.data();
  stream.avail_in = static_cast<uInt>(slot.band.size());
  stream.next_out = slot.out.data();
  stream.avail_out = static_cast<uInt>(slot.out.size());
  const int status = deflate(&stream, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (status != (last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0)
    throw RenderError("png: zlib failed");
  slot.outBytes = slot.out.size() - stream.avail_out;
}

// The slots and buffers a thread's pictures are compressed with, kept for its next picture:
// zlib's state and a band's buffers are made once a thread, not once a picture (a command
// drawing many files draws each on one thread).
struct SlotPool {
  std::vector<std::unique_ptr<BandSlot>> slots;
  std::vector<uint8_t> band, tail;
};
SlotPool& slotPool() {
  thread_local SlotPool pool;
  return pool;
}

class BandCompressor {
 public:
  using Emit = std::function<void(std::span<const uint8_t>)>;
  BandCompressor(const PngCompression& compression, unsigned threads, std::size_t totalBytes,
                 Emit emit)
      : compression_(compression),
        bandBytes_(bandBytesFor(totalBytes)),
        emit_(std::move(emit)),
        slotCount_(std::clamp<std::size_t>(
            threads == kPngThreadsAuto ? std::thread::hardware_concurrency() : threads, 1,
            kMaxSlots)),
        inline_(threads == 1) {
    SlotPool& pool = slotPool();
    band_ = std::move(pool.band);
    tail_ = std::move(pool.tail);
    band_.clear();
    tail_.clear();
    band_.reserve(kBandBytes);
    tail_.reserve(kWindowBytes);
  }
  ~BandCompressor() {
    SlotPool& pool = slotPool();
    for (std::unique_ptr<BandSlot>& slot : slots_) {
      if (!slot) continue;
      if (slot->worker.joinable()) {
        {
          const std::lock_guard lock(slot->mutex);
          slot->stop = true;
        }
        slot->posted.notify_one();
        slot->worker.join();
      }
      slot->worker = std::thread();
      slot->stop = false;
      slot->waiting = false;
      slot->failure = nullptr;
      pool.slots.push_back(std::move(slot));
    }
    pool.band = std::move(band_);
    pool.tail = std::move(tail_);
  }
  BandCompressor(const BandCompressor&) = delete;
  BandCompressor& operator=(const BandCompressor&) = delete;

  void add(std::span<const uint8_t> bytes) {
    adler_ = libdeflate_adler32(adler_, bytes.data(), bytes.size());
    while (!bytes.empty()) {
      const std::size_t part = std::min(bytes.size(), bandBytes_ - band_.size());
      band_.insert(band_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(part));
      bytes = bytes.subspan(part);
      if (band_.size() == bandBytes_) dispatch(false);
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
  // A slot is taken when a band first needs it (a screenful is one band, and each slot holds
  // some 800 KiB of zlib state and buffers), its thread made when a band is first posted.
  static constexpr std::size_t kMaxSlots = kPngMaxThreads;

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
    std::unique_ptr<BandSlot>& held = slots_[next_];
    next_ = (next_ + 1) % slotCount_;
    if (!held) {
      SlotPool& pool = slotPool();
      if (pool.slots.empty()) {
        held = std::make_unique<BandSlot>();
      } else {
        held = std::move(pool.slots.back());
        pool.slots.pop_back();
      }
    }
    BandSlot& slot = *held;
    openSlot(slot, compression_);
    // On one thread every band is the next part of one slot's stream, which needs no
    // dictionary (where that gives the same bytes); bands on threads each start anew from
    // the 32 KiB before them.
    const bool oneStream = inline_ && compression_.level >= kEveryPositionHashed;
    const bool goOn = oneStream && started_;
    started_ = true;
    if (oneStream) {
      slot.dictionary.clear();
    } else {
      slot.dictionary.swap(tail_);
      const std::size_t keep = std::min(band_.size(), kWindowBytes);
      tail_.assign(band_.end() - static_cast<std::ptrdiff_t>(keep), band_.end());
    }
    slot.band.swap(band_);
    band_.clear();
    band_.reserve(kBandBytes);
    // The last band on this thread, which would only wait for the others otherwise; every
    // band on it when the budget is one thread.
    if (last || inline_) {
      compressBand(slot, last, compression_, goOn);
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
        compressBand(slot, false, compression_, false);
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
    emit_(std::span<const uint8_t>(job.slot->out.data(), job.slot->outBytes));
  }

  PngCompression compression_;
  std::size_t bandBytes_;
  Emit emit_;
  std::array<std::unique_ptr<BandSlot>, kMaxSlots> slots_;  // from slotPool, given back
  std::size_t slotCount_;
  bool inline_;
  bool started_ = false;  // a band has been compressed
  std::size_t next_ = 0;
  std::vector<uint8_t> band_, tail_;
  std::deque<Job> jobs_;
  uint32_t adler_ = 1;  // Adler-32 of no bytes
  bool headerWritten_ = false;
};

}  // namespace

std::size_t pngScanlineBytes(const PngImage& image) {
  const std::size_t bits =
      static_cast<std::size_t>(image.width) *
      (image.pixels == PngImage::Pixels::Rgb ? 24 : static_cast<std::size_t>(image.bitDepth));
  return 1 + (bits + 7) / 8;
}

// libpng writes the signature and the chunks; the image data is compressed here with zlib
// directly (BandCompressor), because the match-search limits of PngCompression (deflateTune)
// are not reachable through libpng and libpng compresses on one thread.
void writePngImage(const PngImage& image, const ScanlineFeed& feed, const ByteSink& sink,
                   const PngCompression& compression, unsigned threads) {
  const bool indexed = image.pixels == PngImage::Pixels::Indexed;
  if (image.width == 0 || image.height == 0) throw RenderError("png: an empty image");
  if (indexed &&
      (image.palette.empty() || image.palette.size() > (std::size_t{1} << image.bitDepth)))
    throw RenderError("png: a palette of " + std::to_string(image.palette.size()) +
                      " colours for " + std::to_string(image.bitDepth) + "-bit pixels");
  PngWriter writer;
  writer.sink = &sink;
  writer.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, onPngError, onPngWarning);
  if (!writer.png) throw RenderError("png: out of memory");
  writer.info = png_create_info_struct(writer.png);
  if (!writer.info) throw RenderError("png: out of memory");
  std::vector<uint8_t> pending;  // compressed bytes not yet in an IDAT chunk
  pending.reserve(kIdatBytes);
  const std::size_t total = pngScanlineBytes(image) * image.height;
  BandCompressor bands(compression, threads, total, [&](std::span<const uint8_t> bytes) {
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
  png_set_user_limits(writer.png, image.width, image.height);
  png_set_IHDR(writer.png, writer.info, image.width, image.height, indexed ? image.bitDepth : 8,
               indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  std::vector<png_color> colours;
  for (const Rgb& colour : image.palette)
    colours.push_back({colour.red, colour.green, colour.blue});
  if (indexed)
    png_set_PLTE(writer.png, writer.info, colours.data(), static_cast<int>(colours.size()));
  png_set_sRGB(writer.png, writer.info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(writer.png, writer.info);

  feed([&bands](std::span<const uint8_t> bytes) { bands.add(bytes); });
  bands.finish();
  if (!pending.empty()) png_write_chunk(writer.png, kIdat, pending.data(), pending.size());
  png_write_chunk(writer.png, kIend, nullptr, 0);
}
}  // namespace author
