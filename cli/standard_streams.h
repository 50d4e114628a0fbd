// "-" as an input (standard input) and as an output (standard output).
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace cli {

// The path to read for the input word `word`: `word` itself, or for "-" a file in memory
// holding all of standard input (read now, at most `maxBytes` bytes), which messages then
// call "standard input". Throws author::FileError when standard input cannot be read or
// holds more.
std::filesystem::path inputPath(const std::string& word, std::uint64_t maxBytes);

// The bytes to standard output, or a FileError ("standard output: cannot write: REASON").
void writeToStandardOutput(std::span<const uint8_t> bytes);

}  // namespace cli
