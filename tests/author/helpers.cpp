#include "helpers.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace author_test {

namespace {

std::string shellQuote(const std::string& word) {
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

Run screenbook(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  static std::atomic<int> counter{0};
  const auto tag = std::to_string(::getpid()) + "-" + std::to_string(counter++);
  const auto out = std::filesystem::temp_directory_path() / ("sb-author-out-" + tag);
  const auto err = std::filesystem::temp_directory_path() / ("sb-author-err-" + tag);
  std::string command = "cd " + shellQuote(folder.string()) + " && " + SCREENBOOK_BINARY;
  for (const auto& a : arguments) {
    command += ' ';
    command += shellQuote(a);
  }
  command += " >" + shellQuote(out.string()) + " 2>" + shellQuote(err.string());
  const int raw = std::system(command.c_str());
  Run run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = slurp(out);
  run.err = slurp(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return run;
}

Scratch::Scratch() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("sb-author-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

Scratch::~Scratch() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path Scratch::write(const std::string& name,
                                     const std::vector<uint8_t>& content) const {
  const auto path = path_ / name;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
  return path;
}

std::filesystem::path Scratch::write(const std::string& name, const std::string& text) const {
  return write(name, bytes(text));
}

std::vector<uint8_t> rows(std::size_t count, uint8_t character, uint8_t attribute) {
  std::vector<uint8_t> out(count * 160);
  for (std::size_t i = 0; i < out.size(); i += 2) {
    out[i] = character;
    out[i + 1] = attribute;
  }
  return out;
}

std::vector<uint8_t> readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace author_test
