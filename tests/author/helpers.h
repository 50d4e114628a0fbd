// Shared by the authoring tests: running the screenbook command, scratch folders, pages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace author_test {

struct Run {
  int status = -1;  // exit status
  std::string out, err;
};

// Runs `screenbook ARGUMENTS` (each argument quoted for the shell) in `folder`.
Run screenbook(const std::vector<std::string>& arguments,
               const std::filesystem::path& folder = std::filesystem::current_path());

// A fresh empty folder under the system's temporary folder, removed by the destructor.
class Scratch {
 public:
  Scratch();
  ~Scratch();
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes a file in the folder and returns its path.
  std::filesystem::path write(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::filesystem::path write(const std::string& name, const std::string& text) const;

 private:
  std::filesystem::path path_;
};

// `rows` rows of 80 cells, each cell the character `character` in `attribute`.
std::vector<uint8_t> rows(std::size_t rows, uint8_t character = 'A', uint8_t attribute = 0x07);

std::vector<uint8_t> readAll(const std::filesystem::path& path);

inline std::vector<uint8_t> bytes(const std::string& text) { return {text.begin(), text.end()}; }

inline bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

}  // namespace author_test
