// Whole-file reads and writes for the screenbook command.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

namespace author {

class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The file's bytes; throws FileError ("PATH: reason") when it cannot be read.
std::vector<uint8_t> readFile(const std::filesystem::path& path);

// Writes the bytes to a temporary file beside `path` and renames it over `path`, so that
// `path` is either untouched or complete. Throws FileError.
void writeFileAtomically(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace author
