// What `screenbook info` finds in a file, as one typed report that is shown either as text
// for people or as JSON for scripts; both are drawn from the same fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "author/art.h"
#include "author/book.h"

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

struct InfoReport {
  std::string file;  // the path given (bytes)
  // The book read: the file itself, or what its book file packs into. Its spans point into
  // bytes the report's maker keeps alive.
  author::Container book;
  // The book carries the viewer built for bright backgrounds: bit 7 of an attribute is a
  // bright background there, not blink.
  bool brightBackgrounds = false;
  std::vector<PageReport> pages;
  std::vector<SourceReport> sources;
};

// The report of a book read by readContainer from `bytes`; `sources` from a book file, or
// empty.
InfoReport makeInfoReport(std::string file, std::span<const uint8_t> bytes,
                          const author::Container& book, std::vector<SourceReport> sources);

// The report for people, lines ending in "\n".
std::string infoText(const InfoReport& report);

// The report for scripts. Paths are shown by cli::printable, so the JSON is always valid.
nlohmann::ordered_json infoJson(const InfoReport& report);

}  // namespace cli
