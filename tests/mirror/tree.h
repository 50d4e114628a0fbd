// A small tree of art packs made in the test, as an archive keeper's would look: packs by
// year, a zip with a DIZ and SAUCE, an lha, a folder, a zip inside a zip, a pack of 50
// pieces, a pack with a broken piece, a file that is no archive, and an arj.
#pragma once

#include <archive.h>
#include <archive_entry.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/archives.h"
#include "tests/support/files.h"

namespace mirror_test {

using Member = std::pair<std::string, std::vector<uint8_t>>;

inline std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

// A zip written by libarchive.
inline std::vector<uint8_t> zip(const std::vector<Member>& members) {
  struct archive* a = archive_write_new();
  archive_write_set_format_zip(a);
  std::vector<uint8_t> buffer(8 << 20);
  std::size_t used = 0;
  if (archive_write_open_memory(a, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
    throw std::runtime_error("libarchive cannot write a zip");
  for (const auto& [name, content] : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    archive_write_header(a, entry);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  buffer.resize(used);
  return buffer;
}

inline std::vector<uint8_t> lha(const std::vector<Member>& members) {
  return test_support::lhaArchive(members);
}

// A piece of binary text: `rows` rows of a character in colours that depend on `seed`.
inline std::vector<uint8_t> binaryPiece(std::size_t rows, unsigned seed) {
  std::vector<uint8_t> page(rows * 160);
  for (std::size_t i = 0; i < page.size(); i += 2) {
    page[i] = static_cast<uint8_t>("AB#\xB1\xDB"[(i / 2 + seed) % 5]);
    page[i + 1] = static_cast<uint8_t>((seed * 17 + i / 160) & 0x7F);
  }
  return page;
}

// A SAUCE record (after the EOF byte) naming title, author, group and date.
inline std::vector<uint8_t> withSauce(std::vector<uint8_t> art, const std::string& title,
                                      const std::string& author, const std::string& group,
                                      const std::string& date) {
  std::vector<uint8_t> record(128, ' ');
  const auto put = [&record](std::size_t at, std::size_t size, const std::string& text) {
    for (std::size_t i = 0; i < size; ++i)
      record[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
  };
  put(0, 7, "SAUCE00");
  put(7, 35, title);
  put(42, 20, author);
  put(62, 20, group);
  put(82, 8, date);
  for (std::size_t i = 90; i < 128; ++i) record[i] = 0;
  const auto size = static_cast<uint32_t>(art.size());
  for (std::size_t i = 0; i < 4; ++i) record[90 + i] = static_cast<uint8_t>(size >> (8 * i));
  record[94] = 1;  // Character
  record[95] = 1;  // ANSi
  record[96] = 80;
  record[98] = 25;
  art.push_back(0x1A);
  art.insert(art.end(), record.begin(), record.end());
  return art;
}

inline std::vector<uint8_t> ansiPiece(const std::string& words) {
  return bytesOf("\x1b[0;1;33;44m" + words + "\x1b[0m\r\n\x1b[32mline two of " + words +
                 "\x1b[0m\r\n");
}

// An XBin whose header promises a screen its data do not hold: a piece that cannot be read.
inline std::vector<uint8_t> brokenPiece() {
  std::vector<uint8_t> xbin = {'X', 'B', 'I', 'N', 0x1A, 80, 0, 25, 0, 16, 0};
  xbin.insert(xbin.end(), 300, 0x41);
  return xbin;
}

struct Tree {
  std::filesystem::path root;
  std::filesystem::path zipPack, lhaPack, folderPack, nestedPack, bigPack, brokenPack, damaged, arj;
};

inline Tree makeTree(const std::filesystem::path& root) {
  using test_support::writeBytes;
  namespace fs = std::filesystem;
  Tree tree;
  tree.root = root;
  fs::create_directories(root / "1995");
  fs::create_directories(root / "1996" / "folderpack" / "art");
  fs::create_directories(root / "1997");
  fs::create_directories(root / "1998");
  tree.zipPack = root / "1995" / "acid-0195.zip";
  writeBytes(tree.zipPack,
             zip({{"FILE_ID.DIZ", bytesOf("ACiD Productions\r\nJanuary 1995 pack\r\n")},
                  {"US-LOGO.ANS", withSauce(ansiPiece("zeppelin harbour"), "Harbour Logo",
                                            "Lord Jazz", "ACiD Productions", "19950112")},
                  {"RD-FACE.ANS", withSauce(ansiPiece("quiet marmalade"), "Face", "RaD Man",
                                            "ACiD Productions", "19950120")},
                  {"TALL.BIN", binaryPiece(120, 3)}}));
  tree.lhaPack = root / "1996" / "ice-9601.lha";
  writeBytes(tree.lhaPack,
             lha({{"ICE1.BIN", binaryPiece(25, 1)}, {"ICE2.BIN", binaryPiece(30, 2)}}));
  writeBytes(root / "1996" / "folderpack" / "ONE.ANS", ansiPiece("folder walrus"));
  writeBytes(root / "1996" / "folderpack" / "art" / "TWO.BIN", binaryPiece(25, 5));
  tree.folderPack = root / "1996" / "folderpack";
  tree.nestedPack = root / "1997" / "nested.zip";
  writeBytes(tree.nestedPack, zip({{"OUTER.ANS", ansiPiece("outer lighthouse")},
                                   {"inner.zip", zip({{"IN1.ANS", ansiPiece("inner submarine")},
                                                      {"IN2.BIN", binaryPiece(25, 7)}})}}));
  tree.bigPack = root / "1997" / "big-fifty.zip";
  std::vector<Member> fifty;
  for (unsigned i = 0; i < 50; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "P%02u.BIN", i + 1);
    fifty.push_back({name, binaryPiece(25, i)});
  }
  writeBytes(tree.bigPack, zip(fifty));
  tree.brokenPack = root / "1998" / "broken.zip";
  writeBytes(tree.brokenPack,
             zip({{"GOOD.ANS", ansiPiece("good pelican")}, {"BAD.XB", brokenPiece()}}));
  tree.damaged = root / "1998" / "damaged.zip";
  writeBytes(tree.damaged, bytesOf("this is not a zip at all, only a name"));
  tree.arj = root / "1998" / "old.arj";
  writeBytes(tree.arj, bytesOf("\x60\xEA not really an arj"));
  return tree;
}

}  // namespace mirror_test
