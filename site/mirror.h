// A tree of art packs as a static web site: for every pack its book (the DOS programs, for
// download), a PNG and a thumbnail of every piece, its inventory as JSON and a page; an index
// by year, group and artist, a search over titles, authors, groups and the pieces' text, and
// one viewer page that every pack's book opens in (docs/mirror.md).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace site {

// The largest pack file (an archive) a mirror reads: 64 MiB. With the workers, this bounds
// the memory a run takes: a worker holds one pack and what is made of it at a time.
inline constexpr std::uintmax_t kMaxMirrorPackBytes = std::uintmax_t{64} << 20;

// The width of every piece's thumbnail.
inline constexpr unsigned kMirrorThumbnailWidth = 160;

// What the run could not do at all (the site folder cannot be made, an input is missing).
class MirrorError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct MirrorOptions {
  std::vector<std::filesystem::path> inputs;  // archives, folders of packs, packs as folders
  std::filesystem::path site;
  unsigned jobs = 0;  // workers; 0: the cores
  // The external unpacker for arj, arc and zoo (Debian's unar); empty: looked for on PATH.
  std::filesystem::path unar;
};

// Where the run stands, for a progress line.
struct MirrorProgress {
  std::size_t packs = 0, packsDone = 0;
  std::size_t pieces = 0;  // pieces done
  std::uintmax_t bytes = 0, bytesDone = 0;
  double seconds = 0;
};

struct MirrorSummary {
  std::size_t packs = 0;      // found in the tree
  std::size_t made = 0;       // made (again) this run
  std::size_t unchanged = 0;  // left as they were
  std::size_t failed = 0;     // could not be read or made into anything
  std::size_t skipped = 0;    // archives of a kind this machine cannot read (no unar)
  std::size_t pieces = 0;     // pieces drawn this run
  std::size_t refused = 0;    // pieces that could not be read
  bool indexesWritten = false;
  double seconds = 0;
};

// Makes or brings up to date the site. Each pack is read once, into memory, by one of the
// workers (the biggest first), and everything of it is made from that read, each picture
// compressed on its worker's thread. A pack whose files are as the last run found them (same
// names, sizes and times) is left alone; every output is written whole or not at all, and a
// pack's record last, so an interrupted run finishes on the next. A bad piece or pack is logged
// (SITE/mirror-log.jsonl, a JSON object a line) and the run goes on. `progress` is called from
// time to time. Throws MirrorError when the run itself cannot go on.
MirrorSummary mirror(const MirrorOptions& options,
                     const std::function<void(const MirrorProgress&)>& progress = {});

}  // namespace site
