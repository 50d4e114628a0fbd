/*
 * Finds the SAUCE record in a file's last 128 bytes, separates it and its comment block from the
 * artwork, and turns the record's numeric codes into readable text. The splitSauce overloads rest
 * on splitSauceTail, which works in file offsets so that a caller may hand it the end of a file
 * alone. A Sauce keeps the raw numbers, and its members interpret them on request, mostly by
 * dataType first and fileType second. cutSauceRecord is a separate search for the traces of a
 * truncated record, which the split does not recognise.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "author/art.h"
#include "author/cp437.h"

namespace author {

namespace {

constexpr std::size_t kRecordBytes = 128;
constexpr std::size_t kCommentLineBytes = 64;
constexpr uint8_t kEndOfFile = 0x1A;

// A CP437 field as UTF-8 without its space or NUL padding.
std::string field(std::span<const uint8_t> bytes) {
  // Padding is cut from the end alone: a NUL between characters becomes a space below, and a field
  // of nothing but padding gives an empty string.
  std::size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == 0)) --end;
  std::string out;
  for (std::size_t i = 0; i < end; ++i)
    appendUtf8(out, bytes[i] == 0 ? U' ' : cp437ToUnicode(bytes[i]));
  return out;
}

// Low byte first: 50h 00h reads as 80. The caller must make sure that at + 1 lies inside the span.
uint16_t word(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

namespace {

// These values are also the positions of the names in dataTypeName, so the two must keep the same
// order.
constexpr uint8_t kNone = 0, kCharacter = 1, kBitmap = 2, kVector = 3, kAudio = 4, kBinaryText = 5,
                  kXBin = 6, kArchive = 7, kExecutable = 8;

std::string unknown(int value) { return "unknown (" + std::to_string(value) + ")"; }

// The name at `index`, or unknown.
template <std::size_t N>
std::string named(const std::string_view (&names)[N], int index) {
  // Type bytes come from the file unchecked, so a number past the table is shown as itself, such
  // as "unknown (9)" for a table of nine names.
  return index >= 0 && static_cast<std::size_t>(index) < N ? std::string(names[index])
                                                           : unknown(index);
}

}  // namespace

std::string Sauce::dataTypeName() const {
  static constexpr std::string_view kNames[] = {"None",   "Character", "Bitmap",
                                                "Vector", "Audio",     "BinaryText",
                                                "XBin",   "Archive",   "Executable"};
  return named(kNames, dataType);
}

// The meaning of fileType depends on dataType. BinaryText has no subtypes: the byte holds half the
// width, so 80 gives "160 columns". For None, XBin and Executable, zero gives an empty string and
// another value is reported as unknown.
std::string Sauce::fileTypeName() const {
  static constexpr std::string_view kCharacterTypes[] = {"ASCII",      "ANSi",    "ANSiMation",
                                                         "RIP script", "PCBoard", "Avatar",
                                                         "HTML",       "Source",  "TundraDraw"};
  static constexpr std::string_view kBitmapTypes[] = {"GIF", "PCX",      "LBM/IFF", "TGA", "FLI",
                                                      "FLC", "BMP",      "GL",      "DL",  "WPG",
                                                      "PNG", "JPG/JPEG", "MPG",     "AVI"};
  static constexpr std::string_view kVectorTypes[] = {"DXF", "DWG", "WPG", "3DS"};
  static constexpr std::string_view kAudioTypes[] = {
      "MOD",   "669",    "STM",    "S3M",     "MTM",  "FAR", "ULT", "AMF",  "DMF",
      "OKT",   "ROL",    "CMF",    "MID",     "SADT", "VOC", "WAV", "SMP8", "SMP8S",
      "SMP16", "SMP16S", "PATCH8", "PATCH16", "XM",   "HSC", "IT"};
  static constexpr std::string_view kArchiveTypes[] = {"ZIP", "ARJ", "LZH", "ARC", "TAR",
                                                       "ZOO", "RAR", "UC2", "PAK", "SQZ"};
  switch (dataType) {
    case kCharacter:
      return named(kCharacterTypes, fileType);
    case kBitmap:
      return named(kBitmapTypes, fileType);
    case kVector:
      return named(kVectorTypes, fileType);
    case kAudio:
      return named(kAudioTypes, fileType);
    case kBinaryText:
      return std::to_string(fileType * 2) + " columns";
    case kArchive:
      return named(kArchiveTypes, fileType);
    case kNone:
    case kXBin:
    case kExecutable:
      return fileType == 0 ? "" : unknown(fileType);
    default:
      return unknown(fileType);
  }
}

std::string Sauce::dateText() const {
  // Eight digits are split 4-2-2 with no check that the month or day exists; text of another
  // length or with other characters is returned unchanged.
  if (date.size() == 8 &&
      std::all_of(date.begin(), date.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return date.substr(0, 4) + "-" + date.substr(4, 2) + "-" + date.substr(6, 2);
  return date;
}

bool Sauce::hasTextFlags() const { return dataType == kCharacter || dataType == kBinaryText; }

std::string Sauce::letterSpacing() const {
  // Bits 1-2 of the flags: 04h shifted right once gives 2, "9 pixels". Bit 0 is not part of this
  // choice.
  switch ((flags >> 1) & 3) {
    case 0:
      return "not given";
    case 1:
      return "8 pixels";
    case 2:
      return "9 pixels";
    default:
      return "invalid (11)";
  }
}

std::string Sauce::aspectRatio() const {
  // Bits 3-4 of the flags: 08h shifted right three times gives 1, the stretched form.
  switch ((flags >> 3) & 3) {
    case 0:
      return "not given";
    case 1:
      return "stretched (for a legacy screen's tall pixels)";
    case 2:
      return "square pixels";
    default:
      return "invalid (11)";
  }
}

// Pairs the tInfo numbers with labels for the types that define them; a type without a branch
// gives an empty list. Zero values are kept, so a caller sees them as recorded.
std::vector<std::pair<std::string, int>> Sauce::typeInfo() const {
  std::vector<std::pair<std::string, int>> out;
  if (dataType == kCharacter && fileType <= 2) {  // ASCII, ANSi, ANSiMation
    out = {{"width", tInfo1}, {"lines", tInfo2}};
  } else if (dataType == kCharacter && fileType == 3) {  // RIP script
    out = {{"pixel width", tInfo1}, {"pixel height", tInfo2}, {"colours", tInfo3}};
  } else if (dataType == kCharacter && (fileType == 4 || fileType == 5 || fileType == 8)) {
    out = {{"width", tInfo1}, {"lines", tInfo2}};
  } else if (dataType == kBitmap) {
    out = {{"pixel width", tInfo1}, {"pixel height", tInfo2}, {"pixel depth", tInfo3}};
  } else if (dataType == kAudio && fileType >= 16 && fileType <= 19) {
    out = {{"sample rate", tInfo1}};
  } else if (dataType == kXBin) {
    out = {{"width", tInfo1}, {"lines", tInfo2}};
  }
  return out;
}

// Zero stands for a width the record does not give. BinaryText takes it from fileType, as
// fileTypeName does, and not from tInfo1.
int Sauce::width() const {
  if (dataType == 5) return fileType * 2;
  if (dataType == 1 || dataType == 6) return tInfo1;
  return 0;
}

// BinaryText gives 0 here although width() knows its columns.
int Sauce::lines() const {
  if (dataType == 1 || dataType == 6) return tInfo2;
  return 0;
}

// `offset` is the file position of tail[0], and contentBytes counts from the start of the file.
// For a 1000-byte file with two comment lines, the record starts at 872 and the 133-byte comment
// block at 739; a 1Ah at 738 then leaves 738 bytes of content, unless the recorded size is 739.
// Without a record the whole file is content.
SauceTailSplit splitSauceTail(std::span<const uint8_t> tail, std::size_t offset) {
  const std::size_t fileBytes = offset + tail.size();
  SauceTailSplit split{fileBytes, std::nullopt};
  if (tail.size() < kRecordBytes) return split;
  const auto record = tail.last(kRecordBytes);
  if (!std::equal(record.begin(), record.begin() + 5, "SAUCE")) return split;
  Sauce s;
  s.version = field(record.subspan(5, 2));
  s.title = field(record.subspan(7, 35));
  s.author = field(record.subspan(42, 20));
  s.group = field(record.subspan(62, 20));
  s.date = field(record.subspan(82, 8));
  s.fileSize = uint32_t{record[90]} | (uint32_t{record[91]} << 8) | (uint32_t{record[92]} << 16) |
               (uint32_t{record[93]} << 24);
  s.dataType = record[94];
  s.fileType = record[95];
  s.tInfo1 = word(record, 96);
  s.tInfo2 = word(record, 98);
  s.tInfo3 = word(record, 100);
  s.tInfo4 = word(record, 102);
  const std::size_t commentLines = record[104];
  // The declared count is kept apart from `comments`, which stays empty when the block is not
  // found.
  s.commentLinesDeclared = commentLines;
  s.flags = record[105];
  s.fontName = field(record.subspan(106, 22));

  // Offsets in the file; the tail holds what they name (kSauceTailBytes, or the whole file),
  // and nothing before it is read.
  std::size_t contentEnd = fileBytes - kRecordBytes;
  const std::size_t commentBytes = 5 + commentLines * kCommentLineBytes;
  // The first size test keeps the unsigned subtraction after it from wrapping. A block that would
  // start before the tail is not read, and its bytes then stay part of the content.
  if (commentLines > 0 && contentEnd >= commentBytes && contentEnd - commentBytes >= offset) {
    const auto block = tail.subspan(contentEnd - commentBytes - offset, commentBytes);
    if (std::equal(block.begin(), block.begin() + 5, "COMNT")) {
      for (std::size_t i = 0; i < commentLines; ++i)
        s.comments.push_back(field(block.subspan(5 + i * kCommentLineBytes, kCommentLineBytes)));
      contentEnd -= commentBytes;
    }
  }
  // The EOF byte before the record belongs to the record, unless the recorded size says the
  // content really ends with it.
  if (contentEnd > offset && tail[contentEnd - 1 - offset] == kEndOfFile &&
      s.fileSize != contentEnd)
    --contentEnd;
  split.contentBytes = contentEnd;
  split.sauce = std::move(s);
  return split;
}

// With offset 0 the content length is also an index into `file`; the content returned is a view of
// the caller's bytes, which must outlive it.
SauceSplit splitSauce(std::span<const uint8_t> file) {
  SauceTailSplit split = splitSauceTail(file, 0);
  return {file.first(split.contentBytes), std::move(split.sauce)};
}

std::string cutSauceRecord(std::span<const uint8_t> tail, std::size_t offset) {
  // The offset moves along with the shortened tail, so the positions in the messages remain file
  // offsets.
  if (tail.size() > kSauceTailBytes) {
    offset += tail.size() - kSauceTailBytes;
    tail = tail.last(kSauceTailBytes);
  }
  const std::string_view text(reinterpret_cast<const char*>(tail.data()), tail.size());
  const auto record = text.rfind("SAUCE00");
  // A record with 128 bytes or more from its start to the end is not cut. One starting 100 bytes
  // before the end is reported as "100 of its 128 bytes".
  if (record != std::string_view::npos && text.size() - record < kRecordBytes)
    return "the SAUCE record at offset " + std::to_string(offset + record) +
           " is cut short: " + std::to_string(text.size() - record) + " of its " +
           std::to_string(kRecordBytes) + " bytes";
  const auto comments = text.rfind("COMNT");
  // A comment block belongs before its record, so a last COMNT with no record after it means the
  // file ended too early. An empty result means neither trace was found.
  if (comments != std::string_view::npos && (record == std::string_view::npos || record < comments))
    return "the SAUCE comment block at offset " + std::to_string(offset + comments) +
           " has no record after it: the SAUCE record is cut short";
  return {};
}

// With readSauce off, a record at the end stays in the content and is treated as artwork.
SauceSplit splitSauce(std::span<const uint8_t> file, const ImportOptions& options) {
  return options.readSauce ? splitSauce(file) : SauceSplit{file, std::nullopt};
}

}  // namespace author
