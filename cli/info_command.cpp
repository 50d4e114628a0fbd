// screenbook info: the page table, the pages and every departure from a well-formed book.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/file_io.h"
#include "author/pack.h"
#include "author/viewer_image.h"
#include "cli/commands.h"
#include "cli/info_report.h"
#include "cli/output.h"

namespace cli {

namespace {

constexpr const char* kInfoUsage = "usage: screenbook info [--json] BOOK|BOOK.txt\n";

}  // namespace

int infoCommand(Arguments arguments) {
  bool json = false;
  std::string path;
  for (std::string_view word : arguments) {
    if (word == "--json") {
      json = true;
    } else if (word.size() > 1 && word[0] == '-') {
      std::fprintf(stderr, "screenbook info: unknown option '%s'\n%s", std::string(word).c_str(),
                   kInfoUsage);
      return 2;
    } else if (!path.empty()) {
      std::fprintf(stderr, "screenbook info: one book at a time\n%s", kInfoUsage);
      return 2;
    } else {
      path = word;
    }
  }
  if (path.empty()) {
    std::fprintf(stderr, "screenbook info: no book named\n%s", kInfoUsage);
    return 2;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = author::readInputFile(path, author::kMaxArtFileBytes);
  } catch (const author::FileError& error) {
    std::fprintf(stderr, "screenbook info: %s\n", printable(error.what()).c_str());
    return 2;
  }

  std::vector<SourceReport> sources;
  std::vector<uint8_t> built;
  std::span<const uint8_t> container = bytes;
  if (author::isBookFile(bytes)) {
    // A book file: read its sources as pack would, then judge the book they make.
    try {
      const auto book = author::parseBookFile(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
      const auto packed = author::packBook(book, std::filesystem::path(path).parent_path(), {});
      if (!packed.ok()) {
        for (const auto& e : packed.errors)
          std::fprintf(stderr, "screenbook info: %s\n", printable(e).c_str());
        return 1;
      }
      for (std::size_t i = 0; i < packed.pages.size(); ++i) {
        const auto& page = packed.pages[i];
        sources.push_back(
            {book.pages[i].path, page.format, page.sourceWidth, page.sourceRows, page.sauce});
      }
      built = packed.bytes;
      container = built;
    } catch (const std::exception& error) {
      std::fprintf(stderr, "screenbook info: %s\n", printable(error.what()).c_str());
      return 1;
    }
  }
  const author::Container c = author::readContainer(container);
  const InfoReport report = makeInfoReport(path, container, c, std::move(sources));
  const std::string out =
      json
          ? infoJson(report).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                "\n"
          : infoText(report);
  if (!printOrReport("info", out)) return 2;
  return c.wellFormed() ? 0 : 1;
}

}  // namespace cli
