// Archives made to hurt: members that unpack to far more than the archive, a member whose
// header claims gigabytes, a machine without libarchive, an LHA pack whose names are code page
// 437. Each archive is made here, small, with libarchive or by hand.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "helpers.h"
#include "tests/support/archives.h"
#include "tests/support/command.h"

namespace {

using author_test::bytes;
using author_test::contains;
using Bytes = std::vector<uint8_t>;

struct Member {
  std::string name;
  std::size_t size;  // zeros, or `content` when it is not empty
  Bytes content;
};

// A zip of deflated members, written a block at a time so that large members cost no memory.
Bytes zipOf(const std::vector<Member>& members) {
  struct archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
  Bytes buffer(32 << 20);
  std::size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  const Bytes zeros(1 << 20, 0);
  for (const Member& member : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, member.name.c_str());
    const std::size_t size = member.content.empty() ? member.size : member.content.size();
    archive_entry_set_size(entry, static_cast<la_int64_t>(size));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    if (!member.content.empty()) {
      archive_write_data(a, member.content.data(), member.content.size());
    } else {
      for (std::size_t done = 0; done < size; done += zeros.size())
        archive_write_data(a, zeros.data(), std::min(zeros.size(), size - done));
    }
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  buffer.resize(used);
  return buffer;
}

// `raw` compressed by gzip, as one stream (a .tar.gz of a tar made by hand).
Bytes gzipOf(const Bytes& raw) {
  struct archive* a = archive_write_new();
  archive_write_set_format_raw(a);
  archive_write_add_filter_gzip(a);
  Bytes buffer(raw.size() + (1 << 16));
  std::size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  archive_entry* entry = archive_entry_new();
  archive_entry_set_filetype(entry, AE_IFREG);
  archive_write_header(a, entry);
  archive_write_data(a, raw.data(), raw.size());
  archive_entry_free(entry);
  archive_write_close(a);
  archive_write_free(a);
  buffer.resize(used);
  return buffer;
}

Bytes lhaOf(const std::vector<std::pair<std::string, Bytes>>& members) {
  return test_support::lhaArchive(members);
}

// AddressSanitizer reserves terabytes of address space for its shadow memory, so a build with
// it cannot start under an address-space limit: there the command runs without one, and the
// tests still check what it says and what it makes.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSpaceLimits = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimits = false;
#else
constexpr bool kAddressSpaceLimits = true;
#endif
#else
constexpr bool kAddressSpaceLimits = true;
#endif

// screenbook WORDS in `folder` with the environment and address-space limit (KiB, 0: none)
// given, through the shell.
test_support::CommandRun screenbookWith(const std::string& environment, std::size_t limitKiB,
                                        const std::vector<std::string>& words,
                                        const std::filesystem::path& folder) {
  std::vector<std::string> argv = {
      "/bin/sh", "-c",
      (limitKiB && kAddressSpaceLimits ? "ulimit -v " + std::to_string(limitKiB) + "; " : "") +
          environment + " exec \"$0\" \"$@\"",
      test_support::screenbookBinary()};
  argv.insert(argv.end(), words.begin(), words.end());
  test_support::CommandOptions options;
  options.folder = folder;
  options.limit = std::chrono::seconds(60);
  return test_support::runProgram(argv, options);
}

TEST(HostileArchives, MembersThatUnpackToGigabytesAreNeverHeldTogether) {
  // Eight members of 48 MiB of zeros (a few hundred KB of zip), none of them art, around two
  // pieces: held all at once they would take 384 MiB, more than the command is given here.
  author_test::Scratch dir;
  std::vector<Member> members = {{"a.ans", 0, bytes("\x1b[1;33mfirst\r\n")}};
  for (int i = 0; i < 8; ++i)
    members.push_back({"pad" + std::to_string(i) + ".dat", 48u << 20, {}});
  members.push_back({"z.ans", 0, bytes("\x1b[1;32mlast\r\n")});
  dir.write("bomb.zip", zipOf(members));
  ASSERT_LT(std::filesystem::file_size(dir / "bomb.zip"), 2u << 20);
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"pack", "-o", "BOMB.EXE", "bomb.zip"}, {"info", "bomb.zip"}}) {
    const auto run = screenbookWith("", 256u << 10, words, dir.path());
    EXPECT_EQ(run.status, 0) << words[0] << ": " << run.err;
    EXPECT_TRUE(contains(run.err, "pad7.dat")) << words[0] << ": " << run.err;
  }
  const auto book = author_test::readAll(dir / "BOMB.EXE");
  ASSERT_GT(book.size(), 12228u);
}

TEST(HostileArchives, AMemberWhoseHeaderClaimsGigabytesIsNotUnpacked) {
  // A tar.gz whose second member's header says 4 GiB (of which the stream holds a few bytes):
  // reaching a third member would mean unpacking all of it. The piece before it is packed, and
  // the member and what follows are said to be left out.
  author_test::Scratch dir;
  const Bytes art = bytes("\x1b[1;36mbefore\r\n");
  Bytes tar = test_support::tarHeader("a.ans", art.size());
  tar.insert(tar.end(), art.begin(), art.end());
  tar.resize((tar.size() + 511) / 512 * 512, 0);
  const Bytes huge = test_support::tarHeader("huge.ans", std::uint64_t{4} << 30);
  tar.insert(tar.end(), huge.begin(), huge.end());
  tar.resize(tar.size() + 4096, 0);
  dir.write("claims.tar.gz", gzipOf(tar));
  const auto run = author_test::screenbook({"pack", "-o", "OUT.EXE", "claims.tar.gz"}, dir.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err,
                       "huge.ans (larger than the 64 MiB an art file may be; the archive "
                       "unpacks to more than"))
      << run.err;
  EXPECT_TRUE(contains(run.err, "every member after it are left out")) << run.err;
}

TEST(HostileArchives, WithoutLibarchiveEveryCommandSaysItCannotReadArchives) {
  author_test::Scratch dir;
  dir.write("pack.zip", zipOf({{"a.ans", 0, bytes("\x1b[31mred\r\n")}}));
  dir.write("zipped", zipOf({{"a.ans", 0, bytes("\x1b[31mred\r\n")}}));  // no ending to tell
  dir.write("PK.TXT", bytes("PK is how this note starts\r\n"));
  dir.write("s.txt", bytes("stop-at 100\n"));
  const std::string hidden = "SCREENBOOK_LIBARCHIVE=/nonexistent/libarchive.so.13";
  for (const std::vector<std::string>& words : {std::vector<std::string>{"info", "pack.zip"},
                                                {"info", "--json", "pack.zip"},
                                                {"view", "pack.zip"},
                                                {"view", "--script", "s.txt", "pack.zip"},
                                                {"view", "--script", "s.txt", "zipped"},
                                                {"info", "zipped"},
                                                {"pack", "-o", "OUT.EXE", "pack.zip"},
                                                {"render", "pack.zip", "-o", "out.png"}}) {
    const auto run = screenbookWith(hidden, 0, words, dir.path());
    std::string what;
    for (const auto& word : words) what += word + " ";
    EXPECT_NE(run.signal, 6) << what << "aborted";
    EXPECT_NE(run.status, 0) << what;
    EXPECT_TRUE(contains(run.err, "cannot read archives")) << what << ": " << run.err;
    EXPECT_EQ(run.out, "") << what;
  }
  // A text that merely starts with "PK" is text, library or not.
  const auto note = screenbookWith(hidden, 0, {"info", "PK.TXT"}, dir.path());
  EXPECT_EQ(note.status, 0) << note.err;
  EXPECT_TRUE(contains(note.out, "format txt")) << note.out;
  const auto packed = screenbookWith(hidden, 0, {"pack", "-o", "NOTE.EXE", "PK.TXT"}, dir.path());
  EXPECT_EQ(packed.status, 0) << packed.err;
}

TEST(HostileArchives, AnLhaPackNamedInCodePage437IsReadAsAPack) {
  author_test::Scratch dir;
  const Bytes red = bytes("\x1b[31mred\r\n"), green = bytes("\x1b[32mgreen\r\n");
  // "\x8E" is code page 437's capital A with diaeresis.
  dir.write("first.lzh", lhaOf({{"\x8E"
                                 "cole.ans",
                                 red},
                                {"ok.ans", green}}));
  dir.write("later.lzh", lhaOf({{"ok.ans", green},
                                {"\x8E"
                                 "cole.ans",
                                 red}}));
  for (const char* pack : {"first.lzh", "later.lzh"}) {
    const auto run = author_test::screenbook({"pack", "-o", "OUT.EXE", pack}, dir.path());
    EXPECT_EQ(run.status, 0) << pack << ": " << run.err;
    const auto info = author_test::screenbook({"info", "OUT.EXE"}, dir.path());
    EXPECT_TRUE(contains(info.out, "pageCount 3")) << pack << ": the menu and both pieces\n"
                                                   << info.out;
  }
  // An archive's ending and signature never make art: a damaged one is said to be damaged, with
  // where libarchive stopped.
  Bytes damaged = lhaOf({{"ok.ans", green}, {"two.ans", red}});
  damaged.resize(damaged.size() - 12);
  damaged[damaged.size() - 20] ^= 0xFF;
  dir.write("damaged.lzh", damaged);
  const auto broken = author_test::screenbook({"pack", "-o", "BAD.EXE", "damaged.lzh"}, dir.path());
  EXPECT_NE(broken.status, 0) << broken.err;
  EXPECT_TRUE(contains(broken.err, "damaged.lzh")) << broken.err;
  EXPECT_TRUE(contains(broken.err, "at byte ")) << broken.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "BAD.EXE"));
}

}  // namespace
