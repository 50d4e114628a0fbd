// A book opened for viewing is judged from its head (program region and page table), its page
// facts block and the place of a SAUCE record at its end, its rows never read: the verdict is
// the one its bytes read whole give, for every way a book can be malformed.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/book_source.h"
#include "author/viewer_image.h"
#include "helpers.h"
#include "sauce.h"

namespace {

using author_test::contains;
using author_test::rows;
using author_test::Scratch;

constexpr std::size_t kMenuRows = 30, kSecondRows = 400;
// Rows start at byte 12228 and take 160 bytes each, so the block starts at 12228 + 160 * 430 =
// 81028. The cases below patch and cut at this offset, so it must follow any change to the row
// counts.
constexpr std::size_t kFactsAt = 12228 + 160 * (kMenuRows + kSecondRows);

// Two pages, the second linked from the menu, with a palette of its own (a facts block
// after the rows).
std::vector<uint8_t> bookWithFacts() {
  author::PageFacts facts;
  author::PagePalette palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<uint8_t>(i * 5);
  facts.palette = palette;
  const std::vector<author::Page> pages = {{rows(kMenuRows, 'M'), {}},
                                           {rows(kSecondRows, 'B'), {3, 4, 11}, facts}};
  return author::buildContainer(author::viewerProgramImage(), pages);
}

// The same two pages without facts: the file ends with its last row, at byte 81028, so any bytes
// added there are a partial row or a SAUCE record.
std::vector<uint8_t> plainBook() {
  const std::vector<author::Page> pages = {{rows(kMenuRows, 'M'), {}},
                                           {rows(kSecondRows, 'B'), {3, 4, 11}}};
  return author::buildContainer(author::viewerProgramImage(), pages);
}

// Stores the low byte first: 0xFFF0 becomes F0 FF. The caller keeps `at + 1` inside the vector, as
// nothing here checks it.
void putWord(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

TEST(JudgedFromHead, RefusesAsTheWholeBytesDo) {
  using Bytes = std::vector<uint8_t>;
  author_test::SauceFields record;
  record.title = "appended by a file list";
  author_test::SauceFields commented = record;
  commented.comments = {"one", "two", "three"};
  struct Case {
    const char* name;
    // Builds the bytes when the loop reaches the case. Some lambdas hold `record` and `commented`
    // by reference, which works because they run before this test returns.
    std::function<Bytes()> book;
    const char* says;  // a part of the first line of the refusal; empty: none
  };
  const std::vector<Case> cases = {
      {"well formed", plainBook, ""},
      {"well formed with facts", bookWithFacts, ""},
      {"a SAUCE record appended", [&] { return author_test::withSauce(plainBook(), record); }, ""},
      {"a SAUCE record with comments appended to a book with facts",
       [&] { return author_test::withSauce(bookWithFacts(), commented); }, ""},
      {"pageCount 0",
       [] {
         Bytes b = plainBook();
         b[12002] = 0;
         return b;
       },
       "is not a well-formed book"},
      {"a partial row",
       [] {
         Bytes b = plainBook();
         // 7 bytes are not a whole row of 160, so the rows no longer end on a row boundary.
         b.insert(b.end(), 7, 0x20);
         return b;
       },
       "is not a well-formed book"},
      {"a partial row under a SAUCE record with comments",
       [&] {
         Bytes b = plainBook();
         b.insert(b.end(), 7, 0x20);
         return author_test::withSauce(b, commented);
       },
       "is not a well-formed book"},
      {"pages that overlap",
       [] {
         Bytes b = plainBook();
         // Entries of the page table are 5 bytes apart, so this is the second page's start row: 30
         // becomes 0, where the menu starts.
         putWord(b, 12003 + 5, 0);
         return b;
       },
       "is not a well-formed book"},
      {"a facts block that does not begin with its magic",
       [] {
         Bytes b = bookWithFacts();
         b[kFactsAt] = 'X';
         return b;
       },
       "is not a well-formed book"},
      {"a palette outside the facts block",
       [] {
         Bytes b = bookWithFacts();
         // Skips the block's header and the menu's entry to reach the entry of the second page,
         // the one with a palette.
         const std::size_t entry = kFactsAt + kFactsHeaderBytes + kFactsEntryBytes;
         putWord(b, entry + kFactPaletteOffsetAt, 0xFFF0);
         return b;
       },
       "is not a well-formed book"},
      {"a facts block cut short",
       [] {
         Bytes b = bookWithFacts();
         // All rows stay, and only the first 4 bytes of the block.
         b.resize(kFactsAt + 4);
         return b;
       },
       "is not a well-formed book"},
      {"a facts block cut short under a SAUCE record",
       [&] {
         Bytes b = bookWithFacts();
         b.resize(kFactsAt + 4);
         return author_test::withSauce(b, record);
       },
       "is not a well-formed book"},
      {"a sentinel past the end of the file",
       [] {
         Bytes b = bookWithFacts();
         // With two pages the sentinel is the third entry, at 2 * 5 = 10. Row 60000 lies far
         // beyond the 430 rows the file holds.
         putWord(b, 12003 + 10, 60000);
         return b;
       },
       "is not a well-formed book"},
      {"no program at its start and no page count",
       [] {
         Bytes b = plainBook();
         // Without the program's first two bytes the refusal changes its wording, and the second
         // defect decides how it goes on: no page table here, what stands there in the next case.
         b[0] = 'X';
         b[1] = 'Y';
         b[12002] = 0;
         return b;
       },
       "is neither a book nor art: no viewer program at its start, no page table"},
      {"no program at its start and a partial row",
       [] {
         Bytes b = plainBook();
         b[0] = 'X';
         b[1] = 'Y';
         b.insert(b.end(), 7, 0x20);
         return b;
       },
       "is neither a book nor art: no viewer program at its start, what stands"},
  };
  const Scratch dir;
  for (const Case& test : cases) {
    const Bytes bytes = test.book();
    const auto path = dir.write("BOOK.EXE", bytes);
    const std::vector<std::string> whole = author::refusalOf(bytes, "BOOK.EXE");
    author::SourceOptions options;
    // The kind is given, not detected, so that the last two cases, with no program at their start,
    // are judged as books too.
    options.as = author::SourceKind::Book;
    author::Input input = author::openInput(path, options);
    // Checked before judging: were the file already read whole, the comparison below would set the
    // whole-bytes verdict against itself.
    ASSERT_FALSE(input.whole) << test.name << ": the head alone is read at first";
    // Compares every line of the refusal, so both calls must be given the same name.
    EXPECT_EQ(author::refusalOf(input, "BOOK.EXE"), whole) << test.name;
    EXPECT_FALSE(input.whole) << test.name << ": the judgement read the rows";
    if (*test.says == '\0') {
      // The message is built only when the expectation fails, that is when `whole` has a first
      // line to show.
      EXPECT_TRUE(whole.empty()) << test.name << ": " << whole.front();
    } else {
      // Stops the test here, since front() on an empty vector is undefined.
      ASSERT_FALSE(whole.empty()) << test.name;
      EXPECT_TRUE(contains(whole.front(), test.says)) << test.name << ": " << whole.front();
    }
  }
}

TEST(JudgedFromHead, AFileThatChangesWhileJudgedIsSaidSo) {
  const Scratch dir;
  std::vector<uint8_t> bytes = author_test::withSauce(bookWithFacts(), {});
  const auto path = dir.write("BOOK.EXE", bytes);
  author::Input input = author::openInput(path);
  ASSERT_EQ(input.kind, author::SourceKind::Book);
  // Cuts the file after it was opened: the head and all rows remain, but 2 bytes of the facts
  // block are left and the SAUCE record is gone. The judgement still has to read that end, and
  // finds less than the file held at opening.
  bytes.resize(kFactsAt + 2);
  test_support::writeBytes(path, bytes);
  try {
    author::refusalOf(input, "BOOK.EXE");
    // Reached only when refusalOf returns; a refusal returned as lines would fail the test as
    // well, because the change has to be reported as a FileError.
    ADD_FAILURE() << "a file cut short while judged was judged";
  } catch (const author::FileError& error) {
    EXPECT_TRUE(contains(error.what(), "changed while it was read")) << error.what();
  }
}

}  // namespace
