// A SAUCE record (and comment block) for test sources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace author_test {

// Builds the bytes that end a SAUCE-tagged file from a set of field values, whose defaults leave
// the texts blank and give 80 columns. sauce makes that tail alone, so a test can alter it before
// joining it to a file. withSauce appends it to content and gives the content's own length as the
// file size.
struct SauceFields {
  std::string title, author, group, date = "20261231";
  uint8_t dataType = 1, fileType = 1;
  uint16_t tInfo1 = 80, tInfo2 = 0;
  uint8_t flags = 0;
  std::vector<std::string> comments;
};

// EOF byte, comment block when there are comments, and the 128-byte record.
inline std::vector<uint8_t> sauce(const SauceFields& f, uint32_t fileSize) {
  std::vector<uint8_t> out = {0x1A};
  // Cuts long text and pads short text with spaces, so the fields after it keep their fixed
  // offsets.
  auto field = [&](const std::string& text, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
      out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : uint8_t{' '});
  };
  if (!f.comments.empty()) {
    field("COMNT", 5);
    for (const auto& line : f.comments) field(line, 64);
  }
  field("SAUCE00", 7);
  field(f.title, 35);
  field(f.author, 20);
  field(f.group, 20);
  field(f.date, 8);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(fileSize >> (8 * i)));
  out.push_back(f.dataType);
  out.push_back(f.fileType);
  for (uint16_t v : {f.tInfo1, f.tInfo2, uint16_t{0}, uint16_t{0}}) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
  }
  // One byte holds the count, so give at most 255 comments.
  out.push_back(static_cast<uint8_t>(f.comments.size()));
  out.push_back(f.flags);
  for (int i = 0; i < 22; ++i) out.push_back(0);
  return out;
}

inline std::vector<uint8_t> withSauce(std::vector<uint8_t> content, const SauceFields& f) {
  const auto record = sauce(f, static_cast<uint32_t>(content.size()));
  content.insert(content.end(), record.begin(), record.end());
  return content;
}

}  // namespace author_test
