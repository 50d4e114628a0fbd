// What `screenbook info` finds in a file, as one typed report that is shown either as text
// for people or as JSON for scripts; both are drawn from the same fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "author/art.h"
#include "author/book.h"
#include "author/inventory.h"
#include "author/pack.h"

namespace cli {

// One page of the book as the table places it, with what a reader sees of it.
struct PageReport {
  int page = 0;
  uint16_t firstRow = 0;
  long rows = 0;
  author::Link link;
  std::size_t blinkCells = 0;
  std::string firstText;  // the first row with a letter or digit, frames and blanks squeezed
};

// A page's source as a book file names it.
struct SourceReport {
  std::string path;  // as the book file writes it (bytes)
  author::Format format = author::Format::Binary;
  int width = 0;
  std::size_t rows = 0;
  std::optional<author::Sauce> sauce;
};

// An art file: its SAUCE record and what `screenbook pack` would make of it alone.
struct ArtReport {
  std::size_t bytes = 0;
  author::Format format = author::Format::Automatic;  // Automatic: no format known
  std::optional<author::Sauce> sauce;
  bool accepted = false;              // pack would write a book of it
  std::vector<long> pageRows;         // the rows of each page it would make
  bool brightBackgrounds = false;     // the book would be one for bright backgrounds
  std::vector<std::string> notes;     // what pack would say and let through
  std::vector<std::string> refusals;  // what stops pack, one a line
  author::PageFacts facts;            // the piece's page's own font, palette, spacing, aspect
};

struct InfoReport {
  std::string file;  // the path given (bytes)
  // Set for an art file; the fields below are then unused.
  std::optional<ArtReport> art;
  // The book read: the file itself, or what its book file packs into. Its spans point into
  // bytes the report's maker keeps alive.
  author::Container book;
  // The book carries the viewer built for bright backgrounds: bit 7 of an attribute is a
  // bright background there, not blink.
  bool brightBackgrounds = false;
  std::vector<PageReport> pages;
  std::vector<SourceReport> sources;
  // A SAUCE record appended after the book's rows (as file lists add them), which the book is
  // judged without: `appendedBytes` bytes of the file, the record with its comments.
  std::optional<author::Sauce> appendedSauce;
  std::size_t appendedBytes = 0;
  // Set for a folder or an archive: every file of it. The book above is then the one pack
  // makes of it, or none (`bookMade` false) when pack would refuse, with `packErrors` saying
  // why.
  std::optional<author::Inventory> inventory;
  bool bookMade = true;
  std::vector<std::string> packErrors;
};

// The report of a folder or an archive: its inventory, and the report of the book pack makes
// of it (`book`, from makeInfoReport), or none when pack refuses it for `errors`.
InfoReport makePackReport(std::string file, author::Inventory inventory,
                          std::optional<InfoReport> book, std::vector<std::string> errors);

// Reads up to `length` bytes of the row area from `offset` (fewer only at its end) and
// returns them; the span stays valid until the next call.
using RowReader = std::function<std::span<const uint8_t>(std::size_t offset, std::size_t length)>;

// The report of a book whose table `book` gives, its rows read through `rows` a piece at a
// time; `sources` from a book file, or empty.
InfoReport makeInfoReport(std::string file, const author::Container& book, const RowReader& rows,
                          std::vector<SourceReport> sources);

// The report of a book read whole by readContainer: its rows are its rowArea.
InfoReport makeInfoReport(std::string file, const author::Container& book,
                          std::vector<SourceReport> sources);

// The report of an art file, `bytes` its content, `packed` what packBook made of it alone.
InfoReport makeArtReport(std::string file, std::span<const uint8_t> bytes,
                         const author::PackedBook& packed);

// The report for people, lines ending in "\n".
std::string infoText(const InfoReport& report);

// The report for scripts. Paths are shown by cli::printable, so the JSON is always valid.
nlohmann::ordered_json infoJson(const InfoReport& report);

}  // namespace cli
