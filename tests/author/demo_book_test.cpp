// DEMO.EXE as the build makes it: the layout every user's first book must have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "author/book.h"
#include "author/viewer_image.h"
#include "helpers.h"

namespace {

using namespace author_test;

// The tests read the finished file from the build directory, so DEMO.EXE must be built before they
// run.
const std::filesystem::path kDemo = std::filesystem::path(SCREENBOOK_BUILD_DIR) / "DEMO.EXE";

TEST(DemoBook, HasTheDeliveredSizeAndTable) {
  const auto demo = readAll(kDemo);
  // 12228 + 210 rows * 160 = 45828.
  ASSERT_EQ(demo.size(), 45828u);
  // 90h is 144, the row where page 2 starts, and D2h is 210, the end of the book, which leaves
  // page 2 with 66 rows. Its link is columns 4 to 11 of row 88h, or 136.
  const std::vector<uint8_t> head = {0x00, 0x4E, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x90,
                                     0x00, 0x04, 0x0B, 0x88, 0xD2, 0x00, 0x00, 0x00, 0x00};
  const auto table = std::span(demo).subspan(author::kPageTableOffset, author::kPageTableBytes);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), table.begin()));
  EXPECT_TRUE(std::ranges::all_of(table.subspan(head.size()), [](uint8_t b) { return b == 0; }))
      << "entries 4 to 45 are zero";

  const auto book = author::readContainer(demo);
  EXPECT_TRUE(book.wellFormed());
  EXPECT_EQ(book.pageRows(1), 144);
  EXPECT_EQ(book.pageRows(2), 66);
}

TEST(DemoBook, CarriesTheViewerThenZeros) {
  const auto demo = readAll(kDemo);
  const auto image = author::viewerProgramImage(false);
  // Must come before the subspan below, whose offset may not exceed the 12000 bytes it is taken
  // from.
  ASSERT_LE(image.size(), author::kPageTableOffset);
  EXPECT_TRUE(std::equal(image.begin(), image.end(), demo.begin()));
  EXPECT_TRUE(
      std::ranges::all_of(std::span(demo).first(author::kPageTableOffset).subspan(image.size()),
                          [](uint8_t b) { return b == 0; }));
}

TEST(DemoBook, NeverBlinks) {
  const auto demo = readAll(kDemo);
  // Attributes are the second byte of each cell, hence the start at + 1 and the step of 2. Bit 7
  // is the blink bit.
  for (std::size_t i = author::kRowDataOffset + 1; i < demo.size(); i += 2)
    ASSERT_EQ(demo[i] & 0x80, 0) << "blink bit at file offset " << i;
}

TEST(DemoBook, LinkLabelFillsExactlyTheLinkArea) {
  // Row 136 of page 1, columns 4 to 11: one colour of its own, text in it, and a different
  // colour on either side, so that what the reader sees as the label is what the mouse hits.
  const auto demo = readAll(kDemo);
  // Row 136 is 135 rows past the start, since rows and columns count from 1 here. The attribute of
  // column 4 is byte 2 * 3 + 1 = 7 of the row.
  const uint8_t* row = demo.data() + author::kRowDataOffset + 135 * author::kRowBytes;
  auto attribute = [&](int column) { return row[2 * (column - 1) + 1]; };
  for (int column = 4; column <= 11; ++column) EXPECT_EQ(attribute(column), attribute(4));
  EXPECT_NE(attribute(3), attribute(4));
  EXPECT_NE(attribute(12), attribute(4));
  // The high four bits are the background. Comparing these alone rules out a label that differs
  // from its left neighbour just in letter colour.
  EXPECT_NE(attribute(4) >> 4, attribute(3) >> 4) << "the label has a background of its own";
  const bool hasText = std::any_of(row + 6, row + 22, [](uint8_t b) { return std::isalnum(b); });
  EXPECT_TRUE(hasText);
}

TEST(DemoBook, InfoCallsItWellFormed) {
  const auto text = screenbook({"info", kDemo.string()});
  EXPECT_EQ(text.status, 0) << text.err;
  // "NOT well formed" contains the same words, so the second search is needed to tell the two
  // answers apart.
  EXPECT_NE(text.out.find("well formed"), std::string::npos);
  EXPECT_EQ(text.out.find("NOT well formed"), std::string::npos);

  const auto json = screenbook({"info", "--json", kDemo.string()});
  ASSERT_EQ(json.status, 0) << json.err;
  const auto j = nlohmann::json::parse(json.out);
  EXPECT_TRUE(j["wellFormed"].get<bool>());
  // The JSON array counts from 0: index 1 is page 2, whose link lies on row 136 of page 1.
  EXPECT_EQ(j["pages"][1]["link"]["row"], 136);
  EXPECT_EQ(j["pages"][1]["link"]["firstColumn"], 4);
  EXPECT_EQ(j["pages"][1]["link"]["lastColumn"], 11);
}

}  // namespace
