#include "author/art.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "author/cp437.h"

namespace author {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool endsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string_view formatName(Format format) {
  switch (format) {
    case Format::Automatic:
      return "auto";
    case Format::Binary:
      return "bin";
    case Format::Ansi:
      return "ans";
    case Format::XBin:
      return "xb";
    case Format::Text:
      return "txt";
    case Format::Markup:
      return "page";
  }
  return "auto";
}

std::optional<Format> formatFromName(std::string_view name) {
  for (Format f : {Format::Automatic, Format::Binary, Format::Ansi, Format::XBin, Format::Text,
                   Format::Markup})
    if (lower(name) == formatName(f)) return f;
  return std::nullopt;
}

Format detectFormat(std::string_view fileName, std::span<const uint8_t> file) {
  static constexpr uint8_t kXBinId[5] = {'X', 'B', 'I', 'N', 0x1A};
  if (file.size() >= 5 && std::equal(kXBinId, kXBinId + 5, file.begin())) return Format::XBin;
  const std::string name = lower(fileName);
  if (endsWith(name, ".ans")) return Format::Ansi;
  if (endsWith(name, ".xb")) return Format::XBin;
  if (endsWith(name, ".txt") || endsWith(name, ".asc") || endsWith(name, ".nfo") ||
      endsWith(name, ".diz"))
    return Format::Text;
  if (endsWith(name, ".page")) return Format::Markup;
  return Format::Binary;
}

Art importSource(Format format, std::span<const uint8_t> file, const ImportOptions& options) {
  switch (format) {
    case Format::Ansi:
      return importAnsi(file, options);
    case Format::XBin:
      return importXBin(file, options);
    case Format::Text:
      return importText(file, options);
    case Format::Markup:
      return importMarkup(file, options);
    case Format::Binary:
    case Format::Automatic:
      break;
  }
  return importBinary(file, options);
}

std::vector<uint8_t> fitToColumns(const Art& art) {
  const std::size_t rows = art.rows();
  std::vector<uint8_t> out(rows * 160);
  const std::size_t keep = std::min<std::size_t>(art.width, 80);
  for (std::size_t r = 0; r < rows; ++r) {
    uint8_t* row = out.data() + r * 160;
    const uint8_t* source = art.cells.data() + r * 2 * art.width;
    std::copy_n(source, keep * 2, row);
    for (std::size_t c = keep; c < 80; ++c) {
      row[2 * c] = ' ';
      row[2 * c + 1] = 0x07;
    }
  }
  return out;
}

bool anyBlinkBit(std::span<const uint8_t> cells) {
  for (std::size_t i = 1; i < cells.size(); i += 2)
    if (cells[i] & 0x80) return true;
  return false;
}

Art importBinary(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = options.readSauce ? splitSauce(file) : SauceSplit{file, std::nullopt};
  Art art;
  art.format = Format::Binary;
  art.sauce = split.sauce;
  art.width = options.width > 0                           ? options.width
              : (split.sauce && split.sauce->width() > 0) ? split.sauce->width()
                                                          : 80;
  if (art.width > kImportWidthLimit)
    throw ImportError("a width of " + std::to_string(art.width) + " columns is more than " +
                      std::to_string(kImportWidthLimit) + " can be read");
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
    art.problems.push_back({"rows", "row " + std::to_string(kImportRowLimit + 1),
                            std::to_string(rows) + " rows, only the first " +
                                std::to_string(kImportRowLimit) + " are read"});
    rows = kImportRowLimit;
  }
  art.cells.assign(content.begin(), content.begin() + rows * rowBytes);
  art.iceColours = split.sauce && split.sauce->iceColours();
  if (art.width > 80)
    art.problems.push_back({"wide", options.width > 0 ? "--width" : "the SAUCE record's width",
                            std::to_string(art.width) + " columns, wider than 80"});
  return art;
}

Art importText(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = options.readSauce ? splitSauce(file) : SauceSplit{file, std::nullopt};
  auto content = split.content;
  const bool utf8 = isUtf8(content);
  Art art;
  art.format = Format::Text;
  art.sauce = split.sauce;
  // Lines of CP437 bytes first; the width is the longest line's.
  std::vector<std::string> lines(1);
  std::size_t line = 1, column = 1;
  bool unmappableSaid = false;
  for (std::size_t at = 0; at < content.size();) {
    char32_t c = content[at];
    if (utf8) {
      c = *decodeUtf8(content, at);
    } else {
      ++at;
    }
    if (c == '\r') continue;
    if (c == '\n') {
      if (lines.size() >= static_cast<std::size_t>(kImportRowLimit)) {
        art.problems.push_back(
            {"rows", "line " + std::to_string(line + 1),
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
    int byte = utf8 ? unicodeToCp437(c) : static_cast<int>(c);
    if (byte < 0) {
      if (!unmappableSaid)
        art.problems.push_back(
            {"unmappable", "line " + std::to_string(line) + ", column " + std::to_string(column),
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
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the last line's newline
  std::size_t width = 80, widest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > width) {
      width = lines[i].size();
      widest = i + 1;
    }
  if (width > 80)
    art.problems.push_back({"wide", "line " + std::to_string(widest),
                            std::to_string(width) + " columns, wider than 80"});
  art.width = static_cast<int>(width);
  art.cells.assign(lines.size() * width * 2, 0);
  for (std::size_t r = 0; r < lines.size(); ++r)
    for (std::size_t c = 0; c < width; ++c) {
      art.cells[(r * width + c) * 2] = c < lines[r].size() ? lines[r][c] : ' ';
      art.cells[(r * width + c) * 2 + 1] = options.attribute;
    }
  return art;
}

}  // namespace author
