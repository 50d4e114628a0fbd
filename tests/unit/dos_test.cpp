// DOS: the program's own file, block reads and their failures, and memory blocks.
#include "machine/dos.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace machine {
namespace {

// Each test gets its own ten-byte file on the host, which Dos presents under the name C:\BOOK.EXE.
// As every byte is its own offset, the text a read returns shows where it began.
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkstemp writes the final name over the X's, so this has to be a writable array. Its
    // descriptor is closed because the file is filled by name.
    char name[] = "/tmp/screenbook-dos-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    file_ = name;
    std::ofstream(file_, std::ios::binary) << "0123456789";
  }
  void TearDown() override { std::remove(file_.c_str()); }
  Dos::Start start(uint32_t failRead = 0, uint16_t code = 0) const {
    // A failRead of 0 makes no read fail; otherwise that read, counted from 1, returns code. The
    // last number is the free memory in bytes.
    return {"C:\\BOOK.EXE", file_, failRead, code, 1000};
  }
  std::string file_;
};

// Stands in for the caller's check of the destination and accepts any byte count.
const auto anywhere = [](std::size_t) { return true; };

TEST_F(DosTest, OpensOnlyItsOwnFileWhateverTheCase) {
  const struct {
    const char* path;
    uint16_t error;
  } cases[] = {
      {"C:\\BOOK.EXE", 0}, {"c:\\book.exe", 0}, {"C:\\BOOK.EX", 2}, {"", 2}, {"C:\\OTHER.EXE", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Dos dos(start());
    const DosResult result = dos.open(c.path);
    EXPECT_EQ(result.error, c.error);
    if (c.error == 0) {
      // The first handle is 5, since DOS programs start with handles 0 to 4 already taken.
      EXPECT_EQ(result.value, 5u);
    }
  }
  Dos missing({"C:\\BOOK.EXE", file_ + ".gone", 0, 0, 0});
  EXPECT_EQ(missing.open("C:\\BOOK.EXE").error, kDosFileNotFound);
}

TEST_F(DosTest, ReadsSeeksAndPositions) {
  Dos dos(start());
  // All steps share this handle, so a step without a seek goes on from the position the one before
  // left: 4, 8, then 10 at the end of the file. Seeking to 20 is allowed and the position stays
  // there, though the read brings nothing.
  const auto handle = static_cast<uint16_t>(dos.open("C:\\BOOK.EXE").value);
  // Each step: seek (when >= 0), then a read of `count`: what arrives and the position after.
  const struct {
    int seek;
    uint16_t count;
    std::string bytes;
    uint32_t position;
  } steps[] = {
      {-1, 4, "0123", 4}, {-1, 4, "4567", 8}, {-1, 4, "89", 10}, {-1, 4, "", 10},
      {3, 2, "34", 5},    {20, 4, "", 20},    {0, 0, "", 0},     {9, 100, "9", 10},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.bytes);
    if (step.seek >= 0) {
      EXPECT_EQ(dos.seek(handle, static_cast<uint32_t>(step.seek)).error, 0);
    }
    // The extra byte holds a '-' that must survive right after the data, which shows that read()
    // wrote no more than it reported. It also gives a count of 0 a valid element to check.
    std::vector<uint8_t> buffer(step.count + 1u, '-');
    const DosResult result = dos.read(handle, buffer.data(), step.count, anywhere);
    EXPECT_EQ(result.error, 0);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + result.value), step.bytes);
    EXPECT_EQ(buffer[result.value], '-');
    EXPECT_EQ(dos.position(handle).value, step.position);
  }
  uint8_t byte = 0;
  EXPECT_EQ(dos.read(9, &byte, 1, anywhere).error, kDosInvalidHandle);
  EXPECT_EQ(dos.seek(4, 0).error, kDosInvalidHandle);
  EXPECT_EQ(dos.position(6).error, kDosInvalidHandle);
}

// The second read is set to fail with code 21. Neither that failure nor the refused destination
// moves the position, which stays at 2 after the first read. The check is asked about the full
// count of 4 before anything is delivered.
TEST_F(DosTest, TheNthReadFailsAndARefusedDestinationIsAccessDenied) {
  Dos dos(start(2, 21));
  const auto handle = static_cast<uint16_t>(dos.open("C:\\BOOK.EXE").value);
  uint8_t buffer[4];
  EXPECT_EQ(dos.read(handle, buffer, 2, anywhere).error, 0);
  EXPECT_EQ(dos.read(handle, buffer, 2, anywhere).error, 21);
  EXPECT_EQ(dos.position(handle).value, 2u);
  std::size_t asked = 0;
  const DosResult refused = dos.read(handle, buffer, 4, [&](std::size_t count) {
    asked = count;
    return false;
  });
  EXPECT_EQ(refused.error, kDosAccessDenied);
  EXPECT_EQ(asked, 4u);
  EXPECT_EQ(dos.position(handle).value, 2u);
}

TEST_F(DosTest, ReadsTheFileAsItIsWhenTheProgramReads) {
  Dos dos(start());
  const auto handle = static_cast<uint16_t>(dos.open("C:\\BOOK.EXE").value);
  uint8_t buffer[4] = {};
  ASSERT_EQ(dos.read(handle, buffer, 2, anywhere).value, 2u);
  // Changed on disk after the open: the next read sees the new bytes, a longer file reads on.
  std::ofstream(file_, std::ios::binary) << "abcdefghijklmn";
  ASSERT_EQ(dos.read(handle, buffer, 4, anywhere).value, 4u);
  // The position was 2, so the read starts at 'c' of the new content. The new file has 14 bytes,
  // which leaves two after the seek to 12.
  EXPECT_EQ(std::string(buffer, buffer + 4), "cdef");
  dos.seek(handle, 12);
  EXPECT_EQ(dos.read(handle, buffer, 4, anywhere).value, 2u);
  EXPECT_EQ(std::string(buffer, buffer + 2), "mn");
  // Cut short: reading past its new end gives nothing.
  std::ofstream(file_, std::ios::binary) << "xy";
  dos.seek(handle, 1);
  EXPECT_EQ(dos.read(handle, buffer, 4, anywhere).value, 1u);
  EXPECT_EQ(buffer[0], 'y');
}

// Opening a pipe for reading normally waits for a writer, and none exists here, so a blocking open
// would hang the test.
TEST_F(DosTest, OnlyARegularFileOpensAndAPipeDoesNotBlock) {
  const std::string fifo = file_ + ".fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = file_ + ".d";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  for (const std::string& path : {fifo, folder}) {
    SCOPED_TRACE(path);
    Dos dos({"C:\\BOOK.EXE", path, 0, 0, 0});
    EXPECT_EQ(dos.open("C:\\BOOK.EXE").error, kDosAccessDenied);
  }
  // TearDown() removes only file_, so the pipe and the folder are cleared here.
  std::remove(fifo.c_str());
  rmdir(folder.c_str());
}

TEST_F(DosTest, MemoryBlocksCountWholeParagraphs) {
  Dos dos(start());
  EXPECT_EQ(dos.freeMemory(), 1000);
  uint8_t* first = dos.allocate(17);  // two paragraphs
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(dos.freeMemory(), 1000 - 32);
  // A lookup covers the 17 bytes asked for, not the 32 reserved: offset 16 is the last one inside,
  // and offset 17 is outside although its paragraph is taken.
  EXPECT_EQ(dos.blockHolding(first + 16).size(), 17u);
  EXPECT_TRUE(dos.blockHolding(first + 17).empty());
  EXPECT_EQ(dos.allocate(1000), nullptr);
  // A release must name the exact start and the exact size of a live block, so a wrong size, a
  // shifted pointer and a second release are all refused.
  EXPECT_FALSE(dos.release(first, 16));
  EXPECT_FALSE(dos.release(first + 1, 17));
  EXPECT_TRUE(dos.release(first, 17));
  EXPECT_EQ(dos.freeMemory(), 1000);
  EXPECT_FALSE(dos.release(first, 17));
  // 1000 bytes take 63 paragraphs, 1008 bytes: more than is free.
  EXPECT_EQ(dos.allocate(1000), nullptr);
  // 992 bytes are exactly 62 paragraphs, which fit into 1000 and leave 8 bytes, too few for
  // another paragraph.
  EXPECT_NE(dos.allocate(992), nullptr);
  EXPECT_EQ(dos.freeMemory(), 8);
}

}  // namespace
}  // namespace machine
