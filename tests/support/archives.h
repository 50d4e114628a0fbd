// Archives the suites build as fixtures where libarchive cannot write them.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

// An LHA archive of stored (-lh0-) members with level 0 headers, as old DOS packers wrote
// them (libarchive reads LHA but does not write it). Names are taken as bytes.
std::vector<uint8_t> lhaArchive(
    const std::vector<std::pair<std::string, std::vector<uint8_t>>>& members);

// A ustar header block for a regular file `name` of `size` bytes (the size field may claim
// more than follows, as a hostile archive's does).
std::vector<uint8_t> tarHeader(const std::string& name, std::uint64_t size);

}  // namespace test_support
