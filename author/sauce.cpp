#include <algorithm>

#include "author/art.h"
#include "author/cp437.h"

namespace author {

namespace {

constexpr std::size_t kRecordBytes = 128;
constexpr std::size_t kCommentLineBytes = 64;
constexpr uint8_t kEndOfFile = 0x1A;

// A CP437 field as UTF-8 without its space or NUL padding.
std::string field(std::span<const uint8_t> bytes) {
  std::size_t end = bytes.size();
  while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == 0)) --end;
  std::string out;
  for (std::size_t i = 0; i < end; ++i)
    appendUtf8(out, bytes[i] == 0 ? U' ' : cp437ToUnicode(bytes[i]));
  return out;
}

uint16_t word(std::span<const uint8_t> b, std::size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

}  // namespace

int Sauce::width() const {
  if (dataType == 5) return fileType * 2;
  if (dataType == 1 || dataType == 6) return tInfo1;
  return 0;
}

int Sauce::lines() const {
  if (dataType == 1 || dataType == 6) return tInfo2;
  return 0;
}

SauceSplit splitSauce(std::span<const uint8_t> file) {
  SauceSplit split{file, std::nullopt};
  if (file.size() < kRecordBytes) return split;
  const auto record = file.last(kRecordBytes);
  if (!std::equal(record.begin(), record.begin() + 5, "SAUCE")) return split;
  Sauce s;
  s.title = field(record.subspan(7, 35));
  s.author = field(record.subspan(42, 20));
  s.group = field(record.subspan(62, 20));
  s.date = field(record.subspan(82, 8));
  s.fileSize = record[90] | (record[91] << 8) | (record[92] << 16) |
               (static_cast<uint32_t>(record[93]) << 24);
  s.dataType = record[94];
  s.fileType = record[95];
  s.tInfo1 = word(record, 96);
  s.tInfo2 = word(record, 98);
  s.tInfo3 = word(record, 100);
  s.tInfo4 = word(record, 102);
  const std::size_t commentLines = record[104];
  s.flags = record[105];
  s.fontName = field(record.subspan(106, 22));

  std::size_t contentEnd = file.size() - kRecordBytes;
  const std::size_t commentBytes = 5 + commentLines * kCommentLineBytes;
  if (commentLines > 0 && contentEnd >= commentBytes) {
    const auto block = file.subspan(contentEnd - commentBytes, commentBytes);
    if (std::equal(block.begin(), block.begin() + 5, "COMNT")) {
      for (std::size_t i = 0; i < commentLines; ++i)
        s.comments.push_back(field(block.subspan(5 + i * kCommentLineBytes, kCommentLineBytes)));
      contentEnd -= commentBytes;
    }
  }
  // The EOF byte before the record belongs to the record, unless the recorded size says the
  // content really ends with it.
  if (contentEnd > 0 && file[contentEnd - 1] == kEndOfFile && s.fileSize != contentEnd)
    --contentEnd;
  split.content = file.first(contentEnd);
  split.sauce = std::move(s);
  return split;
}

SauceSplit splitSauce(std::span<const uint8_t> file, const ImportOptions& options) {
  return options.readSauce ? splitSauce(file) : SauceSplit{file, std::nullopt};
}

}  // namespace author
