// Books made from art packs, from outside: tall pieces as several pages, the generated menu,
// folders and archives, the limits, and what a reader can reach.
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "author/archive_library.h"
#include "author/book.h"
#include "author/collection.h"
#include "author/file_io.h"
#include "author/viewer_image.h"
#include "helpers.h"
#include "sauce.h"
#include "tests/support/archives.h"

namespace {

using namespace author_test;

// The characters of row `row` (1-based) of page `page`, as a string of CP437 bytes.
std::string rowText(const author::Container& c, int page, std::size_t row) {
  const auto bytes = c.pageBytes(page).subspan((row - 1) * 160, 160);
  std::string out;
  for (std::size_t i = 0; i < 160; i += 2) out += static_cast<char>(bytes[i]);
  return out;
}

std::string pageText(const author::Container& c, int page) {
  std::string out;
  for (long r = 1; r <= c.pageRows(page); ++r)
    out += rowText(c, page, static_cast<std::size_t>(r)) + "\n";
  return out;
}

// The text under a link on page 1.
std::string linkText(const author::Container& c, int page) {
  const auto& e = c.entry(page);
  return rowText(c, 1, e.linkRow)
      .substr(e.linkFirstColumn - 1u, e.linkLastColumn - e.linkFirstColumn + 1u);
}

using Member = std::pair<std::string, std::vector<uint8_t>>;

// An archive written by libarchive in the named format ("zip", "tar", "7zip"), compressed by
// the named filter ("gzip", "xz", ...) when one is named.
std::vector<uint8_t> archive(const std::string& format, const std::vector<Member>& members,
                             const std::string& filter = "") {
  struct archive* a = archive_write_new();
  EXPECT_EQ(archive_write_set_format_by_name(a, format.c_str()), ARCHIVE_OK) << format;
  if (!filter.empty()) {
    EXPECT_EQ(archive_write_add_filter_by_name(a, filter.c_str()), ARCHIVE_OK) << filter;
  }
  std::vector<uint8_t> buffer(4 << 20);
  std::size_t used = 0;
  EXPECT_EQ(archive_write_open_memory(a, buffer.data(), buffer.size(), &used), ARCHIVE_OK);
  for (const auto& [name, content] : members) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_size(entry, static_cast<la_int64_t>(content.size()));
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    EXPECT_EQ(archive_write_header(a, entry), ARCHIVE_OK) << archive_error_string(a);
    EXPECT_EQ(archive_write_data(a, content.data(), content.size()),
              static_cast<la_ssize_t>(content.size()));
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
  buffer.resize(used);
  return buffer;
}

std::vector<uint8_t> lha(const std::vector<Member>& members) {
  return test_support::lhaArchive(members);
}

uint32_t crc32(const std::vector<uint8_t>& data, std::size_t from = 0) {
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = from; i < data.size(); ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320 : crc >> 1;
  }
  return ~crc;
}

void putLittle(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A RAR 1.5-4 archive of one stored member, as WinRAR 2 wrote them: marker, archive header,
// file header, end of archive; each header's CRC is the low half of the CRC-32 of its bytes
// after the CRC field. libarchive reads RAR but does not write it.
std::vector<uint8_t> rar4(const std::string& name, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  auto block = [&](std::vector<uint8_t> header) {  // from HEAD_TYPE on
    const uint32_t crc = crc32(header);
    putLittle(out, crc & 0xFFFF, 2);
    out.insert(out.end(), header.begin(), header.end());
  };
  std::vector<uint8_t> main = {0x73};
  putLittle(main, 0, 2);   // flags
  putLittle(main, 13, 2);  // header size
  putLittle(main, 0, 6);   // reserved
  block(main);
  std::vector<uint8_t> file = {0x74};
  putLittle(file, 0x8000, 2);  // flags: data follow the header
  putLittle(file, 32 + name.size(), 2);
  putLittle(file, content.size(), 4);  // packed size
  putLittle(file, content.size(), 4);  // unpacked size
  file.push_back(0);                   // made on MS-DOS
  putLittle(file, crc32(content), 4);
  putLittle(file, 0x5A9F0000, 4);  // a DOS date and time in 2025
  file.push_back(20);              // version 2.0 needed
  file.push_back(0x30);            // stored
  putLittle(file, name.size(), 2);
  putLittle(file, 0x20, 4);  // archive attribute
  file.insert(file.end(), name.begin(), name.end());
  block(file);
  out.insert(out.end(), content.begin(), content.end());
  std::vector<uint8_t> end = {0x7B};
  putLittle(end, 0x4000, 2);
  putLittle(end, 7, 2);
  block(end);
  return out;
}

// A RAR 5 archive of one stored member: signature, main header, file header, end of archive;
// headers are variable-length numbers after a CRC-32 of the size and the header.
std::vector<uint8_t> rar5(const std::string& name, const std::vector<uint8_t>& content) {
  std::vector<uint8_t> out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
  auto number = [](std::vector<uint8_t>& to, uint64_t value) {
    do {
      to.push_back(static_cast<uint8_t>((value & 0x7F) | (value > 0x7F ? 0x80 : 0)));
      value >>= 7;
    } while (value);
  };
  auto block = [&](const std::vector<uint8_t>& body) {
    std::vector<uint8_t> sized;
    number(sized, body.size());
    sized.insert(sized.end(), body.begin(), body.end());
    putLittle(out, crc32(sized), 4);
    out.insert(out.end(), sized.begin(), sized.end());
  };
  block({1, 0, 0});  // main header: no flags, no archive flags
  std::vector<uint8_t> file;
  number(file, 2);  // file header
  number(file, 2);  // with a data area
  number(file, content.size());
  number(file, 4);  // a CRC-32 of the data is given
  number(file, content.size());
  number(file, 0x20);  // archive attribute
  putLittle(file, crc32(content), 4);
  number(file, 0);  // stored
  number(file, 0);  // made on Windows
  number(file, name.size());
  file.insert(file.end(), name.begin(), name.end());
  block(file);
  out.insert(out.end(), content.begin(), content.end());
  block({5, 0, 0});  // end of archive
  return out;
}

SauceFields titled(const std::string& title) {
  SauceFields fields;
  fields.title = title;
  return fields;
}

// Sets a tar header's checksum field (the block at `at`) to `sum`, as tar writes it.
void setTarChecksum(std::vector<uint8_t>& tar, std::size_t at, long sum) {
  char field[9];
  std::snprintf(field, sizeof field, "%06lo", sum);
  std::copy(field, field + 6, tar.begin() + static_cast<std::ptrdiff_t>(at + 148));
  tar[at + 154] = 0;
  tar[at + 155] = ' ';
}

// The record's lines, parsed.
std::vector<nlohmann::json> record(const std::string& text) {
  std::vector<nlohmann::json> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  return out;
}

std::string screenRowText(const nlohmann::json& frame, std::size_t row) {
  const std::string hex = frame["screen"][row];
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 4)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

TEST(ArtPack, ATallPieceBecomesPagesOfAtMost500RowsAndAMenu) {
  Scratch dir;
  std::vector<uint8_t> tall;
  for (int r = 0; r < 1200; ++r) {
    const auto row = rows(1, static_cast<uint8_t>('0' + r % 10), static_cast<uint8_t>(1 + r % 7));
    tall.insert(tall.end(), row.begin(), row.end());
  }
  dir.write("tall.bin", tall);
  const auto run = screenbook({"pack", "-o", "TALL.EXE", "tall.bin"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto book = readAll(dir / "TALL.EXE");
  const auto c = author::readContainer(book);
  EXPECT_TRUE(c.wellFormed()) << (c.departures.empty() ? "" : c.departures[0].text);
  ASSERT_EQ(c.pageCount, 4);
  EXPECT_EQ(c.pageRows(2), 500);
  EXPECT_EQ(c.pageRows(3), 500);
  EXPECT_EQ(c.pageRows(4), 200);
  // The parts are the piece's rows, in order, nothing lost or repeated.
  std::vector<uint8_t> joined;
  for (int p = 2; p <= 4; ++p)
    joined.insert(joined.end(), c.pageBytes(p).begin(), c.pageBytes(p).end());
  EXPECT_EQ(joined, tall);
  // Each part has its line on the menu, its label the link.
  const std::string menu = pageText(c, 1);
  for (int part = 1; part <= 3; ++part) {
    const std::string title = "tall.bin (part " + std::to_string(part) + " of 3)";
    EXPECT_TRUE(contains(menu, title)) << menu;
    EXPECT_EQ(linkText(c, part + 1).substr(0, 4), " 0" + std::to_string(part) + " ");
    EXPECT_TRUE(contains(linkText(c, part + 1), title)) << linkText(c, part + 1);
  }
  EXPECT_TRUE(contains(rowText(c, 1, c.entries[3].linkRow), "200 rows"));
}

TEST(ArtPack, TheMenuListsSauceTitlesUnderTheDiz) {
  Scratch dir;
  author_test::SauceFields harbour;
  harbour.title = "Harbour at dawn";
  harbour.author = "someone";
  harbour.group = "a group";
  dir.write("pack/b_harbour.ans", author_test::withSauce(bytes("\x1b[36mwaves\r\nmore"), harbour));
  author_test::SauceFields lonely;
  lonely.author = "nobody";  // no title: the file name stands in
  dir.write("pack/a_plain.ans", author_test::withSauce(bytes("\x1b[5;31mblinks"), lonely));
  dir.write("pack/c.bin", rows(3, 'c', 0x2E));
  dir.write("pack/FILE_ID.DIZ", std::string("  Dawn Pack 2026\r\n  three pieces\r\n"));
  dir.write("pack/dawn.nfo", std::string("an info file, a page when the DIZ is there\n"));
  const auto run = screenbook({"pack", "-o", "DAWN.EXE", "pack"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto book = readAll(dir / "DAWN.EXE");
  const auto c = author::readContainer(book);
  EXPECT_TRUE(c.wellFormed());
  ASSERT_EQ(c.pageCount, 5);
  // The DIZ first, centred; then the pack's name; then a line a page in name order.
  EXPECT_TRUE(contains(rowText(c, 1, 1), "Dawn Pack 2026"));
  EXPECT_EQ(rowText(c, 1, 1).find("Dawn"), (80 - 14) / 2);
  EXPECT_TRUE(contains(pageText(c, 1), "pack")) << pageText(c, 1);
  const std::vector<std::pair<std::string, std::string>> lines = {
      {" 01  a_plain.ans", "nobody"},
      {" 02  Harbour at dawn", "someone / a group"},
      {" 03  c.bin", "3 rows"},
      {" 04  dawn.nfo", "1 row "}};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int page = static_cast<int>(i) + 2;
    EXPECT_TRUE(contains(linkText(c, page), lines[i].first)) << linkText(c, page);
    EXPECT_TRUE(contains(rowText(c, 1, c.entry(page).linkRow), lines[i].second))
        << rowText(c, 1, c.entry(page).linkRow);
  }
  EXPECT_EQ(c.pageBytes(3)[0], 'w') << "page 3 is the harbour piece";
  // The demo book's colours, never bit 7: the label yellow on red, the frame light cyan on blue.
  const auto menuBytes = c.pageBytes(1);
  for (std::size_t i = 1; i < menuBytes.size(); i += 2) ASSERT_EQ(menuBytes[i] & 0x80, 0) << i;
  const std::size_t labelRow = c.entries[1].linkRow;
  EXPECT_EQ(menuBytes[(labelRow - 1) * 160 + 2 * 3 + 1], 0x4E);
  EXPECT_EQ(menuBytes[(labelRow - 1) * 160 + 1], 0x1B);
  EXPECT_EQ(menuBytes[(labelRow - 1) * 160], 0xBA) << "the frame's double line";
}

// Pieces from several folders are listed under their folders, so that three pieces named
// same.ans are told apart; only a FILE_ID.DIZ at the pack's top heads the menu (one in a
// subfolder is that folder's page), also when an archive holds the pack in one folder.
TEST(ArtPack, TheMenuGroupsPiecesByFolderAndOnlyTheTopDizHeadsIt) {
  const std::vector<Member> pieces = {
      {"a/same.ans", bytes("piece in a\r\n")}, {"b/FILE_ID.DIZ", bytes("b's own diz\r\n")},
      {"b/same.ans", bytes("piece in b\r\n")}, {"c/same.ans", bytes("piece in c\r\n")},
      {"top.ans", bytes("at the top\r\n")},
  };
  struct Case {
    const char* name;
    std::vector<Member> members;
    const char* heading;  // the menu's heading of the top's files, with the pack's name
    bool topDiz;
  };
  std::vector<Member> withDiz = pieces;
  withDiz.push_back({"FILE_ID.DIZ", bytes("THE PACK ITSELF\r\n")});
  std::vector<Member> inOneFolder;
  for (const auto& [name, content] : withDiz) inOneFolder.push_back({"root/" + name, content});
  const std::vector<Case> cases = {
      {"a DIZ in a subfolder only", pieces, "pack/", false},
      {"a DIZ at the top too", withDiz, "pack/", true},
      {"all in one folder of the archive", inOneFolder, "pack/", true},
  };
  for (const auto& test : cases) {
    Scratch dir;
    dir.write("pack.zip", archive("zip", test.members));
    const auto run = screenbook({"pack", "-o", "PACK.EXE", "pack.zip"}, dir.path());
    ASSERT_EQ(run.status, 0) << test.name << ": " << run.err;
    const auto bookBytes = readAll(dir / "PACK.EXE");
    const auto c = author::readContainer(bookBytes);
    ASSERT_TRUE(c.wellFormed()) << test.name;
    ASSERT_EQ(c.pageCount, 6) << test.name << ": the menu, a, b's DIZ, b, c, top";
    EXPECT_EQ(contains(rowText(c, 1, 1), "THE PACK ITSELF"), test.topDiz) << test.name;
    EXPECT_FALSE(contains(pageText(c, 1), "b's own diz")) << test.name << "\n" << pageText(c, 1);
    // Each page's line, and the heading nearest above it.
    auto headingOf = [&](int page) {
      for (std::size_t row = c.entry(page).linkRow; row > 0; --row) {
        const std::string text = rowText(c, 1, row);
        const auto at = text.find("pack/");
        if (at != std::string::npos) return text.substr(at, text.find(' ', at) - at);
      }
      return std::string();
    };
    const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
        {"same.ans", "pack/a/", "piece in a"},   {"FILE_ID.DIZ", "pack/b/", "b's own diz"},
        {"same.ans", "pack/b/", "piece in b"},   {"same.ans", "pack/c/", "piece in c"},
        {"top.ans", test.heading, "at the top"},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
      const int page = static_cast<int>(i) + 2;
      const auto& [name, heading, text] = expected[i];
      EXPECT_TRUE(contains(linkText(c, page), name)) << test.name << ": " << linkText(c, page);
      EXPECT_EQ(headingOf(page), heading) << test.name << ": page " << page << "\n"
                                          << pageText(c, 1);
      EXPECT_TRUE(contains(rowText(c, page, 1), text)) << test.name << ": page " << page;
    }
  }
}

// info of a pack lists every file (name, format, size, SAUCE, rows, what becomes of it), as
// text and as JSON, also when a piece needs --force and pack refuses the pack; its size and
// kind are the archive's.
TEST(ArtPack, InfoOfAPackListsEveryFileAndItsVerdict) {
  author_test::SauceFields harbour;
  harbour.title = "Harbour";
  harbour.author = "someone";
  harbour.group = "a group";
  harbour.date = "19961231";
  const auto titled = author_test::withSauce(bytes("\x1b[36mwaves\r\nmore\r\n"), harbour);
  std::vector<Member> members = {
      {"FILE_ID.DIZ", bytes("the pack\r\n")},
      {"README.MD", bytes("# not art")},
      {"harbour.ans", titled},
      {"tall.bin", rows(600, 't')},
      {"wide.txt", bytes(std::string(100, 'w') + "\n")},
  };
  for (int i = 0; i < 42; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "z%02d.bin", i);
    members.push_back({name, rows(1, 'z')});
  }
  Scratch dir;
  dir.write("pack.zip", archive("zip", members));
  const auto zipBytes = readAll(dir / "pack.zip").size();

  {
    // info judges as pack would: without --force the wide piece stops the pack.
    const auto text = screenbook({"info", "pack.zip"}, dir.path());
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_TRUE(contains(text.out, "pack.zip: ZIP")) << text.out;
    EXPECT_TRUE(
        contains(text.out, std::to_string(zipBytes) + " bytes, 47 files: 45 pieces, 1 skipped"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "no book: pack refuses it")) << text.out;
    EXPECT_TRUE(contains(text.out, "README.MD: 9 bytes; skipped: not art")) << text.out;
    EXPECT_TRUE(contains(text.out, "FILE_ID.DIZ: txt, 10 bytes, 1 row; heads the menu"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "harbour.ans: ans, " + std::to_string(titled.size()) +
                                       " bytes, 2 rows; SAUCE title \"Harbour\", author "
                                       "\"someone\", group \"a group\", date 1996-12-31; page 2"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "tall.bin: bin, 96000 bytes, 600 rows; pages 3-4\n"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "wide.txt: txt, 101 bytes, 1 row; page 5 with --force"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "z39.bin: bin, 160 bytes, 1 row; page 2 of volume 2"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "z38.bin: bin, 160 bytes, 1 row; page 44\n")) << text.out;
  }

  const auto run = screenbook({"info", "--json", "pack.zip"}, dir.path());
  EXPECT_EQ(run.status, 1) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  EXPECT_EQ(j["kind"], "archive");
  EXPECT_EQ(j["bytes"], zipBytes);
  EXPECT_TRUE(j["book"].is_null());
  EXPECT_FALSE(j["packErrors"].empty());
  ASSERT_EQ(j["files"].size(), members.size());
  std::map<std::string, nlohmann::json> byName;
  for (const auto& f : j["files"]) byName[f["name"]] = f;
  for (const auto& [name, content] : members) {
    ASSERT_TRUE(byName.contains(name)) << name;
    EXPECT_EQ(byName[name]["bytes"], content.size()) << name;
  }
  EXPECT_EQ(byName["README.MD"]["role"], "skipped");
  EXPECT_TRUE(byName["README.MD"]["placed"].is_null());
  EXPECT_EQ(byName["FILE_ID.DIZ"]["role"], "about");
  EXPECT_EQ(byName["harbour.ans"]["sauce"]["title"], "Harbour");
  EXPECT_EQ(byName["harbour.ans"]["sauce"]["author"], "someone");
  EXPECT_EQ(byName["harbour.ans"]["sauce"]["group"], "a group");
  EXPECT_EQ(byName["harbour.ans"]["sauce"]["dateText"], "1996-12-31");
  EXPECT_EQ(byName["harbour.ans"]["rows"], 2);
  EXPECT_EQ(byName["tall.bin"]["placed"]["pages"], 2);
  EXPECT_EQ(byName["wide.txt"]["width"], 100);
  EXPECT_FALSE(byName["wide.txt"]["needsForce"].empty());
  EXPECT_EQ(byName["wide.txt"]["placed"]["firstPage"], 5);
  EXPECT_EQ(byName["z41.bin"]["placed"]["volume"], 2);
  EXPECT_EQ(j["volumes"], nlohmann::json::array({"pack.EXE", "pack-2.EXE"}));

  // With every piece fit for a book, the book pack makes is reported too, and pack places
  // the pieces where info said.
  members.erase(members.begin() + 4);  // wide.txt
  dir.write("fit.zip", archive("zip", members));
  const auto fit = screenbook({"info", "--json", "fit.zip"}, dir.path());
  EXPECT_EQ(fit.status, 0) << fit.err;
  const auto k = nlohmann::json::parse(fit.out);
  ASSERT_FALSE(k["book"].is_null());
  EXPECT_EQ(k["book"]["table"]["pageCount"], 44);
  ASSERT_EQ(screenbook({"pack", "-o", "FIT.EXE", "fit.zip"}, dir.path()).status, 0);
  const auto second = readAll(dir / "FIT-2.EXE");
  const auto c = author::readContainer(second);
  for (const auto& f : k["files"]) {
    if (f["placed"].is_null() || f["placed"]["volume"] != 2) continue;
    const int page = f["placed"]["firstPage"];
    EXPECT_TRUE(contains(linkText(c, page), f["name"].get<std::string>())) << f["name"];
  }
}

// Long lists are cut: past 30 skipped files pack says how many more and where all are listed;
// a --force that leaves out many pages names the first 30 and counts the rest.
TEST(ArtPack, LongListsOfSkippedAndLeftOutFilesAreSummarised) {
  Scratch dir;
  std::vector<Member> members = {{"one.ans", bytes("one\r\n")}, {"two.ans", bytes("two\r\n")}};
  for (int i = 0; i < 45; ++i)
    members.push_back({"notes" + std::to_string(i) + ".md", bytes("# x")});
  dir.write("many.zip", archive("zip", members));
  for (const std::string command : {"pack", "view", "info"}) {
    std::vector<std::string> args = {command};
    if (command == "pack") args = {"pack", "-o", "MANY.EXE"};
    if (command == "view") {
      dir.write("quit.script", std::string("at 300 press esc\nat 350 release esc\n"));
      args = {"view", "--script", "quit.script"};
    }
    args.push_back("many.zip");
    const auto run = screenbook(args, dir.path());
    std::size_t named = 0;
    for (std::size_t at = run.err.find("skipped many.zip:notes"); at != std::string::npos;
         at = run.err.find("skipped many.zip:notes", at + 1))
      ++named;
    EXPECT_EQ(named, 30u) << command << ": " << run.err;
    EXPECT_TRUE(contains(run.err,
                         "skipped 15 more files (45 in all; screenbook info --json "
                         "many.zip lists every file and why)"))
        << command << ": " << run.err;
  }
  EXPECT_TRUE(std::filesystem::exists(dir / "MANY.EXE"));

  dir.write("menu.bin", rows(10));
  std::vector<std::string> args = {"pack", "--force", "-o", "OWN.EXE", "menu.bin"};
  for (int i = 0; i < 79; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%d.bin", i);
    dir.write(name, rows(1));
    args.push_back(std::string(name) + "@5:1-8");
  }
  const auto forced = screenbook(args, dir.path());
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_TRUE(contains(forced.err, "left out: p43.bin, p44.bin,")) << forced.err;
  EXPECT_TRUE(contains(forced.err, "p72.bin and 6 more\n")) << forced.err;
  EXPECT_FALSE(contains(forced.err, "p73.bin")) << forced.err;
}

// html names a pack's page after the pack, not its DIZ's first line; and takes a book that a
// file list appended a SAUCE record to, as the viewer shows it, named by the record's title.
TEST(ArtPack, HtmlOfAPackIsTitledByThePackAndTakesABookWithSauceAppended) {
  Scratch dir;
  dir.write("dawn/FILE_ID.DIZ", std::string("THE DIZ LINE\r\n"));
  dir.write("dawn/a.ans", std::string("first\r\n"));
  dir.write("dawn/b.ans", std::string("second\r\n"));
  auto titleOf = [&](const std::string& file) {
    const auto bytes = readAll(dir / file);
    const std::string html(bytes.begin(), bytes.end());
    const auto at = html.find("<title>");
    return at == std::string::npos ? std::string("(none)")
                                   : html.substr(at + 7, html.find("</title>") - at - 7);
  };
  const auto fromFolder = screenbook({"html", "dawn", "-o", "dawn.html"}, dir.path());
  if (contains(fromFolder.err, "not available in this build"))
    GTEST_SKIP() << "this build has no emscripten: " << fromFolder.err;
  ASSERT_EQ(fromFolder.status, 0) << fromFolder.err;
  EXPECT_EQ(titleOf("dawn.html"), "dawn");

  ASSERT_EQ(screenbook({"pack", "-o", "DAWN.EXE", "dawn"}, dir.path()).status, 0);
  author_test::SauceFields listed;
  listed.title = "Listed by a BBS";
  listed.dataType = 8;  // executable
  listed.fileType = 0;
  const auto book = readAll(dir / "DAWN.EXE");
  dir.write("LISTED.EXE", author_test::withSauce(book, listed));
  const auto fromBook = screenbook({"html", "LISTED.EXE", "-o", "listed.html"}, dir.path());
  ASSERT_EQ(fromBook.status, 0) << fromBook.err;
  EXPECT_EQ(titleOf("listed.html"), "Listed by a BBS");
  // Bytes that are no record past the rows (of a book with nothing behind them) are still
  // refused.
  ASSERT_EQ(screenbook({"pack", "-o", "PLAIN.EXE", "dawn/a.ans", "dawn/b.ans"}, dir.path()).status,
            0);
  auto broken = readAll(dir / "PLAIN.EXE");
  broken.insert(broken.end(), 129, 'x');
  dir.write("BROKEN.EXE", broken);
  const auto refused = screenbook({"html", "BROKEN.EXE", "-o", "broken.html"}, dir.path());
  EXPECT_EQ(refused.status, 1) << refused.err;
  EXPECT_TRUE(contains(refused.err, "not a well-formed book")) << refused.err;
}

std::string textOf(const std::filesystem::path& path) {
  const auto bytes = readAll(path);
  return {bytes.begin(), bytes.end()};
}

// unpack of a book made from a pack gives each piece back under its name, in its folder, with
// its SAUCE record; a tall piece's parts as NAME-1, NAME-2; and its book file packs the same
// book again, byte for byte. Names that would leave the folder stay inside it.
TEST(ArtPack, UnpackKeepsNamesAndSauceAndPacksTheSameBookAgain) {
  author_test::SauceFields harbour;
  harbour.title = "Harbour";
  harbour.author = "someone";
  harbour.comments = {"a comment line"};
  // An XBin of one cell with a palette (colour c's red 8c of 63) and a font of its own.
  std::vector<uint8_t> ownLook = {'X', 'B', 'I', 'N', 0x1A, 1, 0, 1, 0, 8, 0x03};
  for (int colour = 0; colour < 16; ++colour)
    ownLook.insert(ownLook.end(), {static_cast<uint8_t>(colour * 8 % 64), 0, 0});
  ownLook.resize(ownLook.size() + 8 * 256, 0x18);
  ownLook.insert(ownLook.end(), {'o', 0x07});
  const auto waves = bytes("\x1b[36mwaves\r\n");
  const auto titled = author_test::withSauce(waves, harbour);
  const std::vector<Member> members = {
      {"FILE_ID.DIZ", bytes("the pack\r\n")},
      {"a/same.ans", bytes("in a\r\n")},
      {"b/same.ans", titled},
      {"c/same.ans", bytes("in c\r\n")},
      {"tall.bin", rows(600, 't')},
      {"../escape.ans", bytes("outside?\r\n")},
      {"c/SAME.BIN", rows(1, 's')},
      {"own.xb", ownLook},
  };
  Scratch dir;
  dir.write("pack.zip", archive("zip", members));
  ASSERT_EQ(screenbook({"pack", "-o", "PACK.EXE", "pack.zip"}, dir.path()).status, 0);
  const auto run = screenbook({"unpack", "PACK.EXE", "out"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(textOf(dir / "out/book.txt"), "name b/same.ans"))
      << textOf(dir / "out/book.txt");
  // Each piece under its own name and folder, its rows then its SAUCE record as it had it.
  const auto b = readAll(dir / "out/b/same.bin");
  ASSERT_GE(b.size(), 160u);
  const auto kept = author::splitSauce(b);
  ASSERT_TRUE(kept.sauce.has_value());
  EXPECT_EQ(kept.sauce->title, "Harbour");
  EXPECT_EQ(kept.sauce->author, "someone");
  EXPECT_EQ(kept.sauce->comments, std::vector<std::string>{"a comment line"});
  const std::size_t recordBytes = titled.size() - waves.size();
  EXPECT_EQ(b.size(), 160 + recordBytes);
  EXPECT_EQ(std::vector<uint8_t>(b.end() - static_cast<long>(recordBytes), b.end()),
            std::vector<uint8_t>(titled.begin() + static_cast<long>(waves.size()), titled.end()))
      << "the record's bytes as the piece ended";
  EXPECT_EQ(readAll(dir / "out/a/same.bin").size(), 160u);
  EXPECT_EQ(readAll(dir / "out/a/same.bin")[0], 'i');
  EXPECT_EQ(readAll(dir / "out/c/same.bin")[6], 'c');
  EXPECT_EQ(readAll(dir / "out/c/SAME~2.bin")[0], 's') << "a name taken, case aside";
  EXPECT_EQ(readAll(dir / "out/tall-1.bin").size() + readAll(dir / "out/tall-2.bin").size(),
            600u * 160);
  EXPECT_TRUE(std::filesystem::exists(dir / "out/escape.bin"));
  EXPECT_FALSE(std::filesystem::exists(dir / "escape.bin"));

  // A piece's own font and palette beside its page, as the book holds them.
  const auto font = readAll(dir / "out/own.fnt");
  EXPECT_EQ(font.size(), 8u * 256);
  EXPECT_TRUE(std::all_of(font.begin(), font.end(), [](uint8_t byte) { return byte == 0x18; }));
  const auto palette = readAll(dir / "out/own.pal");
  ASSERT_EQ(palette.size(), 48u);
  EXPECT_EQ(palette[3], 0x20) << "colour 1's red, 8 of 63 as 0-255";
  EXPECT_TRUE(contains(textOf(dir / "out/book.txt"), "font own.fnt palette own.pal"))
      << textOf(dir / "out/book.txt");

  ASSERT_EQ(screenbook({"pack", "-o", "AGAIN.EXE", "out/book.txt"}, dir.path()).status, 0);
  EXPECT_EQ(readAll(dir / "AGAIN.EXE"), readAll(dir / "PACK.EXE")) << "the same book";
  // And once more, from the book packed again.
  ASSERT_EQ(screenbook({"unpack", "AGAIN.EXE", "again"}, dir.path()).status, 0);
  EXPECT_EQ(readAll(dir / "again/b/same.bin"), b);
  EXPECT_EQ(textOf(dir / "again/book.txt"), textOf(dir / "out/book.txt"));
}

TEST(ArtPack, AnAnsiColouredDizShowsItsColoursNotItsEscapes) {
  Scratch dir;
  dir.write("pack/one.ans", bytes("\x1b[32mone\r\n"));
  dir.write("pack/two.ans", bytes("\x1b[33mtwo\r\n"));
  dir.write("pack/FILE_ID.DIZ", bytes("\x1b[1;33mCOOL\x1b[0m \x1b[31mPACK\x1b[0m\r\n"));
  const auto run = screenbook({"pack", "-o", "COOL.EXE", "pack"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(contains(run.err, "U+001B")) << run.err;
  const auto book = readAll(dir / "COOL.EXE");
  const auto c = author::readContainer(book);
  const std::string top = rowText(c, 1, 1);
  EXPECT_TRUE(contains(top, "COOL PACK")) << top;
  EXPECT_FALSE(contains(top, "[1;33m")) << top;
  const auto menu = c.pageBytes(1);
  const std::size_t cool = top.find("COOL"), pack = top.find("PACK");
  EXPECT_EQ(menu[2 * cool + 1], 0x0E) << "yellow";
  EXPECT_EQ(menu[2 * pack + 1], 0x04) << "red";
}

TEST(ArtPack, AClickOnAMenuLineOpensItsPage) {
  Scratch dir;
  dir.write("one.bin", rows(30, '1', 0x1F));
  dir.write("two.bin", rows(30, '2', 0x2F));
  ASSERT_EQ(screenbook({"pack", "-o", "TWO.EXE", "one.bin", "two.bin"}, dir.path()).status, 0);
  const auto bookBytes = readAll(dir / "TWO.EXE");
  const auto c = author::readContainer(bookBytes);
  ASSERT_EQ(c.pageCount, 3);
  const auto& link = c.entries[2];  // two.bin's line
  ASSERT_LE(link.linkRow, 25) << "the line is on the first screen";
  const std::string script =
      "at 200 mouse " + std::to_string(link.linkFirstColumn + 5) + " " +
      std::to_string(link.linkRow - 1) +
      "\nat 250 left down\nat 300 left up\nat 600 press esc\nat 650 release esc\n"
      "at 900 press esc\nat 950 release esc\n";
  dir.write("click.txt", script);
  const auto run = screenbook({"view", "--script", "click.txt", "TWO.EXE"}, dir.path());
  ASSERT_EQ(run.status, 154) << run.err;
  bool sawTwo = false, sawOne = false;
  for (const auto& line : record(run.out)) {
    if (!line.contains("screen") || line.contains("end")) continue;
    const std::string top = screenRowText(line, 0);
    sawTwo = sawTwo || top == std::string(80, '2');
    sawOne = sawOne || top == std::string(80, '1');
  }
  EXPECT_TRUE(sawTwo) << "the click on two.bin's line opened page 3";
  EXPECT_FALSE(sawOne) << "and not page 2";
}

TEST(ArtPack, AFolderAndItsArchivesGiveTheSameBook) {
  Scratch dir;
  author_test::SauceFields sauce;
  sauce.title = "Night";
  const std::vector<Member> members = {
      {"NIGHT.ANS", author_test::withSauce(bytes("\x1b[1;34mstars\r\n\x1b[0mand moon"), sauce)},
      {"city.xb", {'X', 'B', 'I', 'N', 0x1A, 2, 0, 1, 0, 16, 0, 'o', 0x2A, 'k', 0x2B}},
      {"art/rows.bin", rows(600, 'r', 0x5D)},
      {"FILE_ID.DIZ", bytes("Night pack\r\n")},
      {"VIEW.COM", bytes("MZ not really")},
  };
  for (const auto& [name, content] : members) dir.write("night/" + name, content);
  dir.write("night.zip", archive("zip", members));
  dir.write("night.tar", archive("paxr", members));
  dir.write("night.7z", archive("7zip", members));
  dir.write("night.lzh", lha(members));
  const auto folder = screenbook({"pack", "-o", "FOLDER.EXE", "night"}, dir.path());
  ASSERT_EQ(folder.status, 0) << folder.err;
  EXPECT_TRUE(contains(folder.err, "skipped night/VIEW.COM (an executable")) << folder.err;
  const auto bookBytes = readAll(dir / "FOLDER.EXE");
  const auto c = author::readContainer(bookBytes);
  EXPECT_EQ(c.pageCount, 5) << "the menu, rows.bin in two parts, city.xb, NIGHT.ANS";
  EXPECT_TRUE(contains(linkText(c, 2), "rows.bin (part 1 of 2)"));
  EXPECT_TRUE(contains(linkText(c, 5), "Night"));
  for (const std::string archiveName : {"night.zip", "night.tar", "night.7z", "night.lzh"}) {
    const auto run = screenbook({"pack", "-o", "ARCHIVE.EXE", archiveName}, dir.path());
    ASSERT_EQ(run.status, 0) << archiveName << ": " << run.err;
    EXPECT_TRUE(contains(run.err, "skipped " + archiveName + ":VIEW.COM (an executable"))
        << run.err;
    EXPECT_EQ(readAll(dir / "ARCHIVE.EXE"), readAll(dir / "FOLDER.EXE")) << archiveName;
  }
}

TEST(ArtPack, InfoAndRenderTakeAFolderOrAnArchiveAsTheBookPackMakes) {
  // An archive is no page of its own: a tar holds its members' bytes as they are, so its
  // content looks like ANSI, and a zip's like nothing known.
  Scratch dir;
  const std::vector<Member> members = {
      {"one.ans", bytes("\x1b[1;33;44mfirst\r\n")},
      {"two.ans", bytes("\x1b[0;31msecond\r\nline\r\n")},
      {"README.MD", bytes("# not art\n")},
  };
  for (const auto& [name, content] : members) dir.write("pack/" + name, content);
  dir.write("pack.zip", archive("zip", members));
  dir.write("pack.tar", archive("paxr", members));
  ASSERT_EQ(screenbook({"pack", "-o", "BOOK.EXE", "pack"}, dir.path()).status, 0);
  const auto book = screenbook({"info", "BOOK.EXE"}, dir.path());
  ASSERT_EQ(book.status, 0) << book.err;
  ASSERT_EQ(screenbook({"render", "BOOK.EXE", "--all", "-o", "book"}, dir.path()).status, 0);
  for (const std::string source : {"pack", "pack.zip", "pack.tar"}) {
    const auto info = screenbook({"info", source}, dir.path());
    EXPECT_EQ(info.status, 0) << source << ": " << info.err;
    EXPECT_TRUE(contains(info.out, "pageCount 3")) << source << ":\n" << info.out;
    EXPECT_TRUE(contains(info.err, "README.MD (not art")) << source << ": " << info.err;
    const auto render =
        screenbook({"render", source, "--all", "-o", source + ".pages"}, dir.path());
    ASSERT_EQ(render.status, 0) << source << ": " << render.err;
    for (const std::string page : {"page01.png", "page02.png", "page03.png"})
      EXPECT_EQ(readAll(dir / (source + ".pages") / page), readAll(dir / "book" / page))
          << source << " " << page;
    EXPECT_FALSE(std::filesystem::exists(dir / (source + ".pages") / "page04.png")) << source;
  }
}

TEST(ArtPack, SkipsWhatIsNotArtAndNamesEachFile) {
  Scratch dir;
  const std::vector<Member> members = {
      {"piece.ans", bytes("\x1b[32mgreen")},
      {"fake.ans", bytes("MZ an executable dressed as art")},
      {"readme.md", bytes("# not art")},
      {"saucy.dat", author_test::withSauce(bytes("\x1b[33mart by its record"), {})},
      {"inner.zip", archive("zip", {{"deep.ans", bytes("deep")}})},
      {"__MACOSX/._piece.ans", bytes("\x00\x05\x16\x07")},
      {"empty.txt", {}},
  };
  dir.write("mixed.zip", archive("zip", members));
  const auto run = screenbook({"pack", "-o", "MIXED.EXE", "mixed.zip"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::string skipped :
       {"mixed.zip:fake.ans (an executable", "mixed.zip:readme.md (not art",
        "mixed.zip:inner.zip (an archive inside", "mixed.zip:__MACOSX/._piece.ans",
        "mixed.zip:empty.txt (empty"})
    EXPECT_TRUE(contains(run.err, "skipped " + skipped)) << skipped << " in\n" << run.err;
  const auto bookBytes = readAll(dir / "MIXED.EXE");
  const auto c = author::readContainer(bookBytes);
  ASSERT_EQ(c.pageCount, 3) << "the menu, piece.ans, saucy.dat";
  EXPECT_EQ(c.pageBytes(2)[0], 'g');
  EXPECT_EQ(c.pageBytes(3)[0], 'a');

  dir.write("none.zip", archive("zip", {{"readme.md", bytes("# not art")}}));
  const auto none = screenbook({"pack", "-o", "NONE.EXE", "none.zip"}, dir.path());
  EXPECT_EQ(none.status, 1);
  EXPECT_TRUE(contains(none.err, "none.zip: no art files in it")) << none.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "NONE.EXE"));
}

// More pages than a book holds: volumes, each a well-formed book with its own menu, the pieces
// in the pack's order, a tall piece's parts together, nothing left out (with or without
// --force).
TEST(ArtPack, MoreThanABookHoldsBecomesVolumes) {
  struct Case {
    const char* name;
    std::size_t small, tall;      // pieces of 2 rows, then pieces of 600 rows (two parts each)
    std::vector<int> pageCounts;  // each volume's pages, its menu included
  };
  const std::vector<Case> cases = {
      {"43 pieces and the menu", 43, 0, {44}},
      {"44 pieces", 44, 0, {44, 2}},
      {"42 pieces and one in two parts", 42, 1, {43, 3}},
      {"41 pieces and one in two parts", 41, 1, {44}},
      {"50 pieces", 50, 0, {44, 8}},
      {"90 pieces", 90, 0, {44, 44, 5}},
      {"20 pieces and 30 in two parts", 20, 30, {43, 39}},
      {"43 in two parts", 0, 43, {43, 43, 3}},
  };
  for (const auto& test : cases) {
    for (const bool force : {false, true}) {
      const std::string name = std::string(test.name) + (force ? " (--force)" : "");
      Scratch dir;
      std::vector<Member> members;
      std::vector<std::string> expected;  // the menu lines' names, in the pack's order
      for (std::size_t i = 0; i < test.small + test.tall; ++i) {
        char file[32];
        std::snprintf(file, sizeof file, "p%02zu.bin", i);
        members.push_back(
            {file, rows(i < test.small ? 2 : 600, static_cast<uint8_t>('A' + i % 26))});
        if (i < test.small) {
          expected.push_back(file);
        } else {
          expected.push_back(std::string(file) + " (part 1 of 2)");
          expected.push_back(std::string(file) + " (part 2 of 2)");
        }
      }
      dir.write("many.zip", archive("zip", members));
      std::vector<std::string> args = {"pack", "-o", "MANY.EXE", "many.zip"};
      if (force) args.insert(args.begin() + 1, "--force");
      const auto run = screenbook(args, dir.path());
      ASSERT_EQ(run.status, 0) << name << ": " << run.err;
      EXPECT_FALSE(contains(run.err, "left out")) << name << ": " << run.err;

      const std::size_t volumes = test.pageCounts.size();
      std::vector<std::string> listed;
      for (std::size_t k = 1; k <= volumes + 1; ++k) {
        const std::string file = k == 1 ? "MANY.EXE" : "MANY-" + std::to_string(k) + ".EXE";
        if (k > volumes) {
          EXPECT_FALSE(std::filesystem::exists(dir / file)) << name << ": " << file;
          continue;
        }
        ASSERT_TRUE(std::filesystem::exists(dir / file)) << name << ": " << file;
        const auto bookBytes = readAll(dir / file);
        const auto c = author::readContainer(bookBytes);
        EXPECT_TRUE(c.wellFormed()) << name << ": " << file;
        EXPECT_EQ(c.pageCount, test.pageCounts[k - 1]) << name << ": " << file;
        const std::string menu = pageText(c, 1);
        if (volumes > 1) {
          EXPECT_TRUE(
              contains(menu, "volume " + std::to_string(k) + " of " + std::to_string(volumes)))
              << name << ": " << file << "\n"
              << menu;
          for (std::size_t other = 1; other <= volumes; ++other) {
            const std::string otherName =
                other == 1 ? "MANY.EXE" : "MANY-" + std::to_string(other) + ".EXE";
            EXPECT_EQ(contains(menu, otherName), other != k)
                << name << ": " << file << " naming " << otherName << "\n"
                << menu;
          }
        } else {
          EXPECT_FALSE(contains(menu, "volume")) << name << "\n" << menu;
        }
        for (int p = 2; p <= c.pages(); ++p) {
          std::string line = linkText(c, p);
          line = line.substr(5, line.find_last_not_of(' ') - 4);  // past the label " 01 "
          listed.push_back(line);
        }
      }
      EXPECT_EQ(listed, expected) << name << ": every piece once, in order, parts together";
      if (volumes > 1) {
        EXPECT_TRUE(contains(run.err, std::to_string(test.small + test.tall) + " pieces in " +
                                          std::to_string(volumes) + " volumes"))
            << name << ": " << run.err;
      }
    }
  }
}

// Volumes keep DOS names: the stem gives way to the volume's number.
TEST(ArtPack, VolumesAreNamedAsDosCanShowThem) {
  struct Case {
    const char* output;
    std::size_t number;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"OUT.EXE", 1, "OUT.EXE"},
      {"OUT.EXE", 2, "OUT-2.EXE"},
      {"ARTPACK1.EXE", 2, "ARTPAC-2.EXE"},
      {"ARTPACK1.EXE", 10, "ARTPA-10.EXE"},
      {"ABCDE.EXE", 12, "ABCDE-12.EXE"},
      {"dir/A.EXE", 3, "dir/A-3.EXE"},
      {"BOOK", 2, "BOOK-2"},
      {"a-long-name.exe", 2, "a-long-name-2.exe"},
  };
  for (const auto& test : cases)
    EXPECT_EQ(author::volumeFileName(test.output, test.number), test.name)
        << test.output << " volume " << test.number;

  // And the command writes them so.
  Scratch dir;
  std::vector<Member> members;
  for (int i = 0; i < 44; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%02d.bin", i);
    members.push_back({name, rows(2, 'x')});
  }
  dir.write("many.zip", archive("zip", members));
  const auto run = screenbook({"pack", "-o", "ARTPACK1.EXE", "many.zip"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "ARTPACK1.EXE"));
  EXPECT_TRUE(std::filesystem::exists(dir / "ARTPAC-2.EXE"));
  const auto second = readAll(dir / "ARTPAC-2.EXE");
  EXPECT_TRUE(contains(pageText(author::readContainer(second), 1), "ARTPACK1.EXE"));
}

// view shows a pack of volumes from its first, and says so.
TEST(ArtPack, ViewingAPackOfVolumesShowsTheFirstAndSaysSo) {
  Scratch dir;
  std::vector<Member> members;
  for (int i = 0; i < 50; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "p%02d.bin", i);
    members.push_back({name, rows(2, 'x')});
  }
  dir.write("many.zip", archive("zip", members));
  dir.write("quit.script", std::string("at 300 press esc\nat 350 release esc\n"));
  const auto run = screenbook({"view", "--script", "quit.script", "many.zip"}, dir.path());
  EXPECT_EQ(run.status, 154) << run.err;
  EXPECT_TRUE(contains(run.err, "50 pieces in 2 volumes")) << run.err;
  EXPECT_TRUE(contains(run.err, "shown: volume 1 of 2")) << run.err;
}

TEST(ArtPack, AnOwnMenuKeepsItsLinksAndUnreachablePagesAreSaid) {
  Scratch dir;
  dir.write("menu.txt", std::string("my menu\n[one]\n[two]\n"));
  dir.write("one.bin", rows(3, '1'));
  dir.write("two.bin", rows(3, '2'));
  dir.write("three.bin", rows(3, '3'));
  const auto run = screenbook({"pack", "--menu", "menu.txt", "-o", "OWN.EXE", "one.bin@2:1-5",
                               "two.bin@3:1-5", "three.bin"},
                              dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "warning: page 4 (three.bin) has no link on page 1")) << run.err;
  const auto bookBytes = readAll(dir / "OWN.EXE");
  const auto c = author::readContainer(bookBytes);
  ASSERT_EQ(c.pageCount, 4);
  EXPECT_EQ(rowText(c, 1, 1).substr(0, 7), "my menu");
  EXPECT_EQ(c.entries[1], (author::PageEntry{3, 1, 5, 2}));
  EXPECT_EQ(c.entries[2], (author::PageEntry{6, 1, 5, 3}));
  // info counts an unreachable page as a departure from a well-formed book.
  ASSERT_FALSE(c.wellFormed());
  ASSERT_EQ(c.departures.size(), 1u);
  EXPECT_EQ(c.departures[0].rule, "unreachable-page");
  const auto info = screenbook({"info", "--json", "OWN.EXE"}, dir.path());
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(nlohmann::json::parse(info.out)["departures"][0]["rule"], "unreachable-page");

  // A link wholly under an earlier page's link opens that page instead: unreachable too.
  const auto hidden = screenbook(
      {"pack", "-o", "HIDDEN.EXE", "one.bin", "two.bin@2:1-10", "three.bin@2:3-5"}, dir.path());
  ASSERT_EQ(hidden.status, 0) << hidden.err;
  EXPECT_TRUE(contains(hidden.err, "page 3 (three.bin) has no link on page 1")) << hidden.err;
  // --no-menu packs the pages as listed even without links, and says what cannot be reached.
  const auto plain =
      screenbook({"pack", "--no-menu", "-o", "PLAIN.EXE", "one.bin", "two.bin"}, dir.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_TRUE(contains(plain.err, "page 2 (two.bin) has no link")) << plain.err;
  const auto plainBytes = readAll(dir / "PLAIN.EXE");
  EXPECT_EQ(author::readContainer(plainBytes).pageCount, 2);
}

// Bright backgrounds (iCE colours): the piece packs as it is, into a book that carries the
// viewer built for them, and the scripted run shows them with blinking off.
TEST(ArtPack, BrightBackgroundArtPacksAsItIsIntoABrightBackgroundBook) {
  Scratch dir;
  dir.write("ice.ans", std::string("\x1b[104;30m bright \x1b[0m"));  // black on light blue
  dir.write("blink.ans", std::string("\x1b[5;31mblinks"));
  std::vector<uint8_t> iceRows = rows(2, 'i', 0xC1);  // blue on light red, no SAUCE to say so
  dir.write("rows.bin", iceRows);
  dir.write("leave.txt", std::string("at 300 press esc\nat 350 release esc\n"));
  struct Case {
    const char* name;
    std::vector<std::string> pack;
    bool bright;
    uint8_t attribute;  // of the first cell of the last page
  };
  const std::vector<Case> cases = {
      {"iCE ANSI", {"ice.ans"}, true, 0x90},
      {"blinking ANSI", {"blink.ans"}, false, 0x84},
      {"binary text made bright with --ice", {"--ice", "rows.bin"}, true, 0xC1},
      {"blinking beside bright, --force", {"--force", "ice.ans", "blink.ans"}, true, 0x04},
  };
  for (const auto& test : cases) {
    std::vector<std::string> arguments = {"pack", "-o", "OUT.EXE"};
    arguments.insert(arguments.end(), test.pack.begin(), test.pack.end());
    const auto run = screenbook(arguments, dir.path());
    ASSERT_EQ(run.status, 0) << test.name << ": " << run.err;
    const auto book = readAll(dir / "OUT.EXE");
    EXPECT_EQ(author::hasBrightBackgrounds(book), test.bright) << test.name;
    const auto image = author::viewerProgramImage(test.bright);
    ASSERT_FALSE(image.empty());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), book.begin())) << test.name;
    const auto c = author::readContainer(book);
    EXPECT_TRUE(c.wellFormed()) << test.name;
    EXPECT_EQ(c.pageBytes(c.pageCount)[1], test.attribute) << test.name;

    // Every frame with blinking off in a bright-background book, none in the other; blinking
    // back on at the end.
    const auto view = screenbook({"view", "--script", "leave.txt", "OUT.EXE"}, dir.path());
    ASSERT_EQ(view.status, 154) << test.name << ": " << view.err;
    const auto lines = record(view.out);
    ASSERT_GE(lines.size(), 2u) << test.name;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i]["t"] >= 300) continue;  // Esc gives the user's screen back, blinking on
      EXPECT_EQ(lines[i].value("blink", true), !test.bright) << test.name << ": frame " << i;
    }
    EXPECT_EQ(lines.back()["blink"], true) << test.name;
  }
  // A book shows bit 7 one way on every page: blinking beside bright is refused.
  const auto mixed = screenbook({"pack", "-o", "MIXED.EXE", "ice.ans", "blink.ans"}, dir.path());
  EXPECT_EQ(mixed.status, 1);
  EXPECT_TRUE(contains(mixed.err, "blink.ans blinks")) << mixed.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "MIXED.EXE"));

  // render and info honour the book without being asked: its page draws as the blinking book's
  // drawn with --ice, not as the blinking book.
  ASSERT_EQ(screenbook({"pack", "-o", "BLINK.EXE", "rows.bin"}, dir.path()).status, 0);
  ASSERT_EQ(screenbook({"pack", "--ice", "-o", "BRIGHT.EXE", "rows.bin"}, dir.path()).status, 0);
  ASSERT_EQ(screenbook({"render", "BRIGHT.EXE", "-o", "bright.png"}, dir.path()).status, 0);
  ASSERT_EQ(screenbook({"render", "--ice", "BLINK.EXE", "-o", "ice.png"}, dir.path()).status, 0);
  ASSERT_EQ(screenbook({"render", "BLINK.EXE", "-o", "blink.png"}, dir.path()).status, 0);
  EXPECT_EQ(readAll(dir / "bright.png"), readAll(dir / "ice.png"));
  EXPECT_NE(readAll(dir / "bright.png"), readAll(dir / "blink.png"));
  EXPECT_TRUE(contains(screenbook({"info", "BRIGHT.EXE"}, dir.path()).out, "backgrounds: bright"));

  // Unpacked, a bright-background book packs again into the same bytes.
  dir.write("plain.bin", rows(1, 'n', 0x1F));
  ASSERT_EQ(screenbook({"pack", "-o", "ICE.EXE", "ice.ans", "plain.bin"}, dir.path()).status, 0);
  ASSERT_EQ(screenbook({"unpack", "ICE.EXE", "out"}, dir.path()).status, 0);
  const auto text = readAll(dir / "out" / "book.txt");
  EXPECT_TRUE(contains(std::string(text.begin(), text.end()), "backgrounds bright"));
  ASSERT_EQ(screenbook({"pack", "-o", "AGAIN.EXE", "out/book.txt"}, dir.path()).status, 0);
  EXPECT_EQ(readAll(dir / "AGAIN.EXE"), readAll(dir / "ICE.EXE"));
}

// Every kind of archive a pack may come in is told as one, and read: libarchive is opened for
// whatever could be one.
TEST(ArchiveKinds, EveryKindAPackComesInIsAnArchive) {
  const std::vector<uint8_t> piece = bytes("\x1b[1;33mnight\x1b[0m\r\n");
  const std::vector<Member> members = {{"piece.ans", piece}};
  auto appended = [](std::vector<uint8_t> front, const std::vector<uint8_t>& back) {
    front.insert(front.end(), back.begin(), back.end());
    return front;
  };
  // lzma as libarchive writes it has a power-of-two dictionary; xz's lzma writes a whole
  // number of MiB when memory is short, here 3 MiB (the members are far smaller).
  auto lzmaOf3MiB = archive("ustar", members, "lzma");
  if (lzmaOf3MiB.size() >= 5) {
    const uint32_t dictionary = 3u << 20;
    for (std::size_t i = 0; i < 4; ++i)
      lzmaOf3MiB[1 + i] = static_cast<uint8_t>(dictionary >> (8 * i));
  }
  // A v7 tar (no "ustar" magic, told by its checksum) with its checksum summed over signed
  // bytes, as old BSD, Solaris and HP-UX tars did: a name with bytes above 127.
  auto signedSumTar = archive("v7tar", {{"\xb0\xb1\xb2.ans", piece}});
  if (signedSumTar.size() >= 512) {
    long sum = 8 * ' ';
    for (std::size_t i = 0; i < 512; ++i)
      if (i < 148 || i >= 156) sum += static_cast<int8_t>(signedSumTar[i]);
    setTarChecksum(signedSumTar, 0, sum);
  }
  std::vector<uint8_t> elf = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  elf.resize(0x27000);  // where 7-Zip's self-extractors for Linux start their archive
  const struct {
    std::string name;
    std::vector<uint8_t> bytes;
    std::string member;
  } cases[] = {
      {"zip", archive("zip", members), "piece.ans"},
      {"zip after art in front",
       appended(withSauce(piece, titled("front")), archive("zip", members)), "piece.ans"},
      {"zip after 100 KB in front",
       appended(std::vector<uint8_t>(100000, 'x'), archive("zip", members)), "piece.ans"},
      {"7z", archive("7zip", members), "piece.ans"},
      {"7z self-extractor for Linux", appended(elf, archive("7zip", members)), "piece.ans"},
      {"ustar", archive("ustar", members), "piece.ans"},
      {"pax", archive("paxr", members), "piece.ans"},
      {"GNU tar", archive("gnutar", members), "piece.ans"},
      {"v7 tar", archive("v7tar", members), "piece.ans"},
      {"v7 tar, signed checksum", signedSumTar, "\xb0\xb1\xb2.ans"},
      {"tar.gz", archive("ustar", members, "gzip"), "piece.ans"},
      {"tar.bz2", archive("ustar", members, "bzip2"), "piece.ans"},
      {"tar.xz", archive("ustar", members, "xz"), "piece.ans"},
      {"tar.lzma", archive("ustar", members, "lzma"), "piece.ans"},
      {"tar.lzma, 3 MiB dictionary", lzmaOf3MiB, "piece.ans"},
      {"tar.Z", archive("ustar", members, "compress"), "piece.ans"},
      {"v7 tar.gz", archive("v7tar", members, "gzip"), "piece.ans"},
      {"lzh", lha(members), "piece.ans"},
      {"rar", rar4("piece.ans", piece), "piece.ans"},
      {"rar 5", rar5("piece.ans", piece), "piece.ans"},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(author::isArchive(c.bytes)) << c.name;
    try {
      const auto pack = author::readArchive(c.bytes, "pack.arc");
      ASSERT_EQ(pack.book.pages.size(), 1u) << c.name;
      EXPECT_EQ(pack.book.pages[0].path, "pack.arc:" + c.member) << c.name;
      EXPECT_EQ(pack.book.pages[0].content, piece) << c.name;
    } catch (const author::FileError& e) {
      ADD_FAILURE() << c.name << ": " << e.what();
    }
  }
}

// Art, text and books are no archives, and telling so opens no libarchive (and the libraries
// it loads, 2 ms of every command).
TEST(ArchiveKinds, ArtIsToldFromArchivesWithoutOpeningLibarchive) {
  if (author::archiveLibraryLoaded())
    GTEST_SKIP() << "an earlier test in this process opened libarchive; run this one alone, as "
                    "ctest does";
  std::vector<uint8_t> ansi;
  for (int i = 0; i < 3000; ++i) {
    const auto line = bytes("\x1b[0;1;3" + std::to_string(i % 8) + "m\xdb\xdb\xb2\xb1 line " +
                            std::to_string(i) + "\x1b[0m\r\n");
    ansi.insert(ansi.end(), line.begin(), line.end());
  }
  std::vector<uint8_t> xbin = {'X', 'B', 'I', 'N', 0x1A, 80, 0, 25, 0, 16, 0};
  const auto screen = rows(25, 0xDB, 0x1E);
  xbin.insert(xbin.end(), screen.begin(), screen.end());
  const auto demo = readAll(std::filesystem::path(SCREENBOOK_BUILD_DIR) / "DEMO.EXE");
  auto withoutProgram = demo;
  std::fill(withoutProgram.begin(),
            withoutProgram.begin() + std::min<std::ptrdiff_t>(12000, std::ssize(demo)), 0);
  const struct {
    std::string name;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"ANSI", bytes("\x1b[0;1;33mHello\x1b[0m\r\n")},
      {"ANSI of 100 KB with SAUCE", withSauce(ansi, titled("long"))},
      {"binary text", rows(25, 'A', 0x1F)},
      {"black binary text", rows(50, 0, 0)},
      {"binary text of one cell", {0xDB, 0x0E}},
      {"XBin", xbin},
      {"plain text", bytes("Just a few words,\nand more.\n")},
      {"PCBoard", bytes("@X1FHello @X07there\r\n")},
      {"a book", demo},
      {"a book without its program", withoutProgram},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(author::isArchive(c.bytes)) << c.name;
    EXPECT_FALSE(author::archiveLibraryLoaded()) << c.name;
  }
}

}  // namespace
