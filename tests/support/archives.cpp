/*
 * Builds archive bytes in memory with their checksums filled in. One builder joins a header and
 * the stored content for each member; the other gives a lone 512-byte block. Both compute the
 * header's sum last, since it covers the other fields.
 */
#include "tests/support/archives.h"

#include <algorithm>
#include <cstdio>

namespace test_support {

std::vector<uint8_t> lhaArchive(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members) {
  auto crc16 = [](const std::vector<uint8_t>& data) {
    uint16_t crc = 0;
    for (uint8_t b : data) {
      crc ^= b;
      for (int i = 0; i < 8; ++i)
        crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
    }
    return crc;
  };
  std::vector<uint8_t> out;
  for (const auto& [name, content] : members) {
    // Collects what follows the size and sum bytes, as those two count only this part. The fixed
    // fields take 22 bytes, so a five-byte name gives 27; the size is one byte, which limits a
    // name to 233.
    std::vector<uint8_t> header = {'-', 'l', 'h', '0', '-'};
    auto le32 = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) header.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    le32(static_cast<uint32_t>(content.size()));
    le32(static_cast<uint32_t>(content.size()));
    le32(0x5A9F0000);        // a DOS date and time in 2025
    header.push_back(0x20);  // archive attribute
    header.push_back(0);     // header level 0
    header.push_back(static_cast<uint8_t>(name.size()));
    header.insert(header.end(), name.begin(), name.end());
    const uint16_t crc = crc16(content);
    header.push_back(static_cast<uint8_t>(crc & 0xFF));
    header.push_back(static_cast<uint8_t>(crc >> 8));
    uint8_t sum = 0;
    for (uint8_t b : header) sum = static_cast<uint8_t>(sum + b);
    out.push_back(static_cast<uint8_t>(header.size()));
    out.push_back(sum);
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), content.begin(), content.end());
  }
  // A header size of zero ends the archive, even one with no members.
  out.push_back(0);
  return out;
}

std::vector<uint8_t> tarHeader(const std::string& name, std::uint64_t size) {
  std::vector<uint8_t> block(512, 0);
  std::copy(name.begin(), name.end(), block.begin());
  // Writes width - 1 octal digits and leaves the field's last byte alone: 0644 in width 8 becomes
  // 0000644 and a NUL.
  const auto field = [&](std::size_t at, std::size_t width, std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1),
                  static_cast<unsigned long long>(value));
    std::copy(text, text + width - 1, block.begin() + static_cast<std::ptrdiff_t>(at));
  };
  field(100, 8, 0644);
  field(108, 8, 0);
  field(116, 8, 0);
  field(124, 12, size);
  field(136, 12, 0);
  block[156] = '0';
  const std::string magic = "ustar";
  std::copy(magic.begin(), magic.end(), block.begin() + 257);
  block[263] = '0', block[264] = '0';
  // The sum counts its own field as eight spaces; six digits then replace the first six.
  std::fill(block.begin() + 148, block.begin() + 156, ' ');
  unsigned sum = 0;
  for (const uint8_t b : block) sum += b;
  field(148, 7, sum);
  return block;
}

}  // namespace test_support
