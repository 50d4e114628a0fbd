/*
 * Runs the command in a given folder and builds page rows of one repeated cell for the authoring
 * tests.
 */
#include "helpers.h"

namespace author_test {

Run screenbook(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  test_support::CommandOptions options;
  options.folder = folder;
  return test_support::runScreenbook(arguments, options);
}

std::vector<uint8_t> rows(std::size_t count, uint8_t character, uint8_t attribute) {
  // Two bytes a cell, so 2 rows give 320 bytes.
  std::vector<uint8_t> out(count * 160);
  for (std::size_t i = 0; i < out.size(); i += 2) {
    out[i] = character;
    out[i + 1] = attribute;
  }
  return out;
}

}  // namespace author_test
