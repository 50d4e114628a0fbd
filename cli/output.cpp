#include "cli/output.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "author/file_io.h"
#include "textmode/cp437.h"

namespace cli {

std::string printable(std::string_view bytes) {
  const std::span<const uint8_t> data(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string out;
  out.reserve(bytes.size());
  const auto escape = [&out](uint8_t byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 15];
  };
  std::size_t at = 0;
  while (at < data.size()) {
    const std::size_t start = at;
    const auto code = textmode::decodeUtf8(data, at);
    if (!code) {
      escape(data[at++]);
    } else if (*code < 0x20 || *code == 0x7F || (*code >= 0x80 && *code < 0xA0)) {
      for (std::size_t i = start; i < at; ++i) escape(data[i]);
    } else {
      out.append(bytes.substr(start, at - start));
    }
  }
  return out;
}

int writeStandardOutput(std::span<const uint8_t> bytes) {
  return author::writeToDescriptor(STDOUT_FILENO, bytes);
}

int writeStandardOutput(std::string_view text) {
  return writeStandardOutput(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool printOrReport(std::string_view command, std::string_view text) {
  const int error = writeStandardOutput(text);
  if (error == 0) return true;
  std::fprintf(stderr, "screenbook %.*s: standard output: cannot write: %s\n",
               static_cast<int>(command.size()), command.data(), std::strerror(error));
  return false;
}

}  // namespace cli
