#include "author/art.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

#include "author/cp437.h"
#include "author/formats.h"

namespace author {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool hasSignature(std::span<const uint8_t> file, std::string_view signature) {
  return file.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), file.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool startsAsAProgram(std::span<const uint8_t> file) {
  return hasSignature(file, "MZ") || hasSignature(file, "ZM");
}

std::optional<Encoding> encodingFromName(std::string_view name) {
  const std::string given = lower(name);
  if (given == "cp437") return Encoding::Cp437;
  if (given == "utf-8" || given == "utf8") return Encoding::Utf8;
  return std::nullopt;
}

Problem nearestGlyphProblem(std::size_t count, char32_t first, std::string place) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(first));
  return {ProblemKind::Nearest, std::move(place),
          std::to_string(count) + (count == 1 ? " character" : " characters") +
              " that code page 437 has not (the first " + hex +
              ") drawn in the nearest of its glyphs"};
}

std::vector<uint8_t> fitToColumns(const Art& art) {
  const std::size_t rows = art.rows();
  std::vector<uint8_t> out(rows * 160);
  const auto width = static_cast<std::size_t>(art.width);
  const std::size_t keep = std::min<std::size_t>(width, 80);
  for (std::size_t r = 0; r < rows; ++r) {
    uint8_t* row = out.data() + r * 160;
    const uint8_t* source = art.cells.data() + r * 2 * width;
    std::copy_n(source, keep * 2, row);
    for (std::size_t c = keep; c < 80; ++c) {
      row[2 * c] = ' ';
      row[2 * c + 1] = 0x07;
    }
  }
  return out;
}

std::vector<uint8_t> fitToColumns(Art&& art) {
  if (art.width != 80) return fitToColumns(std::as_const(art));
  art.cells.resize(art.rows() * 160);
  return std::move(art.cells);
}

bool anyBlinkBit(std::span<const uint8_t> cells) {
  for (std::size_t i = 1; i < cells.size(); i += 2)
    if (cells[i] & 0x80) return true;
  return false;
}

Art importBinary(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = splitSauce(file, options);
  Art art;
  art.format = Format::Binary;
  art.sauce = split.sauce;
  art.width = options.width > 0                           ? options.width
              : (split.sauce && split.sauce->width() > 0) ? split.sauce->width()
                                                          : 80;
  checkImportWidth(art.width);
  const std::size_t rowBytes = 2 * static_cast<std::size_t>(art.width);
  const auto content = split.content;
  if (content.size() % rowBytes != 0)
    throw ImportError(std::to_string(content.size()) +
                      " bytes of cells are not a whole number of " + std::to_string(art.width) +
                      "-column rows (" + std::to_string(rowBytes) +
                      " bytes each): " + std::to_string(content.size() / rowBytes) + " rows and " +
                      std::to_string(content.size() % rowBytes) + " bytes");
  std::size_t rows = content.size() / rowBytes;
  if (rows > static_cast<std::size_t>(kImportRowLimit)) {
    art.problems.push_back(rowLimitProblem(rows));
    rows = kImportRowLimit;
  }
  art.cells.assign(content.begin(), content.begin() + static_cast<std::ptrdiff_t>(rows * rowBytes));
  return finishImport(std::move(art), options.width > 0 ? "--width" : "the SAUCE record's width");
}

Art importText(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = splitSauce(file, options);
  auto content = split.content;
  // DOS's end-of-file byte ends the text: what follows it (padding, a lost record) is no text.
  content = content.first(static_cast<std::size_t>(
      std::find(content.begin(), content.end(), uint8_t{0x1A}) - content.begin()));
  const bool utf8 = options.encoding == Encoding::Utf8 ||
                    (options.encoding == Encoding::Automatic && isUtf8(content));
  Art art;
  art.format = Format::Text;
  art.sauce = split.sauce;
  // Lines of CP437 bytes first; the width is the longest line's.
  std::vector<std::string> lines(1);
  std::size_t line = 1, column = 1;
  bool unmappableSaid = false;
  std::size_t nearest = 0;
  char32_t nearestFirst = 0;
  std::string nearestPlace;
  for (std::size_t at = 0; at < content.size();) {
    char32_t c = content[at];
    bool decoded = true;
    if (utf8) {
      const auto next = decodeUtf8(content, at);
      decoded = next.has_value();
      if (next)
        c = *next;
      else
        ++at;  // only with --encoding utf-8: shown as '?' below
    } else {
      ++at;
    }
    if (c == '\r') continue;
    if (c == '\n') {
      if (lines.size() >= static_cast<std::size_t>(kImportRowLimit)) {
        art.problems.push_back(
            {ProblemKind::Rows, "line " + std::to_string(line + 1),
             "more than " + std::to_string(kImportRowLimit) + " lines, the rest is not read"});
        break;
      }
      lines.emplace_back();
      ++line;
      column = 1;
      continue;
    }
    if (c == '\t') {
      do lines.back() += ' ';
      while (lines.back().size() % 8 != 0);
      column = lines.back().size() + 1;
      continue;
    }
    int byte = !decoded ? -1 : utf8 ? unicodeToCp437(c) : static_cast<int>(c);
    if (byte < 0 && decoded)
      if (const auto near = nearestCp437(c)) {
        if (nearest++ == 0) {
          nearestFirst = c;
          nearestPlace = "line " + std::to_string(line) + ", column " + std::to_string(column);
        }
        byte = *near;
      }
    if (byte < 0) {
      if (!unmappableSaid && !decoded)
        art.problems.push_back(
            {ProblemKind::Unmappable,
             "line " + std::to_string(line) + ", column " + std::to_string(column),
             "a byte (" + std::to_string(c) + ") that is not UTF-8; shown as '?'"});
      else if (!unmappableSaid)
        art.problems.push_back(
            {ProblemKind::Unmappable,
             "line " + std::to_string(line) + ", column " + std::to_string(column),
             "a character (U+" +
                 [&] {
                   char hex[16];
                   std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
                   return std::string(hex);
                 }() +
                 ") that code page 437 has not; shown as '?'"});
      unmappableSaid = true;
      byte = '?';
    }
    if (lines.back().size() < static_cast<std::size_t>(kImportWidthLimit))
      lines.back() += static_cast<char>(byte);
    ++column;
  }
  if (nearest > 0) art.problems.push_back(nearestGlyphProblem(nearest, nearestFirst, nearestPlace));
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the last line's newline
  std::size_t width = 80, widest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > width) {
      width = lines[i].size();
      widest = i + 1;
    }
  art.width = static_cast<int>(width);
  art.cells.assign(lines.size() * width * 2, 0);
  for (std::size_t r = 0; r < lines.size(); ++r)
    for (std::size_t c = 0; c < width; ++c) {
      art.cells[(r * width + c) * 2] =
          c < lines[r].size() ? static_cast<uint8_t>(lines[r][c]) : ' ';
      art.cells[(r * width + c) * 2 + 1] = options.attribute;
    }
  return finishImport(std::move(art), "line " + std::to_string(widest));
}

}  // namespace author
