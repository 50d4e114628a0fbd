// The book file over any text: a book that parses is written back to a text that parses to
// the same book, and writing that book again gives the same text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "author/pack.h"

namespace {

bool samePage(const author::PageSource& a, const author::PageSource& b) {
  return a.path == b.path && a.format == b.format && a.import.width == b.import.width &&
         a.import.attribute == b.import.attribute && a.import.readSauce == b.import.readSauce &&
         a.link == b.link;
}

// An empty optional equals only another empty one: once the has_value() results agree, `!a` means
// both are empty and keeps *a and *b from being read. The dereferenced pair goes to the overload
// above.
bool samePage(const std::optional<author::PageSource>& a,
              const std::optional<author::PageSource>& b) {
  return a.has_value() == b.has_value() && (!a || samePage(*a, *b));
}

bool sameBook(const author::BookFile& a, const author::BookFile& b) {
  // Must come before the loop, which indexes b.pages by a's size.
  if (a.pages.size() != b.pages.size()) return false;
  for (std::size_t i = 0; i < a.pages.size(); ++i) {
    if (!samePage(a.pages[i], b.pages[i])) return false;
  }
  return a.program == b.program && a.reserved == b.reserved && samePage(a.menu, b.menu) &&
         a.menuOff == b.menuOff && a.brightBackgrounds == b.brightBackgrounds &&
         a.title == b.title && samePage(a.about, b.about);
}

// Prints the text before aborting, since the fuzzer saves only its input, not what the writer made
// of it.
[[noreturn]] void fail(const char* what, const std::string& written) {
  std::fprintf(stderr, "%s; the written book file:\n%s\n", what, written.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  author::BookFile book;
  try {
    book = author::parseBookFile(text, "fuzz.txt");
  } catch (const author::PackError&) {
    // Refusing arbitrary text is a normal outcome; any other exception escapes and counts as a
    // crash.
    return 0;
  }
  const std::string written = author::writeBookFile(book);
  author::BookFile again;
  try {
    again = author::parseBookFile(written, "written.txt");
  } catch (const author::PackError& error) {
    // Here the same exception is a failure, because the text came from writeBookFile.
    std::fprintf(stderr, "%s\n", error.what());
    fail("a written book file does not parse", written);
  }
  if (!sameBook(book, again)) fail("a written book file reads back as another book", written);
  // The input itself is never compared, so its spelling may differ from the writer's; only the two
  // written texts must match byte for byte.
  if (author::writeBookFile(again) != written) fail("writing the book again changes it", written);
  return 0;
}
