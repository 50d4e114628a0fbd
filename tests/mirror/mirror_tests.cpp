// screenbook mirror from outside, over a tree of packs made here (tree.h): what the site holds
// for each pack, read back and checked against the other commands (render's pictures byte for
// byte, info on the books), the indexes and the log, and what reruns touch.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/mirror/tree.h"
#include "tests/support/command.h"
#include "tests/support/files.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test_support::readBytes;
using test_support::readText;
using test_support::runScreenbook;
using test_support::ScratchDir;
using test_support::writeBytes;

json readJson(const fs::path& path) { return json::parse(readText(path)); }

// Every file of the site with its modification time.
std::map<std::string, fs::file_time_type> times(const fs::path& site) {
  std::map<std::string, fs::file_time_type> out;
  for (const auto& entry : fs::recursive_directory_iterator(site))
    if (entry.is_regular_file())
      out[entry.path().lexically_relative(site).string()] = entry.last_write_time();
  return out;
}

struct Mirrored {
  ScratchDir scratch;
  mirror_test::Tree tree;
  fs::path site;
  test_support::CommandRun run;
  Mirrored() : tree(mirror_test::makeTree(scratch / "tree")), site(scratch / "site") {
    run = runScreenbook({"mirror", tree.root.string(), "-o", site.string(), "--jobs", "3"});
  }
};

json pieceNamed(const json& inventory, const std::string& name) {
  for (const auto& piece : inventory["pieces"])
    if (piece["name"] == name) return piece;
  ADD_FAILURE() << "no piece " << name << " in " << inventory["id"];
  return json::object();
}

TEST(Mirror, EveryPackItsBookPicturesInventoryAndPage) {
  Mirrored m;
  ASSERT_EQ(m.run.status, 0) << m.run.err;
  // One pack broken beyond reading, the rest made: the run itself went through.
  EXPECT_NE(m.run.err.find("failed"), std::string::npos) << m.run.err;

  struct Expected {
    std::string id;
    std::vector<std::string> pieces;
    std::size_t books;
  };
  const std::vector<Expected> packs = {
      {"1995/acid-0195.zip", {"US-LOGO.ANS", "RD-FACE.ANS", "TALL.BIN"}, 1},
      {"1996/ice-9601.lha", {"ICE1.BIN", "ICE2.BIN"}, 1},
      {"1996/folderpack", {"ONE.ANS", "art/TWO.BIN"}, 1},
      {"1997/nested.zip", {"OUTER.ANS"}, 1},
      {"1997/nested.zip/inner.zip", {"IN1.ANS", "IN2.BIN"}, 1},
      {"1997/big-fifty.zip", {"P01.BIN", "P25.BIN", "P50.BIN"}, 2},
      {"1998/broken.zip", {"GOOD.ANS"}, 1},
  };
  for (const auto& pack : packs) {
    SCOPED_TRACE(pack.id);
    const fs::path folder = m.site / "packs" / pack.id;
    const json inventory = readJson(folder / "inventory.json");
    ASSERT_EQ(inventory["books"].size(), pack.books);
    for (const auto& book : inventory["books"]) {
      const auto info = runScreenbook({"info", (folder / book.get<std::string>()).string()});
      EXPECT_EQ(info.status, 0) << book << ": " << info.out << info.err;
    }
    for (const auto& name : pack.pieces) {
      const json piece = pieceNamed(inventory, name);
      ASSERT_EQ(piece.value("verdict", ""), "page") << name;
      EXPECT_TRUE(fs::exists(folder / piece["png"].get<std::string>())) << name;
      EXPECT_EQ(piece["thumbnailWidth"], 160);
    }
    const std::string page = readText(folder / "index.html");
    EXPECT_NE(page.find("viewer.html#packs/" + pack.id + "/"), std::string::npos);
    for (const auto& piece : inventory["pieces"]) {
      if (piece.contains("thumbnail")) {
        EXPECT_NE(page.find(piece["thumbnail"].get<std::string>()), std::string::npos);
      }
    }
  }
  // 50 pieces make two books, the first of them naming the second.
  const json big = readJson(m.site / "packs/1997/big-fifty.zip/inventory.json");
  EXPECT_EQ(big["pieces"].size(), 50u);
  // The broken piece is named with its verdict; its pack is still made.
  const json broken = readJson(m.site / "packs/1998/broken.zip/inventory.json");
  EXPECT_EQ(pieceNamed(broken, "BAD.XB").value("verdict", "").rfind("refused: ", 0), 0u)
      << broken.dump();
  // The DIZ and the SAUCE records are in the inventory and on the page.
  const json acid = readJson(m.site / "packs/1995/acid-0195.zip/inventory.json");
  EXPECT_NE(acid.value("diz", "").find("January 1995 pack"), std::string::npos);
  EXPECT_EQ(pieceNamed(acid, "US-LOGO.ANS")["sauce"]["author"], "Lord Jazz");
  EXPECT_EQ(acid["groups"], json::array({"ACiD Productions"}));
  // Every file of the pack, the DIZ among them, with its size and role.
  std::map<std::string, std::string> roles;
  for (const auto& file : acid["files"]) roles[file["name"]] = file["role"];
  EXPECT_EQ(roles, (std::map<std::string, std::string>{{"FILE_ID.DIZ", "about"},
                                                       {"RD-FACE.ANS", "piece"},
                                                       {"TALL.BIN", "piece"},
                                                       {"US-LOGO.ANS", "piece"}}));
  const json nested = readJson(m.site / "packs/1997/nested.zip/inventory.json");
  bool innerNamed = false;
  for (const auto& file : nested["files"])
    innerNamed |= file["name"] == "inner.zip" && file["role"] == "skipped";
  EXPECT_TRUE(innerNamed) << nested["files"].dump();
  const std::string acidPage = readText(m.site / "packs/1995/acid-0195.zip/index.html");
  EXPECT_NE(acidPage.find("January 1995 pack"), std::string::npos);
  EXPECT_NE(acidPage.find("Lord Jazz"), std::string::npos);

  // What could not be read is listed with its verdict: no archive, and an arj that unar
  // (when it is installed) cannot unpack.
  const json list = readJson(m.site / "packs.json");
  std::map<std::string, std::string> verdicts;
  for (const auto& pack : list) verdicts[pack["id"]] = pack["verdict"];
  EXPECT_EQ(verdicts["1998/damaged.zip"].rfind("failed: ", 0), 0u) << verdicts["1998/damaged.zip"];
  EXPECT_TRUE(verdicts.count("1998/old.arj")) << list.dump();

  // The index: by year, group and artist; the search's entries hold titles, authors, groups
  // and the pieces' text; one viewer for the site.
  const std::string index = readText(m.site / "index.html");
  for (const std::string heading :
       {"<h3>1995</h3>", "<h3>1996</h3>", "<h3>1997</h3>", "<h3>ACiD Productions</h3>",
        "<h3>Lord Jazz</h3>", "<h3>RaD Man</h3>", "packs/1997/nested.zip/inner.zip/index.html"})
    EXPECT_NE(index.find(heading), std::string::npos) << heading;
  const std::string search = readText(m.site / "search.json");
  for (const std::string word :
       {"Harbour Logo", "Lord Jazz", "zeppelin harbour", "inner submarine", "folder walrus"})
    EXPECT_NE(search.find(word), std::string::npos) << word;
  const std::string viewer = readText(m.site / "viewer.html");
  EXPECT_NE(viewer.find("book: \"\""), std::string::npos);

  // The log: a line for every piece with its verdict.
  std::ifstream log(m.site / "mirror-log.jsonl");
  std::set<std::string> logged;
  for (std::string line; std::getline(log, line);) {
    const json entry = json::parse(line);
    if (entry.contains("piece"))
      logged.insert(entry["pack"].get<std::string>() + ":" + entry["piece"].get<std::string>() +
                    ":" + entry["verdict"].get<std::string>().substr(0, 4));
  }
  EXPECT_TRUE(logged.count("1998/broken.zip:BAD.XB:refu")) << logged.size();
  EXPECT_TRUE(logged.count("1997/big-fifty.zip:P37.BIN:page"));
  EXPECT_EQ(logged.size(), 3u + 2 + 2 + 1 + 2 + 50 + 2);
}

// The site's pictures are render's, byte for byte: the same drawing, compression and setting.
TEST(Mirror, PicturesAreRendersOwn) {
  Mirrored m;
  ASSERT_EQ(m.run.status, 0) << m.run.err;
  const json lha = readJson(m.site / "packs/1996/ice-9601.lha/inventory.json");
  writeBytes(m.scratch / "ICE2.BIN", mirror_test::binaryPiece(30, 2));
  for (const bool thumbnail : {false, true}) {
    std::vector<std::string> words = {"render", (m.scratch / "ICE2.BIN").string(), "-o",
                                      (m.scratch / "alone.png").string()};
    if (thumbnail) words.insert(words.end(), {"--thumbnail", "160"});
    ASSERT_EQ(runScreenbook(words).status, 0);
    const json piece = pieceNamed(lha, "ICE2.BIN");
    EXPECT_EQ(readBytes(m.site / "packs/1996/ice-9601.lha" /
                        piece[thumbnail ? "thumbnail" : "png"].get<std::string>()),
              readBytes(m.scratch / "alone.png"))
        << (thumbnail ? "thumbnail" : "picture");
  }
}

TEST(Mirror, AnUnchangedRerunTouchesNothingAChangedPackIsMadeAlone) {
  Mirrored m;
  ASSERT_EQ(m.run.status, 0) << m.run.err;
  const auto before = times(m.site);
  const auto again = runScreenbook({"mirror", m.tree.root.string(), "-o", m.site.string()});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_NE(again.err.find(" 0 made, 8 unchanged"), std::string::npos) << again.err;
  EXPECT_EQ(times(m.site), before);

  // A piece added to one pack: that pack made again, and the indexes; nothing else.
  writeBytes(m.tree.lhaPack,
             mirror_test::lha({{"ICE1.BIN", mirror_test::binaryPiece(25, 1)},
                               {"ICE2.BIN", mirror_test::binaryPiece(30, 2)},
                               {"ICE3.ANS", mirror_test::ansiPiece("brand new octopus")}}));
  fs::last_write_time(m.tree.lhaPack,
                      fs::last_write_time(m.tree.lhaPack) + std::chrono::seconds(5));
  const auto changed = runScreenbook({"mirror", m.tree.root.string(), "-o", m.site.string()});
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_NE(changed.err.find(" 1 made, 7 unchanged"), std::string::npos) << changed.err;
  const auto after = times(m.site);
  for (const auto& [file, time] : after) {
    const bool ofThePack = file.starts_with("packs/1996/ice-9601.lha/");
    const bool index = file == "index.html" || file == "search.json" || file == "packs.json" ||
                       file == "mirror-log.jsonl" || file == "mirror-state.txt";
    if (!before.count(file)) {
      EXPECT_TRUE(ofThePack) << file << " is new";
    } else if (!ofThePack && !index) {
      EXPECT_EQ(time, before.at(file)) << file << " was touched";
    }
  }
  EXPECT_NE(readText(m.site / "search.json").find("brand new octopus"), std::string::npos);
  EXPECT_EQ(readJson(m.site / "packs/1996/ice-9601.lha/inventory.json")["pieces"].size(), 3u);
}

// Packs deleted from the tree: the next run removes what it made for them (book, pictures,
// inventory, page, record; a pack inside a pack with its own) and drops them from the
// indexes; a file it did not make stays, with its folder, and every other pack is left as it
// was.
TEST(Mirror, APackDeletedFromTheTreeLeavesTheSite) {
  Mirrored m;
  ASSERT_EQ(m.run.status, 0) << m.run.err;
  const fs::path acid = m.site / "packs/1995/acid-0195.zip";
  const fs::path nested = m.site / "packs/1997/nested.zip";
  ASSERT_TRUE(fs::exists(acid / "record.json"));
  ASSERT_TRUE(fs::exists(nested / "inner.zip/record.json"));
  // A keeper's own file beside the nested pack's: not the mirror's to remove.
  writeBytes(nested / "NOTES.TXT", mirror_test::bytesOf("my notes"));
  writeBytes(m.site / "packs/1995/README.TXT", mirror_test::bytesOf("the keeper's own"));
  const auto before = times(m.site);

  fs::remove(m.tree.zipPack);
  fs::remove(m.tree.nestedPack);
  const auto rerun = runScreenbook({"mirror", m.tree.root.string(), "-o", m.site.string()});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_NE(rerun.err.find("6 packs: 0 made, 6 unchanged"), std::string::npos) << rerun.err;
  EXPECT_FALSE(fs::exists(acid)) << "the deleted pack's folder is left";
  EXPECT_TRUE(fs::exists(m.site / "packs/1995/README.TXT"));
  EXPECT_FALSE(fs::exists(nested / "inner.zip")) << "the pack inside the deleted pack is left";
  EXPECT_TRUE(fs::exists(nested / "NOTES.TXT"));
  std::set<std::string> leftInNested;
  for (const auto& entry : fs::directory_iterator(nested))
    leftInNested.insert(entry.path().filename().string());
  EXPECT_EQ(leftInNested, std::set<std::string>{"NOTES.TXT"});

  const std::string packsList = readText(m.site / "packs.json");
  const std::string index = readText(m.site / "index.html");
  const std::string search = readText(m.site / "search.json");
  for (const std::string gone : {"acid-0195.zip", "nested.zip"}) {
    EXPECT_EQ(packsList.find(gone), std::string::npos) << gone << " in packs.json";
    EXPECT_EQ(index.find(gone), std::string::npos) << gone << " in index.html";
    EXPECT_EQ(search.find(gone), std::string::npos) << gone << " in search.json";
  }
  EXPECT_EQ(readJson(m.site / "packs.json").size(), 6u);
  for (const std::string word : {"zeppelin", "inner submarine", "outer lighthouse"})
    EXPECT_EQ(search.find(word), std::string::npos) << word << " still found";
  EXPECT_NE(search.find("good pelican"), std::string::npos);
  // The packs still there: not a file touched.
  const auto after = times(m.site);
  for (const auto& [file, time] : before) {
    const bool ofAGonePack =
        file.starts_with("packs/1995/acid-0195.zip/") ||
        (file.starts_with("packs/1997/nested.zip/") && file != "packs/1997/nested.zip/NOTES.TXT");
    const bool indexes = file == "index.html" || file == "search.json" || file == "packs.json" ||
                         file == "mirror-state.txt";
    if (ofAGonePack) {
      EXPECT_FALSE(after.count(file)) << file << " is left";
    } else if (!indexes) {
      ASSERT_TRUE(after.count(file)) << file << " was removed";
      EXPECT_EQ(after.at(file), time) << file << " was touched";
    }
  }
  // A pack made again without its inner archive: the inner pack's folder goes.
  writeBytes(m.tree.nestedPack, mirror_test::zip({{"OUTER.ANS", mirror_test::ansiPiece("outer")}}));
  const auto back = runScreenbook({"mirror", m.tree.root.string(), "-o", m.site.string()});
  ASSERT_EQ(back.status, 0) << back.err;
  EXPECT_TRUE(fs::exists(nested / "record.json"));
  writeBytes(
      m.tree.nestedPack,
      mirror_test::zip(
          {{"OUTER.ANS", mirror_test::ansiPiece("outer")},
           {"inner.zip", mirror_test::zip({{"IN1.ANS", mirror_test::ansiPiece("inner")}})}}));
  fs::last_write_time(m.tree.nestedPack,
                      fs::last_write_time(m.tree.nestedPack) + std::chrono::seconds(5));
  ASSERT_EQ(runScreenbook({"mirror", m.tree.root.string(), "-o", m.site.string()}).status, 0);
  ASSERT_TRUE(fs::exists(nested / "inner.zip/record.json"));
  writeBytes(m.tree.nestedPack, mirror_test::zip({{"OUTER.ANS", mirror_test::ansiPiece("outer")}}));
  fs::last_write_time(m.tree.nestedPack,
                      fs::last_write_time(m.tree.nestedPack) + std::chrono::seconds(10));
  ASSERT_EQ(runScreenbook({"mirror", m.tree.root.string(), "-o", m.site.string()}).status, 0);
  EXPECT_FALSE(fs::exists(nested / "inner.zip")) << "the inner pack no longer in its pack is left";
  EXPECT_EQ(readText(m.site / "packs.json").find("inner.zip"), std::string::npos);
}

// A pack made again loses the files of its earlier version (a piece gone from it) and the
// temporary files of a stopped run; the keeper's own files, in its folder and at the site's
// top, stay.
TEST(Mirror, APackMadeAgainKeepsTheKeepersOwnFiles) {
  Mirrored m;
  ASSERT_EQ(m.run.status, 0) << m.run.err;
  const fs::path ice = m.site / "packs/1996/ice-9601.lha";
  const json inventory = readJson(ice / "inventory.json");
  const std::string png = pieceNamed(inventory, "ICE2.BIN")["png"];
  const std::string thumbnail = pieceNamed(inventory, "ICE2.BIN")["thumbnail"];
  ASSERT_TRUE(fs::exists(ice / png));
  const std::vector<std::string> keepers = {".htaccess", "robots.txt",
                                            "packs/1996/ice-9601.lha/NOTES.TXT",
                                            "packs/1996/ice-9601.lha/.hidden"};
  for (const auto& file : keepers) writeBytes(m.site / file, mirror_test::bytesOf("mine"));
  const std::vector<std::string> stopped = {".index.html.a1B2c3",
                                            "packs/1996/ice-9601.lha/.inventory.json.Zz9yY8"};
  for (const auto& file : stopped) writeBytes(m.site / file, mirror_test::bytesOf("half"));

  writeBytes(m.tree.lhaPack, mirror_test::lha({{"ICE1.BIN", mirror_test::binaryPiece(25, 1)}}));
  fs::last_write_time(m.tree.lhaPack,
                      fs::last_write_time(m.tree.lhaPack) + std::chrono::seconds(5));
  const auto rerun = runScreenbook({"mirror", m.tree.root.string(), "-o", m.site.string()});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_NE(rerun.err.find(" 1 made, 7 unchanged"), std::string::npos) << rerun.err;
  EXPECT_FALSE(fs::exists(ice / png)) << png << " of the earlier version is left";
  EXPECT_FALSE(fs::exists(ice / thumbnail)) << thumbnail << " of the earlier version is left";
  for (const auto& file : keepers) EXPECT_TRUE(fs::exists(m.site / file)) << file << " removed";
  for (const auto& file : stopped) EXPECT_FALSE(fs::exists(m.site / file)) << file << " is left";
}

// A run cut short leaves packs without their record (written last) and no state of the tree
// (removed before anything is made, written at the end); the next run makes those packs and
// leaves the rest.
TEST(Mirror, APackLeftWithoutItsRecordIsMadeByTheNextRun) {
  Mirrored m;
  ASSERT_EQ(m.run.status, 0) << m.run.err;
  const fs::path folder = m.site / "packs/1995/acid-0195.zip";
  const json inventory = readJson(folder / "inventory.json");
  const std::string png = pieceNamed(inventory, "TALL.BIN")["png"];
  const auto picture = readBytes(folder / png);
  fs::remove(m.site / "mirror-state.txt");
  fs::remove(folder / "record.json");
  fs::remove(folder / png);
  const auto rerun = runScreenbook({"mirror", m.tree.root.string(), "-o", m.site.string()});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  EXPECT_NE(rerun.err.find(" 1 made, 7 unchanged"), std::string::npos) << rerun.err;
  EXPECT_EQ(readBytes(folder / png), picture);
  EXPECT_TRUE(fs::exists(folder / "record.json"));
}

// Every file of the site but the run's log, by name, with its bytes.
std::map<std::string, std::vector<uint8_t>> contents(const fs::path& site) {
  std::map<std::string, std::vector<uint8_t>> out;
  for (const auto& entry : fs::recursive_directory_iterator(site)) {
    const std::string name = entry.path().lexically_relative(site).string();
    if (entry.is_regular_file() && name != "mirror-log.jsonl") out[name] = readBytes(entry.path());
  }
  return out;
}

// A run killed part of the way: the next run over the same tree gives the site a run that was
// never stopped gives, file for file, with no temporary file left behind.
TEST(Mirror, AKilledRunIsFinishedByTheNext) {
  ScratchDir scratch;
  const auto tree = mirror_test::makeTree(scratch / "tree");
  // Enough packs that one worker takes a while over them.
  fs::create_directories(tree.root / "2000");
  for (unsigned p = 0; p < 40; ++p) {
    std::vector<mirror_test::Member> members;
    for (unsigned i = 0; i < 20; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "T%02u.BIN", i);
      members.push_back({name, mirror_test::binaryPiece(200, p * 20 + i)});
    }
    char pack[16];
    std::snprintf(pack, sizeof pack, "tall%02u.zip", p);
    writeBytes(tree.root / "2000" / pack, mirror_test::zip(members));
  }
  const fs::path site = scratch / "site";
  const std::string binary = test_support::screenbookBinary();
  const std::vector<std::string> words = {
      binary, "mirror", tree.root.string(), "-o", site.string(), "--jobs", "1"};
  std::vector<char*> argv;
  for (const auto& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::freopen("/dev/null", "w", stderr);
    execv(binary.c_str(), argv.data());
    _exit(127);
  }
  // Killed once some pack is whole, long before the last.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    std::error_code ignored;
    std::size_t records = 0;
    if (fs::exists(site / "packs"))
      for (const auto& entry : fs::recursive_directory_iterator(site / "packs", ignored))
        records += entry.path().filename() == "record.json";
    if (records >= 2 || std::chrono::steady_clock::now() > deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before it was stopped";
  EXPECT_FALSE(fs::exists(site / "mirror-state.txt"));

  const auto rerun = runScreenbook({"mirror", tree.root.string(), "-o", site.string()});
  ASSERT_EQ(rerun.status, 0) << rerun.err;
  const fs::path whole = scratch / "whole";
  ASSERT_EQ(runScreenbook({"mirror", tree.root.string(), "-o", whole.string()}).status, 0);
  const auto finished = contents(site), expected = contents(whole);
  for (const auto& [name, bytes] : expected) {
    ASSERT_TRUE(finished.count(name)) << name << " is missing";
    EXPECT_EQ(finished.at(name), bytes) << name;
  }
  for (const auto& [name, bytes] : finished)
    EXPECT_TRUE(expected.count(name)) << name << " is left over";
}

// On a terminal a progress line, rewritten in place and cleared before the summary; into a
// file or a pipe the summary alone.
TEST(Mirror, AProgressLineOnATerminalOnlyTheSummaryOtherwise) {
  ScratchDir scratch;
  const auto tree = mirror_test::makeTree(scratch / "tree");
  const auto quiet = runScreenbook({"mirror", tree.root.string(), "-o", (scratch / "a").string()});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(std::count(quiet.err.begin(), quiet.err.end(), '\n'), 1) << quiet.err;
  EXPECT_EQ(quiet.err.find('\r'), std::string::npos) << quiet.err;
  EXPECT_EQ(quiet.err.rfind("screenbook mirror: 8 packs: ", 0), 0u) << quiet.err;
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "no script(1) to give it a terminal";
  // script(1) runs it on a pseudo-terminal and copies what it writes.
  const std::string command = std::string(test_support::screenbookBinary()) + " mirror " +
                              tree.root.string() + " -o " + (scratch / "b").string();
  const auto shown = test_support::runProgram({"/usr/bin/script", "-qfec", command, "/dev/null"});
  ASSERT_EQ(shown.status, 0) << shown.out;
  EXPECT_NE(shown.out.find("\r\x1b[Kscreenbook mirror: 0 of 8 packs, 0 pieces"), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\r\x1b[Kscreenbook mirror: 8 of 8 packs, "), std::string::npos)
      << shown.out;
  EXPECT_NE(shown.out.find("\r\x1b[Kscreenbook mirror: 8 packs: "), std::string::npos) << shown.out;
}

// Without unar an arj is named as skipped, and the run goes on.
TEST(Mirror, ArjWithoutUnarIsSkipped) {
  ScratchDir scratch;
  const auto tree = mirror_test::makeTree(scratch / "tree");
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (scratch / "nothing-here").c_str(), 1);
  const auto run = runScreenbook({"mirror", tree.root.string(), "-o", (scratch / "site").string()});
  setenv("PATH", path.c_str(), 1);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("1 skipped"), std::string::npos) << run.err;
  const json record = readJson(scratch / "site/packs/1998/old.arj/record.json");
  EXPECT_EQ(record["verdict"], "skipped: unar is not installed (apt-get install unar)");
}

TEST(Mirror, WrongCommandLinesAndMissingInputs) {
  ScratchDir scratch;
  struct Case {
    std::vector<std::string> words;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{"mirror", scratch.path().string()}, 2, "no site folder given"},
      {{"mirror", "-o", (scratch / "site").string()}, 2, "no ARCHIVE or FOLDER given"},
      {{"mirror", scratch.path().string(), "-o", (scratch / "s").string(), "--jobs", "0"},
       2,
       "--jobs wants"},
      {{"mirror", (scratch / "missing").string(), "-o", (scratch / "site").string()},
       1,
       "no such file or folder"},
  };
  for (const auto& c : cases) {
    const auto run = runScreenbook(c.words);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_EQ(run.err.rfind("screenbook mirror: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
