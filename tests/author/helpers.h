// Shared by the authoring tests: running the screenbook command, scratch folders, pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/command.h"
#include "tests/support/files.h"

namespace author_test {

using Run = test_support::CommandRun;

// Runs `screenbook ARGUMENTS` in `folder`.
Run screenbook(const std::vector<std::string>& arguments,
               const std::filesystem::path& folder = std::filesystem::current_path());

using Scratch = test_support::ScratchDir;

// `rows` rows of 80 cells, each cell the character `character` in `attribute`.
std::vector<uint8_t> rows(std::size_t rows, uint8_t character = 'A', uint8_t attribute = 0x07);

inline std::vector<uint8_t> readAll(const std::filesystem::path& path) {
  return test_support::readBytes(path);
}

inline std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace author_test
