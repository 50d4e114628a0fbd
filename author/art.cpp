#include "author/art.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>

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

namespace {

constexpr Format kReadableFormats[] = {
    Format::Binary,  Format::Ansi,   Format::XBin,    Format::Text,    Format::Markup,
    Format::PCBoard, Format::Avatar, Format::Artworx, Format::IceDraw, Format::TundraDraw};

}  // namespace

bool hasSignature(std::span<const uint8_t> file, std::string_view signature) {
  return file.size() >= signature.size() &&
         std::equal(signature.begin(), signature.end(), file.begin(),
                    [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
}

bool startsAsAProgram(std::span<const uint8_t> file) {
  return hasSignature(file, "MZ") || hasSignature(file, "ZM");
}

std::optional<Format> formatFromFileName(std::string_view fileName) {
  const std::string name = lower(fileName);
  static constexpr std::pair<std::string_view, Format> kEndings[] = {
      {".bin", Format::Binary},  {".ans", Format::Ansi},      {".ice", Format::Ansi},
      {".xb", Format::XBin},     {".txt", Format::Text},      {".asc", Format::Text},
      {".nfo", Format::Text},    {".diz", Format::Text},      {".page", Format::Markup},
      {".pcb", Format::PCBoard}, {".avt", Format::Avatar},    {".adf", Format::Artworx},
      {".idf", Format::IceDraw}, {".tnd", Format::TundraDraw}};
  for (const auto& [ending, format] : kEndings)
    if (endsWith(name, ending)) return format;
  return std::nullopt;
}

std::optional<Format> formatFromSauce(const Sauce& sauce) {
  constexpr uint8_t kCharacter = 1, kBinaryText = 5, kXBin = 6;
  if (sauce.dataType == kBinaryText) return Format::Binary;
  if (sauce.dataType == kXBin) return Format::XBin;
  if (sauce.dataType != kCharacter) return std::nullopt;
  switch (sauce.fileType) {
    case 0:  // ASCII
      return Format::Text;
    case 1:  // ANSi
    case 2:  // ANSiMation
      return Format::Ansi;
    case 4:
      return Format::PCBoard;
    case 5:
      return Format::Avatar;
    case 8:
      return Format::TundraDraw;
    default:
      return std::nullopt;
  }
}

namespace {

bool isHexDigit(uint8_t b) { return std::isxdigit(b) != 0; }

// What the bytes themselves look like, when neither a signature, a name nor SAUCE tells.
std::optional<Format> formatFromContent(std::span<const uint8_t> content) {
  bool text = !content.empty();
  for (std::size_t i = 0; i < content.size(); ++i) {
    const uint8_t b = content[i];
    if (b == 0x1B && i + 1 < content.size() && content[i + 1] == '[') return Format::Ansi;
    if (b == '@' && i + 3 < content.size() && (content[i + 1] == 'X' || content[i + 1] == 'x') &&
        isHexDigit(content[i + 2]) && isHexDigit(content[i + 3]))
      return Format::PCBoard;
    if (b == 0x16 && i + 2 < content.size() && content[i + 1] == 0x01) return Format::Avatar;
    // Text has no control bytes but line ends, tabs, form feeds and the end-of-file mark.
    if (b < 0x20 && b != '\n' && b != '\r' && b != '\t' && b != '\f' && b != 0x1A) text = false;
  }
  if (text) return Format::Text;
  if (!content.empty() && content.size() % 160 == 0) return Format::Binary;
  return std::nullopt;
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
    case Format::PCBoard:
      return "pcb";
    case Format::Avatar:
      return "avt";
    case Format::Artworx:
      return "adf";
    case Format::IceDraw:
      return "idf";
    case Format::TundraDraw:
      return "tnd";
  }
  return "auto";
}

std::optional<Format> formatFromName(std::string_view name) {
  if (lower(name) == formatName(Format::Automatic)) return Format::Automatic;
  for (Format f : kReadableFormats)
    if (lower(name) == formatName(f)) return f;
  return std::nullopt;
}

std::string knownFormatNames() {
  std::string names;
  const std::size_t count = std::size(kReadableFormats);
  for (std::size_t i = 0; i < count; ++i)
    names += (i == 0           ? ""
              : i + 1 == count ? " or "
                               : ", ") +
             std::string(formatName(kReadableFormats[i]));
  return names;
}

std::optional<Encoding> encodingFromName(std::string_view name) {
  const std::string given = lower(name);
  if (given == "cp437") return Encoding::Cp437;
  if (given == "utf-8" || given == "utf8") return Encoding::Utf8;
  return std::nullopt;
}

Format detectFormat(std::string_view fileName, std::span<const uint8_t> file) {
  if (hasSignature(file, "XBIN\x1A")) return Format::XBin;
  if (hasSignature(file,
                   "\x04"
                   "1.4") ||
      hasSignature(file,
                   "\x04"
                   "1.3"))
    return Format::IceDraw;
  if (hasSignature(file, "\x18TUNDRA24")) return Format::TundraDraw;
  if (const auto format = formatFromFileName(fileName)) return *format;
  const SauceSplit split = splitSauce(file);
  if (split.sauce)
    if (const auto format = formatFromSauce(*split.sauce)) return *format;
  return formatFromContent(split.content).value_or(Format::Automatic);
}

Art importSource(Format format, std::span<const uint8_t> file, const ImportOptions& options) {
  switch (format) {
    case Format::Binary:
      return importBinary(file, options);
    case Format::Ansi:
      return importAnsi(file, options);
    case Format::XBin:
      return importXBin(file, options);
    case Format::Text:
      return importText(file, options);
    case Format::Markup:
      return importMarkup(file, options);
    case Format::PCBoard:
      return importPCBoard(file, options);
    case Format::Avatar:
      return importAvatar(file, options);
    case Format::Artworx:
      return importArtworx(file, options);
    case Format::IceDraw:
      return importIceDraw(file, options);
    case Format::TundraDraw:
      return importTundraDraw(file, options);
    case Format::Automatic:
      break;
  }
  throw ImportError("not a format screenbook reads (" + knownFormatNames() +
                    "), by its name or its content; --format NAME reads it as one of them");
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
  const SauceSplit split = splitSauce(file, options);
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
    art.problems.push_back({ProblemKind::Rows, "row " + std::to_string(kImportRowLimit + 1),
                            std::to_string(rows) + " rows, only the first " +
                                std::to_string(kImportRowLimit) + " are read"});
    rows = kImportRowLimit;
  }
  art.cells.assign(content.begin(), content.begin() + rows * rowBytes);
  art.iceColours = split.sauce && split.sauce->iceColours();
  if (art.width > 80)
    art.problems.push_back({ProblemKind::Wide,
                            options.width > 0 ? "--width" : "the SAUCE record's width",
                            std::to_string(art.width) + " columns, wider than 80"});
  return art;
}

Art importText(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = splitSauce(file, options);
  auto content = split.content;
  const bool utf8 = options.encoding == Encoding::Utf8 ||
                    (options.encoding == Encoding::Automatic && isUtf8(content));
  Art art;
  art.format = Format::Text;
  art.sauce = split.sauce;
  // Lines of CP437 bytes first; the width is the longest line's.
  std::vector<std::string> lines(1);
  std::size_t line = 1, column = 1;
  bool unmappableSaid = false;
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
  if (!lines.empty() && lines.back().empty()) lines.pop_back();  // the last line's newline
  std::size_t width = 80, widest = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].size() > width) {
      width = lines[i].size();
      widest = i + 1;
    }
  if (width > 80)
    art.problems.push_back({ProblemKind::Wide, "line " + std::to_string(widest),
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
