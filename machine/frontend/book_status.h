// Where the reader is in the book, for a front-end's status line: told what the viewer reads
// of its own book (the page table, a page's rows when it opens the page), it matches the
// screen against the open page's rows. It never reads the file itself, so a status costs the
// start nothing and follows what the program really shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace machine::frontend {

class BookStatus {
 public:
  // The program read `count` bytes of its book at `position`.
  void read(uint32_t position, const uint8_t* bytes, std::size_t count);

  // The status line for the screen `screen` (25 rows of 80 cells), at most `width`
  // characters of UTF-8: "page 2 of 5 · Title · rows 1-25 of 66 · " and the keys; only the
  // keys while the page is not known.
  std::string line(const uint8_t* screen, int width) const;

  // The keys, one a line, for the help shown over the window.
  static std::vector<std::string> helpLines();

 private:
  bool have(uint32_t position, std::size_t count) const;
  const uint8_t* at(uint32_t position) const { return file_.data() + position; }

  std::vector<uint8_t> file_;   // what was read, at its place
  std::vector<uint8_t> known_;  // 1 where file_ holds bytes read
  int64_t lastRow_ = -1;        // the row (of the row area) read last
};

}  // namespace machine::frontend
