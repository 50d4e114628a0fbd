// Pieces as tall as a SAUCE record can say (65,535 rows) read whole, from outside: render draws
// every row, pack puts every row into parts across as many volumes as they need; a piece
// taller than that is cut at 65,535 rows with a note.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "author/book.h"
#include "helpers.h"
#include "sauce.h"

namespace {

using namespace author_test;

constexpr std::size_t kSauceRows = 65535;

// Row r's number as five digits, the start of every row of the pieces below.
std::string number(std::size_t r) {
  char text[8];
  std::snprintf(text, sizeof text, "%05zu", r % 100000);
  return text;
}

// The cells of `count` rows of 80 columns: the row's number, then blocks and spaces, in a
// colour that changes from row to row.
std::vector<uint8_t> cells(std::size_t count) {
  std::vector<uint8_t> out;
  out.reserve(count * 160);
  for (std::size_t r = 0; r < count; ++r) {
    const std::string digits = number(r);
    const auto attribute = static_cast<uint8_t>(1 + r % 15);
    for (std::size_t c = 0; c < 80; ++c) {
      out.push_back(c < 5 ? static_cast<uint8_t>(digits[c]) : (r + c) % 7 == 0 ? 0xDB : ' ');
      out.push_back(attribute);
    }
  }
  return out;
}

std::vector<uint8_t> xbin(const std::vector<uint8_t>& rows) {
  const std::size_t height = rows.size() / 160;
  std::vector<uint8_t> out = {'X',
                              'B',
                              'I',
                              'N',
                              0x1A,
                              80,
                              0,
                              static_cast<uint8_t>(height & 0xFF),
                              static_cast<uint8_t>(height >> 8),
                              16,
                              0};
  out.insert(out.end(), rows.begin(), rows.end());
  SauceFields fields;
  fields.dataType = 6;
  fields.fileType = 0;
  fields.tInfo2 = static_cast<uint16_t>(height);
  return withSauce(out, fields);
}

// `count` lines of ANSI, each its row's number in one of the six colours after red.
std::vector<uint8_t> ansi(std::size_t count) {
  std::string text;
  for (std::size_t r = 0; r < count; ++r)
    text += (r ? "\r\n" : "") + std::string("\x1b[") + std::to_string(31 + r % 7) + "m" +
            number(r) + " row";
  return bytes(text);
}

// The height the PNG's header gives.
std::size_t pngHeight(const std::vector<uint8_t>& png) {
  if (png.size() < 24) return 0;
  return (std::size_t{png[20]} << 24) | (std::size_t{png[21]} << 16) | (std::size_t{png[22]} << 8) |
         png[23];
}

// Every volume pack wrote for `first` (OUT.EXE, OUT-2.EXE, ...), and the rows of the pages
// after each volume's menu, joined in order.
struct Volumes {
  std::size_t count = 0;
  std::vector<uint8_t> rows;
};
Volumes packedRows(const std::filesystem::path& dir) {
  Volumes volumes;
  for (std::size_t k = 1;; ++k) {
    const auto path = dir / (k == 1 ? std::string("OUT.EXE") : "OUT-" + std::to_string(k) + ".EXE");
    if (!std::filesystem::exists(path)) break;
    ++volumes.count;
    const auto book = readAll(path);
    const auto container = author::readContainer(book);
    EXPECT_TRUE(container.wellFormed()) << path;
    for (int p = 2; p <= container.pages(); ++p) {
      EXPECT_LE(container.pageRows(p), 500) << path << " page " << p;
      const auto page = container.pageBytes(p);
      volumes.rows.insert(volumes.rows.end(), page.begin(), page.end());
    }
  }
  return volumes;
}

// Whether each row of `rows` begins with its own number.
std::size_t firstMisnumberedRow(const std::vector<uint8_t>& rows) {
  for (std::size_t r = 0; r < rows.size() / 160; ++r) {
    const std::string digits = number(r);
    for (std::size_t c = 0; c < 5; ++c)
      if (rows[r * 160 + 2 * c] != static_cast<uint8_t>(digits[c])) return r;
  }
  return rows.size() / 160;
}

struct TallCase {
  const char* name;
  const char* file;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> cells;  // the rows read, when known cell for cell; else numbered rows
};

TEST(TallImport, PiecesOf65535RowsAreDrawnWholeAndPackedIntoPartsThatCoverEveryRow) {
  const std::vector<uint8_t> tallCells = cells(kSauceRows);
  const std::vector<TallCase> cases = {
      {"xbin", "tall.xb", xbin(tallCells), tallCells},
      {"ansi", "tall.ans", ansi(kSauceRows), {}},
  };
  for (const TallCase& c : cases) {
    Scratch dir;
    dir.write(c.file, c.bytes);
    const auto drawn = screenbook({"render", c.file, "-o", "tall.png"}, dir.path());
    ASSERT_EQ(drawn.status, 0) << c.name << ": " << drawn.err;
    EXPECT_FALSE(contains(drawn.err, "rows")) << c.name << ": " << drawn.err;
    EXPECT_EQ(pngHeight(readAll(dir / "tall.png")), kSauceRows * 16) << c.name;

    const auto packed = screenbook({"pack", "-o", "OUT.EXE", c.file}, dir.path());
    ASSERT_EQ(packed.status, 0) << c.name << ": " << packed.err;
    const Volumes volumes = packedRows(dir.path());
    // 132 parts of at most 500 rows; a volume holds its menu and 43 of them.
    EXPECT_EQ(volumes.count, 4u) << c.name;
    ASSERT_EQ(volumes.rows.size(), kSauceRows * 160) << c.name;
    if (!c.cells.empty()) {
      EXPECT_TRUE(volumes.rows == c.cells) << c.name << ": rows differ";
    }
    EXPECT_EQ(firstMisnumberedRow(volumes.rows), kSauceRows) << c.name;
  }
}

TEST(TallImport, APieceOfMoreThan65535RowsIsCutThereWithANote) {
  const std::vector<TallCase> cases = {
      {"ansi", "taller.ans", ansi(kSauceRows + 1), {}},
      {"binary", "taller.bin", cells(kSauceRows + 1), {}},
  };
  for (const TallCase& c : cases) {
    Scratch dir;
    dir.write(c.file, c.bytes);
    const auto drawn = screenbook({"render", c.file, "-o", "taller.png"}, dir.path());
    ASSERT_EQ(drawn.status, 0) << c.name << ": " << drawn.err;
    EXPECT_TRUE(contains(drawn.err, "row 65536")) << c.name << ": " << drawn.err;
    EXPECT_TRUE(contains(drawn.err, "65535")) << c.name << ": " << drawn.err;
    EXPECT_EQ(pngHeight(readAll(dir / "taller.png")), kSauceRows * 16) << c.name;

    const auto packed = screenbook({"pack", "-o", "OUT.EXE", c.file}, dir.path());
    ASSERT_EQ(packed.status, 0) << c.name << ": " << packed.err;
    EXPECT_TRUE(contains(packed.err, "65535")) << c.name << ": " << packed.err;
    const Volumes volumes = packedRows(dir.path());
    ASSERT_EQ(volumes.rows.size(), kSauceRows * 160) << c.name;
    EXPECT_EQ(firstMisnumberedRow(volumes.rows), kSauceRows) << c.name;
  }
}

}  // namespace
