// screenbook pack: pages (or a book file) into a book.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/file_io.h"
#include "author/pack.h"
#include "author/viewer_image.h"
#include "cli/commands.h"

namespace cli {

namespace {

constexpr const char* kPackUsage =
    "usage: screenbook pack [--force] [--crop] [--format F] [--width N] [--attribute HH]\n"
    "                       -o OUT PAGE[@ROW:FIRST-LAST]...\n"
    "       screenbook pack [--force] [--crop] -o OUT BOOK.txt\n";

int usage(const std::string& message) {
  std::fprintf(stderr, "screenbook pack: %s\n%s", message.c_str(), kPackUsage);
  return 2;
}

// "FILE@ROW:FIRST-LAST" or "FILE". A name that holds '@' but exists as a file is a file.
std::optional<author::PageSource> pageArgument(std::string_view word, int index,
                                               std::string& error) {
  author::PageSource source;
  source.origin = "argument '" + std::string(word) + "'";
  const auto at = word.rfind('@');
  std::error_code ignored;
  if (at == std::string_view::npos || std::filesystem::exists(std::string(word), ignored)) {
    source.path = word;
    return source;
  }
  const auto link = author::parseLink(word.substr(at + 1));
  if (!link) {
    error = "page " + std::to_string(index) + " '" + std::string(word) + "': '" +
            std::string(word.substr(at + 1)) + "' is not a link ROW:FIRST-LAST (as 136:4-11)";
    return std::nullopt;
  }
  source.path = word.substr(0, at);
  source.link = *link;
  return source;
}

}  // namespace

int packCommand(Arguments arguments) {
  std::string output;
  author::PackOptions options;
  author::ImportOptions defaults;
  author::Format defaultFormat = author::Format::Automatic;
  std::vector<std::string_view> pageWords;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view word = arguments[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    if (word == "-o" || word == "--output") {
      const auto v = value();
      if (!v) return usage("-o needs the book's file name");
      output = *v;
    } else if (word == "--force") {
      options.force = true;
    } else if (word == "--crop") {
      options.crop = true;
    } else if (word == "--format") {
      const auto v = value();
      const auto f = v ? author::formatFromName(*v) : std::nullopt;
      if (!f) return usage("--format takes bin, ans, xb, txt or page");
      defaultFormat = *f;
    } else if (word == "--width") {
      const auto v = value();
      int width = 0;
      if (v) width = std::atoi(std::string(*v).c_str());
      if (width < 1 || width > author::kImportWidthLimit)
        return usage("--width takes a number of columns (1-1000)");
      defaults.width = width;
    } else if (word == "--attribute") {
      const auto v = value();
      if (!v || v->size() != 2 || !std::isxdigit(static_cast<unsigned char>((*v)[0])) ||
          !std::isxdigit(static_cast<unsigned char>((*v)[1])))
        return usage("--attribute takes two hexadecimal digits, as 1F");
      defaults.attribute = static_cast<uint8_t>(std::stoi(std::string(*v), nullptr, 16));
    } else if (word == "-h" || word == "--help") {
      std::fputs(kPackUsage, stdout);
      return 0;
    } else if (word.size() > 1 && word[0] == '-') {
      return usage("unknown option '" + std::string(word) + "'");
    } else {
      pageWords.push_back(word);
    }
  }
  if (output.empty()) return usage("no output file (-o OUT)");
  if (pageWords.empty()) return usage("no pages");

  try {
    author::BookFile book;
    std::filesystem::path base;
    std::string bookName;
    if (pageWords.size() == 1) {
      const std::string path(pageWords[0]);
      std::error_code ignored;
      if (std::filesystem::is_regular_file(path, ignored)) {
        const auto bytes = author::readFile(path);
        if (author::isBookFile(bytes)) {
          bookName = path;
          book = author::parseBookFile(
              std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path);
          base = std::filesystem::path(path).parent_path();
        }
      }
    }
    if (bookName.empty()) {
      for (std::size_t i = 0; i < pageWords.size(); ++i) {
        std::string error;
        auto source = pageArgument(pageWords[i], static_cast<int>(i + 1), error);
        if (!source) {
          std::fprintf(stderr, "screenbook pack: %s\nscreenbook pack: %s not written\n",
                       error.c_str(), output.c_str());
          return 1;
        }
        source->format = defaultFormat;
        source->import = defaults;
        book.pages.push_back(std::move(*source));
      }
    }

    std::vector<std::string> warnings, errors;
    auto pathOf = [&](const std::string& path) {
      return base.empty() || std::filesystem::path(path).is_absolute() ? std::filesystem::path(path)
                                                                       : base / path;
    };
    if (book.pages.size() > static_cast<std::size_t>(author::kMaxPages)) {
      const std::string text = std::to_string(book.pages.size()) + " pages: a book holds at most " +
                               std::to_string(author::kMaxPages);
      if (!options.force) {
        errors.push_back(text + " (--force leaves out the pages after page 44)");
      } else {
        warnings.push_back(text + "; pages after page 44 left out");
        book.pages.resize(author::kMaxPages);
      }
    }
    std::vector<author::Page> pages;
    for (std::size_t i = 0; i < book.pages.size(); ++i) {
      author::PageSource source = book.pages[i];
      source.path = pathOf(source.path).string();
      try {
        const auto bytes = author::readFile(source.path);
        auto prepared = author::preparePage(bytes, source, options, warnings);
        pages.push_back(std::move(prepared.page));
      } catch (const author::PackError& error) {
        errors.push_back(error.what());
        pages.emplace_back();
      } catch (const author::FileError& error) {
        errors.push_back(error.what());
        pages.emplace_back();
      }
    }
    // Links: on a row of page 1 (1-255), columns a range within 1-80.
    const std::size_t menuRows = pages.empty() ? 0 : pages[0].rowCount();
    for (std::size_t i = 0; i < book.pages.size() && i < pages.size(); ++i) {
      const author::Link& link = book.pages[i].link;
      if (!link.present()) continue;
      const std::string who =
          book.pages[i].origin.empty() ? "page " + std::to_string(i + 1) : book.pages[i].origin;
      if (link.firstColumn < 1 || link.lastColumn > 80 || link.firstColumn > link.lastColumn)
        errors.push_back(who + ": link columns " + std::to_string(link.firstColumn) + "-" +
                         std::to_string(link.lastColumn) + " are not a range within 1-80");
      if (link.row < 1 || (menuRows > 0 && link.row > menuRows))
        errors.push_back(who + ": link row " + std::to_string(link.row) +
                         " is not a row of page 1, which has " + std::to_string(menuRows) +
                         " rows");
    }
    for (const auto& w : warnings)
      std::fprintf(stderr, "screenbook pack: warning: %s\n", w.c_str());
    if (!errors.empty()) {
      for (const auto& e : errors) {
        std::size_t start = 0;
        while (start < e.size()) {
          auto end = e.find('\n', start);
          if (end == std::string::npos) end = e.size();
          std::fprintf(stderr, "screenbook pack: %s\n", e.substr(start, end - start).c_str());
          start = end + 1;
        }
      }
      std::fprintf(stderr, "screenbook pack: %s not written\n", output.c_str());
      return 1;
    }

    std::vector<uint8_t> program;
    if (book.program) {
      program = author::readFile(pathOf(*book.program));
      if (program.size() > author::kPageTableOffset) {
        std::fprintf(stderr,
                     "screenbook pack: %s: %zu bytes, more than the 12000 of the program "
                     "region\n",
                     book.program->c_str(), program.size());
        return 1;
      }
    } else {
      const auto image = author::viewerProgramImage();
      program.assign(image.begin(), image.end());
    }
    const auto bytes = author::buildContainer(program, pages, book.reserved);
    author::writeFileAtomically(output, bytes);
    return 0;
  } catch (const author::PackError& error) {
    std::fprintf(stderr, "screenbook pack: %s\n", error.what());
  } catch (const author::FileError& error) {
    std::fprintf(stderr, "screenbook pack: %s\n", error.what());
  } catch (const author::BookError& error) {
    std::fprintf(stderr, "screenbook pack: %s\n", error.what());
  }
  std::fprintf(stderr, "screenbook pack: %s not written\n", output.c_str());
  return 1;
}

}  // namespace cli
