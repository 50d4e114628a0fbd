// screenbook pack, info and unpack from outside: books made, refusals said, files untouched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "author/art.h"
#include "author/book.h"
#include "author/pack.h"
#include "helpers.h"
#include "sauce.h"

namespace {

using namespace author_test;

// Row counts of 30, 10 and 1 give start rows 0, 30 and 40, and the entry after the last page holds
// the total, 41, with its link fields zero. The two links test the plain case and the limits: row
// 30 is the menu's last row and columns 1-80 its full width.
TEST(Pack, PacksRawRowsWithLinks) {
  Scratch dir;
  dir.write("menu.bin", rows(30, 'M'));
  dir.write("two.bin", rows(10, '2'));
  dir.write("three.bin", rows(1, '3'));
  const auto run = screenbook(
      {"pack", "-o", "BOOK.EXE", "menu.bin", "two.bin@3:4-11", "three.bin@30:1-80"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto book = readAll(dir / "BOOK.EXE");
  const auto c = author::readContainer(book);
  EXPECT_TRUE(c.wellFormed());
  EXPECT_EQ(c.pageCount, 3);
  // An entry reads start row, first column, last column, link row, so the order differs from the
  // argument: two.bin@3:4-11 becomes {30, 4, 11, 3}. Entries are counted from 0, so page 2 is
  // entries[1].
  EXPECT_EQ(c.entries[1], (author::PageEntry{30, 4, 11, 3}));
  EXPECT_EQ(c.entries[2], (author::PageEntry{40, 1, 80, 30}));
  EXPECT_EQ(c.entries[3], (author::PageEntry{41, 0, 0, 0}));
  EXPECT_EQ(c.pageBytes(3)[0], '3');
}

// Each refusal: the arguments, the files there, and what the message must say.
struct Refusal {
  // Only labels the failure output, so that one case of the loop can be told from the next.
  const char* name;
  // The page arguments as typed, put after "pack -o OUT.EXE". They may carry a link suffix, and
  // their order is the order of the pages.
  std::vector<std::string> pages;
  // Fragments that must each turn up somewhere in stderr. They are not whole lines, so the wording
  // around them may change without breaking the test.
  std::vector<std::string> messages;
};

// Packs one XBin with only a font, one with only a palette and one raw page with neither, then
// checks that each page's facts hold just what its own file brought. No links are given, so a
// generated menu becomes page 1 and the pieces sit at facts[1] to facts[3].
TEST(Pack, APiecesOwnFontAndPaletteGoIntoItsPagesFacts) {
  Scratch dir;
  // An XBin header is 11 bytes: the magic with its 0x1A, width and height as little-endian words
  // (1 by 1 here), the font height, and flags. Flag 0x02 announces a font, so 8 * 256 glyph bytes
  // must stand between the header and the single cell.
  std::vector<uint8_t> fontXBin = {'X', 'B', 'I', 'N', 0x1A, 1, 0, 1, 0, 8, 0x02};
  std::vector<uint8_t> glyphs(8 * 256);
  // Neighbouring bytes differ by 7 modulo 256, so a font read from one byte too early or too late
  // would not compare equal.
  for (std::size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = static_cast<uint8_t>(i * 7 + 3);
  fontXBin.insert(fontXBin.end(), glyphs.begin(), glyphs.end());
  fontXBin.insert(fontXBin.end(), {'f', 0x07});
  dir.write("font.xb", fontXBin);
  // Flag 0x01 announces a palette instead: 16 colours of three bytes, 48 in all, between the
  // header and the cell.
  std::vector<uint8_t> paletteXBin = {'X', 'B', 'I', 'N', 0x1A, 1, 0, 1, 0, 16, 0x01};
  // XBin palettes hold six-bit levels. This counts down from 63 to 16, which stays within the
  // range 0 to 63.
  for (int i = 0; i < 48; ++i) paletteXBin.push_back(static_cast<uint8_t>(63 - i));
  paletteXBin.insert(paletteXBin.end(), {'p', 0x07});
  dir.write("palette.xb", paletteXBin);
  dir.write("plain.bin", rows(2));
  const auto run =
      screenbook({"pack", "-o", "OUT.EXE", "font.xb", "palette.xb", "plain.bin"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  // The file names themselves contain "font" and "palette", so a message that merely named either
  // file would fail here too. Packing them must raise no warning about what they carry.
  EXPECT_FALSE(contains(run.err, "font")) << run.err;
  EXPECT_FALSE(contains(run.err, "palette")) << run.err;
  const auto book = readAll(dir / "OUT.EXE");
  const auto container = author::readContainer(book);
  // The streamed text is evaluated only when the check fails, so departures[0] is not indexed for
  // a well-formed book.
  EXPECT_TRUE(container.wellFormed()) << container.departures[0].text;
  // Has to stop the test when it fails, because the lines below index facts up to 3.
  ASSERT_EQ(container.facts.size(), 4u) << "the generated menu and three pieces";
  ASSERT_TRUE(container.facts[1].font);
  EXPECT_EQ(container.facts[1].font->height, 8);
  EXPECT_EQ(container.facts[1].font->characters, 256);
  EXPECT_EQ(container.facts[1].font->glyphs, glyphs);
  EXPECT_FALSE(container.facts[1].palette);
  ASSERT_TRUE(container.facts[2].palette);
  EXPECT_FALSE(container.facts[2].font);
  for (std::size_t i = 0; i < 48; ++i) {
    const auto six = static_cast<uint8_t>(63 - i);
    // The top two bits are repeated at the bottom, so that the six-bit range fills the eight-bit
    // one: 63 becomes 252 | 3 = 255 and 16 becomes 64 | 1 = 65. A plain shift would leave full
    // brightness at 252.
    EXPECT_EQ((*container.facts[2].palette)[i], static_cast<uint8_t>(six << 2 | six >> 4)) << i;
  }
  EXPECT_FALSE(container.facts[0].any()) << "the menu is in the VGA's own";
  EXPECT_FALSE(container.facts[3].any());
  // info says what the piece's page would be shown in.
  const auto info = screenbook({"info", "font.xb"}, dir.path());
  EXPECT_TRUE(contains(info.out, "own screen: font 8x8 of 256 characters")) << info.out;
  const auto plain = screenbook({"info", "plain.bin"}, dir.path());
  EXPECT_FALSE(contains(plain.out, "own screen")) << plain.out;
}

// Runs a table of bad inputs through pack. Each must exit with 1, explain itself in stderr and
// leave the output file that was there before exactly as it was.
TEST(Pack, RefusesWithAMessageAndWritesNothing) {
  Scratch dir;
  dir.write("menu.bin", rows(30));
  // One row over the limit of 500 that the messages name, so the cases below test the boundary
  // itself.
  dir.write("long.bin", rows(501));
  dir.write("empty.bin", std::vector<uint8_t>{});
  auto partial = rows(2);
  // Two rows are 320 bytes, and 37 more make the 357 that the message has to split into "2 rows
  // and 37 bytes".
  partial.resize(partial.size() + 37);
  dir.write("partial.bin", partial);
  dir.write("wide.txt", std::string(100, 'w') + "\n");
  // Seven characters come before the snowman, hence "column 8" in the expected message. The
  // position counts characters on the line, and U+2603 has no place in code page 437.
  dir.write("snow.txt", "let it ☃\n");
  // SGR 104 is a bright background and SGR 5 is blinking. Both need bit 7 of a cell's attribute,
  // and one book cannot show it both ways, so these two files clash only when packed together.
  std::vector<uint8_t> ice = {'\x1b', '[', '1', '0', '4', 'm', 'Z'};
  dir.write("ice.ans", ice);
  dir.write("blink.ans", std::string("\x1b[5mblinks"));
  // An author's own menu cannot go on into volumes as a generated one does (see
  // ArtPack.MoreThanABookHoldsBecomesVolumes).
  std::vector<std::string> many(45, "menu.bin@5:1-8");
  // The first page goes without a link, as in the other cases. The remaining 44 point at row 5 of
  // a 30-row menu, which is a valid link, so the number of pages is the only thing left to refuse.
  many.front() = "menu.bin";

  // The link cases stand just outside what is allowed: row 31 of 30, row 0, column 0 and column
  // 81. A case whose later page has a link takes its first page as the menu, which is why long.bin
  // comes first in "a menu over 500 rows".
  const std::vector<Refusal> cases = {
      {"partial row",
       {"menu.bin", "partial.bin"},
       {"partial.bin", "357 bytes", "2 rows and 37 bytes"}},
      {"missing file", {"menu.bin", "nothing.bin"}, {"nothing.bin", "cannot open"}},
      {"empty page", {"menu.bin", "empty.bin"}, {"empty.bin", "empty"}},
      {"over 500 rows with links of its own",
       {"menu.bin", "long.bin@1:1-8"},
       {"long.bin", "501 rows", "500", "--force"}},
      {"a menu over 500 rows", {"long.bin", "menu.bin@1:1-8"}, {"long.bin", "501 rows"}},
      {"over 44 pages with links of their own", many, {"45 pages", "44"}},
      {"link below page 1",
       {"menu.bin", "menu.bin@31:1-8"},
       {"menu.bin@31:1-8", "link row 31", "30 rows"}},
      {"link row 0", {"menu.bin", "menu.bin@0:1-8"}, {"link row 0"}},
      {"link column 0", {"menu.bin", "menu.bin@5:0-8"}, {"columns 0-8", "1-80"}},
      {"link column 81", {"menu.bin", "menu.bin@5:75-81"}, {"columns 75-81"}},
      {"reversed link", {"menu.bin", "menu.bin@5:9-4"}, {"columns 9-4"}},
      {"link not a link", {"menu.bin", "menu.bin@five"}, {"'five' is not a link ROW:FIRST-LAST"}},
      {"wider than 80", {"wide.txt"}, {"wide.txt", "line 1", "100 columns", "--crop"}},
      {"not in code page 437", {"snow.txt"}, {"snow.txt", "line 1, column 8", "U+2603"}},
      {"bright backgrounds beside blinking",
       {"ice.ans", "blink.ans"},
       {"blink.ans blinks", "ice.ans has bright backgrounds (iCE colours)", "--force clears"}},
  };
  for (const auto& test : cases) {
    // Written anew for each case, so a case that did overwrite the book cannot make the following
    // ones fail as well.
    dir.write("OUT.EXE", std::string("old book"));
    std::vector<std::string> arguments = {"pack", "-o", "OUT.EXE"};
    arguments.insert(arguments.end(), test.pages.begin(), test.pages.end());
    const auto run = screenbook(arguments, dir.path());
    EXPECT_EQ(run.status, 1) << test.name;
    for (const auto& message : test.messages)
      EXPECT_TRUE(contains(run.err, message)) << test.name << ": no '" << message << "' in\n"
                                              << run.err;
    EXPECT_TRUE(contains(run.err, "OUT.EXE not written")) << test.name;
    // Compares the content and not just the presence of the file, since a truncated or rewritten
    // OUT.EXE would still exist.
    EXPECT_EQ(readAll(dir / "OUT.EXE"), author_test::bytes("old book")) << test.name;
  }
  // Nothing half-written is left beside the output either.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    EXPECT_FALSE(contains(entry.path().filename().string(), ".tmp")) << entry.path();
}

// A command line that cannot be understood exits with 2 and prints the usage, whereas input that
// is understood but refused exits with 1. The cases are no output, no pages, -o without its value,
// an unknown option and -o given twice.
TEST(Pack, UsageMistakesExitWith2) {
  Scratch dir;
  // The page exists and is well formed, so the exit status can only come from the arguments.
  dir.write("menu.bin", rows(1));
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"pack", "menu.bin"},
                                             {"pack", "-o", "X.EXE"},
                                             {"pack", "-o"},
                                             {"pack", "--bogus", "-o", "X", "menu.bin"},
                                             {"pack", "-o", "X.EXE", "-o", "Y.EXE", "menu.bin"}}) {
    const auto run = screenbook(arguments, dir.path());
    EXPECT_EQ(run.status, 2) << arguments.back();
    EXPECT_TRUE(contains(run.err, "usage")) << run.err;
  }
  // With -o given twice neither name may win: both files must be absent.
  EXPECT_FALSE(std::filesystem::exists(dir / "X.EXE"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Y.EXE"));
}

// The same kinds of fault as in the refusal table, packed with --force: the book is written, and
// each loss is named as a warning in stderr. The later pages have links, so long.bin is page 1 and
// no menu is generated.
TEST(Pack, ForceKeepsWhatItCanAndSaysWhat) {
  Scratch dir;
  dir.write("long.bin", rows(520));
  dir.write("wide.txt", std::string(100, 'w') + "\n");
  dir.write("ice.ans", std::vector<uint8_t>{'\x1b', '[', '1', '0', '4', 'm', 'Z'});
  dir.write("blink.ans", std::string("\x1b[5;31mB"));
  const auto run = screenbook({"pack", "--force", "-o", "OUT.EXE", "long.bin", "wide.txt@1:1-9",
                               "ice.ans@2:1-9", "blink.ans@3:1-9"},
                              dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "warning: long.bin: 520 rows")) << run.err;
  EXPECT_TRUE(contains(run.err, "cut at column 80")) << run.err;
  EXPECT_TRUE(contains(run.err, "bit 7 cleared on the blinking pages")) << run.err;
  const auto book = readAll(dir / "OUT.EXE");
  const auto c = author::readContainer(book);
  EXPECT_TRUE(c.wellFormed());
  // 520 rows are cut to the 500 a page may have, and the rest of the book still starts where it
  // should, as the pages after it show.
  EXPECT_EQ(c.pageRows(1), 500);
  EXPECT_EQ(c.pageRows(2), 1);
  // A cell is a character byte and an attribute byte, so column 80 starts at (80 - 1) * 2 = 158.
  EXPECT_EQ(c.pageBytes(2)[158], 'w') << "column 80 kept";
  // Bright blue is background 9 and the default foreground is 7, giving 0x97. Its bit 7 is part of
  // the colour here, so clearing it would turn the background into plain blue, 0x17.
  EXPECT_EQ(c.pageBytes(3)[1], 0x97) << "the bright blue background keeps its bit 7";
  // Red with blinking is 0x84. Taking bit 7 away leaves 0x04, the same red standing still.
  EXPECT_EQ(c.pageBytes(4)[1], 0x04) << "the blinking red cell no longer blinks";
}

// With --crop the cut was asked for, so stderr must stay empty, unlike --force, which warns. The
// line is 81 columns wide: 'b' lands in column 80 and stays, 'c' in column 81 goes.
TEST(Pack, CropCutsWideSourcesQuietly) {
  Scratch dir;
  dir.write("wide.txt", std::string(79, 'a') + "bc\n");
  const auto run = screenbook({"pack", "--crop", "-o", "OUT.EXE", "wide.txt"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const auto bookBytes = readAll(dir / "OUT.EXE");
  const auto c = author::readContainer(bookBytes);
  // A single source gets no generated menu, so the text is page 1 itself.
  EXPECT_EQ(c.pageBytes(1)[158], 'b');
}

// One source of each kind in a single book. The checks look at single bytes of each page, where
// even offsets are characters, odd ones attributes, and 160 is the start of the second row.
TEST(Pack, ReadsEverySourceFormat) {
  Scratch dir;
  dir.write("menu.ans", std::string("\x1b[1;33mHi\x1b[0m\r\nthere"));
  dir.write("text.txt", std::string("plain\n"));
  dir.write("page.page", std::string("{white on red}x\n"));
  // A 2 by 1 picture with flags 0, so no palette, font or compression: the two cells follow the
  // header directly.
  std::vector<uint8_t> xbin = {'X', 'B', 'I', 'N', 0x1A, 2, 0, 1, 0, 16, 0, 'o', 0x2A, 'k', 0x2B};
  dir.write("art.xb", xbin);
  dir.write("rows.bin", rows(1, 'r', 0x5D));
  // --attribute is given for the whole run, yet it must colour only the source that says nothing
  // about colour. The raw rows keep their 0x5D and the ANSI file its own colours.
  const auto run = screenbook({"pack", "--attribute", "1E", "-o", "OUT.EXE", "menu.ans", "text.txt",
                               "page.page", "art.xb", "rows.bin"},
                              dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto book = readAll(dir / "OUT.EXE");
  const auto c = author::readContainer(book);
  ASSERT_TRUE(c.wellFormed());
  EXPECT_EQ(c.pageRows(2), 2) << "page 1 is the generated menu";
  EXPECT_EQ(c.pageBytes(2)[0], 'H');
  // Bold plus SGR 33 is bright yellow, 0x0E, on black. With the background of --attribute it would
  // have been 0x1E.
  EXPECT_EQ(c.pageBytes(2)[1], 0x0E);
  EXPECT_EQ(c.pageBytes(2)[160], 't');
  EXPECT_EQ(c.pageBytes(3)[1], 0x1E) << "--attribute colours plain text";
  // White is 15 and red is 4, so "white on red" packs into 0x4F.
  EXPECT_EQ(c.pageBytes(4)[1], 0x4F);
  EXPECT_EQ(c.pageBytes(5)[2], 'k');
  EXPECT_EQ(c.pageBytes(5)[3], 0x2B);
  EXPECT_EQ(c.pageBytes(5)[4], ' ') << "a narrow source is filled to 80 columns";
  EXPECT_EQ(c.pageBytes(6)[1], 0x5D);
}

// Builds one book from a book file and one from arguments and compares every byte. The link and
// attribute written on a page's line must mean the same as the @ suffix and --attribute.
TEST(BookFile, PacksTheSameAsTheCommandLine) {
  Scratch dir;
  dir.write("pages/menu.bin", rows(30, 'M'));
  dir.write("pages/two.txt", std::string("two\n"));
  // The names inside are relative to the book file's own folder: "menu.bin" means pages/menu.bin
  // although the command runs one folder up.
  dir.write("pages/book.txt", std::string("screenbook book\n"
                                          "# the menu first\n"
                                          "\n"
                                          "page menu.bin\n"
                                          "page two.txt link 3:4-11 attribute 1F\n"));
  const auto fromBook = screenbook({"pack", "pages/book.txt", "-o", "A.EXE"}, dir.path());
  ASSERT_EQ(fromBook.status, 0) << fromBook.err;
  const auto fromLine = screenbook(
      {"pack", "--attribute", "1F", "-o", "B.EXE", "pages/menu.bin", "pages/two.txt@3:4-11"},
      dir.path());
  ASSERT_EQ(fromLine.status, 0) << fromLine.err;
  EXPECT_EQ(readAll(dir / "A.EXE"), readAll(dir / "B.EXE"));
}

// Each body has a fault that pack must report with the line it stands on, or with the file's name
// when the file is what cannot be read. A book without any page has no line to blame, so that
// message names only book.txt.
TEST(BookFile, NamesTheWrongLine) {
  Scratch dir;
  dir.write("menu.bin", rows(5));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"page menu.bin\npage menu.bin link 3-4\n", "book.txt:3: link '3-4' is not ROW:FIRST-LAST"},
      {"page menu.bin\nchapter one\n",
       "book.txt:3: 'chapter' is not page, menu, backgrounds, program, reserved or sauce"},
      {"page\n", "book.txt:2: 'page' needs the page's file"},
      {"page menu.bin colour red\n", "book.txt:2: 'colour' is not link, format, width"},
      {"page menu.bin format gif\n", "book.txt:2: format 'gif'"},
      {"page menu.bin attribute 1G\n", "book.txt:2: attribute '1G'"},
      {"page menu.bin width 0\n", "book.txt:2: width '0'"},
      {"page menu.bin link\n", "book.txt:2: 'link' needs a value"},
      {"page \"menu.bin\nx\n", "book.txt:2: a '\"' is not closed"},
      {"reserved 00\npage menu.bin\n", "book.txt:2: 'reserved' takes two hexadecimal bytes"},
      {"# nothing\n", "book.txt: no 'page' lines"},
      {"page menu.bin\npage menu.bin link 9:1-8\n", "book.txt:3: link row 9"},
      {"page menu.bin\npage gone.bin\n", "gone.bin: cannot open"},
  };
  for (const auto& [body, message] : cases) {
    dir.write("book.txt", "screenbook book\n" + body);
    const auto run = screenbook({"pack", "-o", "OUT.EXE", "book.txt"}, dir.path());
    EXPECT_EQ(run.status, 1) << body;
    EXPECT_TRUE(contains(run.err, message)) << "expected '" << message << "' in\n" << run.err;
    // No case may write the file, so one that did would also be seen by the cases after it.
    EXPECT_FALSE(std::filesystem::exists(dir / "OUT.EXE"));
  }
}

TEST(BookFile, EveryProblemIsListedInOneRun) {
  Scratch dir;
  dir.write("menu.bin", rows(5));
  dir.write("wide.txt", std::string(90, 'w') + "\n");
  dir.write("book.txt", std::string("screenbook book\n"
                                    "page menu.bin\n"
                                    "page menu.bin link 3-4\n"
                                    "chapter one\n"
                                    "page gone.bin link 2:1-5\n"
                                    "page wide.txt link 3:1-5\n"
                                    "page menu.bin link 9:1-5\n"));
  const auto run = screenbook({"pack", "-o", "OUT.EXE", "book.txt"}, dir.path());
  EXPECT_EQ(run.status, 1);
  for (const std::string message :
       {"book.txt:3: link '3-4' is not ROW:FIRST-LAST", "book.txt:4: 'chapter' is not page",
        "gone.bin: cannot open", "wide.txt: line 1: 90 columns", "book.txt:7: link row 9"})
    EXPECT_TRUE(contains(run.err, message)) << "no '" << message << "' in\n" << run.err;
  EXPECT_TRUE(contains(run.err, "OUT.EXE not written"));
  EXPECT_FALSE(std::filesystem::exists(dir / "OUT.EXE"));
}

// Paths with what a book file line could mistake: quotes, backslashes, newlines, a carriage
// return at the end, spaces, a '#', a name that is a keyword.
TEST(BookFile, EveryPathIsWrittenSoThatItReadsBackTheSame) {
  // "\\n.bin" is a backslash followed by the letter n, and must not come back as the newline that
  // "two\nlines.bin" really holds. "off" is a word the format itself uses, so as a file name it
  // has to be told apart from the setting.
  const std::vector<std::string> paths = {"plain.bin",       "with space.ans", "say \"hi\".txt",
                                          "back\\slash.bin", "two\nlines.bin", "ends in cr\r",
                                          "#hash.bin",       "tab\there.bin",  "off",
                                          "\\n.bin"};
  author::BookFile book;
  for (const auto& path : paths) {
    author::PageSource page;
    page.path = path;
    book.pages.push_back(page);
  }
  // A menu page whose file is called "off" is the hard case: written carelessly, it would read
  // back as a book with its menu switched off.
  author::PageSource menu;
  menu.path = "off";
  book.menu = menu;
  book.program = "prog \"x\".bin";
  const std::string text = author::writeBookFile(book);
  const auto again = author::parseBookFile(text, "book.txt");
  // Stops before the loop, which indexes again.pages by the number of paths. A newline that split
  // a line in two would show up here first.
  ASSERT_EQ(again.pages.size(), paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(again.pages[i].path, paths[i]) << text;
  ASSERT_TRUE(again.menu) << text;
  EXPECT_EQ(again.menu->path, "off");
  // The name went into menu->path and did not set the switch, which is the other thing "off" could
  // have meant.
  EXPECT_FALSE(again.menuOff);
  EXPECT_EQ(again.program, book.program);
  // Book files written before the escapes keep reading as they did.
  const auto old = author::parseBookFile("screenbook book\npage \"a b\\c.bin\"\n", "old.txt");
  // A backslash before a letter such as c is kept as two characters, so the path comes back with
  // its backslash.
  EXPECT_EQ(old.pages.at(0).path, "a b\\c.bin");
}

// The output may be the same file as an input under another guise: the book file itself, a page
// named only inside the book file, a symbolic link, a path with "./", or an argument with a link
// suffix. Comparing the names as typed would miss most of these.
TEST(Pack, RefusesToWriteOverAnInputAndTouchesNothing) {
  Scratch dir;
  dir.write("p.txt", std::string("a page\n"));
  dir.write("book.txt", std::string("screenbook book\npage p.txt\n"));
  // The target is relative to the link's own folder, so link.txt leads to the p.txt beside it.
  std::filesystem::create_symlink("p.txt", dir / "link.txt");
  for (const auto& arguments :
       std::vector<std::vector<std::string>>{{"pack", "-o", "p.txt", "p.txt"},
                                             {"pack", "-o", "book.txt", "book.txt"},
                                             {"pack", "-o", "p.txt", "book.txt"},
                                             {"pack", "-o", "link.txt", "p.txt"},
                                             {"pack", "-o", "./p.txt", "p.txt@1:1-2"}}) {
    const auto run = screenbook(arguments, dir.path());
    EXPECT_EQ(run.status, 1) << arguments[2] << " " << arguments[3] << ": " << run.err;
    EXPECT_TRUE(contains(run.err, "not written")) << run.err;
    // Writing through link.txt would change p.txt, so checking this one file covers the link as
    // well.
    EXPECT_EQ(readAll(dir / "p.txt"), bytes("a page\n"));
    EXPECT_EQ(readAll(dir / "book.txt"), bytes("screenbook book\npage p.txt\n"));
  }
}

TEST(Pack, WidthIsANumberOfColumnsAndNothingElse) {
  Scratch dir;
  dir.write("rows.bin", rows(2));
  // 4294967376 is 2^32 + 80 and would pass as 80 if it were cut to 32 bits. The others catch a
  // parser that stops at the first bad character, skips leading spaces, or accepts a sign or a
  // hexadecimal prefix. 0 and 1001 are numbers, but outside the range.
  for (const std::string width : {"4294967376", "80abc", "-80", "0", "1001", "", " 80", "0x50"}) {
    const auto run =
        screenbook({"pack", "--width", width, "-o", "OUT.EXE", "rows.bin"}, dir.path());
    EXPECT_EQ(run.status, 2) << "'" << width << "': " << run.err;
    EXPECT_TRUE(contains(run.err, "--width takes a number of columns")) << run.err;
  }
  // Has to come before the next pack, which succeeds and writes this same name.
  EXPECT_FALSE(std::filesystem::exists(dir / "OUT.EXE"));
  EXPECT_EQ(screenbook({"pack", "--width", "40", "-o", "OUT.EXE", "rows.bin"}, dir.path()).status,
            0);
  const auto book = readAll(dir / "OUT.EXE");
  EXPECT_EQ(author::readContainer(book).pageRows(1), 4) << "2 rows of 80 cells are 4 of 40";
}

// Unpacks four books and packs each result again, expecting the identical file: one with links,
// one without, one with a generated menu and the built demo.
TEST(Unpack, RoundTripsToTheSameBytes) {
  Scratch dir;
  dir.write("menu.bin", rows(30, 'M', 0x1F));
  dir.write("two.ans", std::string("\x1b[31mred\r\n\x1b[5mblink"));
  // Rows that end like a SAUCE record must come back as rows, not as a record.
  auto tricky = rows(2, 'T');
  auto record = author_test::sauce({}, 0);
  // Overwrites the last 128 of the 320 bytes with a SAUCE record, which is that long. The size
  // does not change, so the file is still two whole rows.
  std::copy(record.end() - 128, record.end(), tricky.end() - 128);
  dir.write("tricky.bin", tricky);
  ASSERT_TRUE(author::splitSauce(tricky).sauce) << "the fixture ends in a record";
  // "sauce off" tells pack to take the end of tricky.bin as cells. The link to it covers a single
  // column on the menu's last row, the smallest a link can be.
  dir.write("one.txt", std::string("screenbook book\npage menu.bin\npage two.ans link 2:3-9\n"
                                   "page tricky.bin link 30:1-1 sauce off\n"));
  const auto first = screenbook({"pack", "-o", "ONE.EXE", "one.txt"}, dir.path());
  ASSERT_EQ(first.status, 0) << first.err;
  const auto bookBytes = readAll(dir / "ONE.EXE");
  // Had the record been taken off, 192 bytes would be left, which is not even a whole number of
  // rows.
  ASSERT_EQ(author::readContainer(bookBytes).pageRows(3), 2);
  // Pages without links, packed as listed: unpacked, they must not gain a menu.
  ASSERT_EQ(screenbook({"pack", "--no-menu", "-o", "PLAIN.EXE", "menu.bin", "two.ans"}, dir.path())
                .status,
            0);
  // A generated menu comes back as a page of its own, with its links.
  ASSERT_EQ(screenbook({"pack", "-o", "MENU.EXE", "menu.bin", "two.ans"}, dir.path()).status, 0);
  const auto demo = std::filesystem::path(SCREENBOOK_BUILD_DIR) / "DEMO.EXE";
  for (const auto& book : {(dir / "ONE.EXE"), (dir / "PLAIN.EXE"), (dir / "MENU.EXE"), demo}) {
    // No working folder is passed here, so every path is spelled out in full. That also lets the
    // demo, which lies outside the scratch folder, go through the same loop.
    const auto unpack = screenbook({"unpack", book.string(), (dir / "out").string()});
    ASSERT_EQ(unpack.status, 0) << unpack.err;
    const auto pack = screenbook(
        {"pack", "-o", (dir / "AGAIN.EXE").string(), (dir / "out" / "book.txt").string()});
    ASSERT_EQ(pack.status, 0) << pack.err;
    EXPECT_EQ(readAll(dir / "AGAIN.EXE"), readAll(book)) << book;
    // The next book unpacks into the same folder, and unpack refuses without --force when files
    // there differ. Removing it also keeps one book's pages from being mistaken for another's.
    std::filesystem::remove_all(dir / "out");
  }
}

// Alters bytes that no page depends on and expects them back after unpack and pack. The page count
// at 12002 and all that follows stay untouched, so the book is still well formed.
TEST(Unpack, KeepsAForeignProgramRegionAndReservedBytes) {
  Scratch dir;
  dir.write("menu.bin", rows(3));
  ASSERT_EQ(screenbook({"pack", "-o", "ONE.EXE", "menu.bin"}, dir.path()).status, 0);
  auto book = readAll(dir / "ONE.EXE");
  // The first and last bytes of the 12000-byte program region are changed, which shows that the
  // whole region is kept and not replaced by the usual program. The two reserved bytes come right
  // after it.
  book[0] = 'Z';
  book[11999] = 0x77;
  book[12000] = 0x12;
  book[12001] = 0x34;
  dir.write("ODD.EXE", book);
  const auto unpack = screenbook({"unpack", "ODD.EXE", "out"}, dir.path());
  ASSERT_EQ(unpack.status, 0) << unpack.err;
  const auto text = readAll(dir / "out" / "book.txt");
  EXPECT_TRUE(contains(std::string(text.begin(), text.end()), "reserved 12 34"));
  ASSERT_EQ(screenbook({"pack", "-o", "AGAIN.EXE", "out/book.txt"}, dir.path()).status, 0);
  EXPECT_EQ(readAll(dir / "AGAIN.EXE"), book);
}

// Unpacks over an edited book file in "out" and over a foreign page in "mine". Both must be
// refused with the name of the file in the way, and --force must then get through.
TEST(Unpack, AsksForForceBeforeWritingOverABookFileOrPages) {
  Scratch dir;
  dir.write("menu.bin", rows(3, 'M'));
  dir.write("two.bin", rows(2, '2'));
  ASSERT_EQ(screenbook({"pack", "-o", "ONE.EXE", "menu.bin", "two.bin@1:1-3"}, dir.path()).status,
            0);
  ASSERT_EQ(screenbook({"unpack", "ONE.EXE", "out"}, dir.path()).status, 0);
  dir.write("out/book.txt", std::string("screenbook book\n# my own notes\npage page01.bin\n"));
  // Only the second page's name is taken here. A program that wrote as it went would have put
  // page01.bin or book.txt there before noticing.
  dir.write("mine/page02.bin", rows(1, 'x'));
  for (const std::string folder : {"out", "mine"}) {
    const auto before = readAll(dir / folder / (folder == "out" ? "book.txt" : "page02.bin"));
    const auto run = screenbook({"unpack", "ONE.EXE", folder}, dir.path());
    EXPECT_EQ(run.status, 1) << folder;
    EXPECT_TRUE(contains(run.err, "already holds")) << run.err;
    EXPECT_TRUE(contains(run.err, folder == "out" ? "book.txt" : "page02.bin")) << run.err;
    EXPECT_TRUE(contains(run.err, "--force")) << run.err;
    EXPECT_EQ(readAll(dir / folder / (folder == "out" ? "book.txt" : "page02.bin")), before);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "mine" / "book.txt")) << "nothing written";
  const auto forced = screenbook({"unpack", "--force", "ONE.EXE", "out"}, dir.path());
  ASSERT_EQ(forced.status, 0) << forced.err;
  // The edited book file listed one page, so an identical book proves that --force really replaced
  // it.
  ASSERT_EQ(screenbook({"pack", "-o", "AGAIN.EXE", "out/book.txt"}, dir.path()).status, 0);
  EXPECT_EQ(readAll(dir / "AGAIN.EXE"), readAll(dir / "ONE.EXE"));
  // Never over the book itself, not even with --force.
  std::filesystem::copy_file(dir / "ONE.EXE", dir / "out" / "page01.bin",
                             std::filesystem::copy_options::overwrite_existing);
  // The book being read is now itself out/page01.bin, one of the names unpack wants to write.
  const auto over = screenbook({"unpack", "--force", "out/page01.bin", "out"}, dir.path());
  EXPECT_EQ(over.status, 1) << over.err;
  EXPECT_EQ(readAll(dir / "out" / "page01.bin"), readAll(dir / "ONE.EXE"));
}

// unpack --force over an earlier unpack leaves every file that already holds its bytes as it
// is (the same file, not a copy put in its place) and replaces only those that differ.
TEST(Unpack, ForceLeavesFilesThatHoldTheirBytesAlone) {
  Scratch dir;
  dir.write("menu.bin", rows(3, 'M'));
  dir.write("two.bin", rows(2, '2'));
  dir.write("three.bin", rows(2, '3'));
  const std::vector<std::string> pages = {"menu.bin", "two.bin@1:1-3", "three.bin@2:1-3"};
  std::vector<std::string> pack = {"pack", "-o", "ONE.EXE"};
  pack.insert(pack.end(), pages.begin(), pages.end());
  ASSERT_EQ(screenbook(pack, dir.path()).status, 0);
  ASSERT_EQ(screenbook({"unpack", "ONE.EXE", "out"}, dir.path()).status, 0);
  // An inode number belongs to the file and not to its name or content. A fresh copy with equal
  // bytes would pass a comparison of contents, but not this one.
  auto inode = [&](const std::string& name) {
    struct stat status {};
    EXPECT_EQ(::stat((dir / "out" / name).c_str(), &status), 0) << name;
    return status.st_ino;
  };
  const std::vector<std::string> files = {"page01.bin", "page02.bin", "page03.bin", "book.txt"};
  std::vector<ino_t> before;
  for (const auto& f : files) before.push_back(inode(f));

  // The same book again: nothing replaced.
  const auto same = screenbook({"unpack", "--force", "ONE.EXE", "out"}, dir.path());
  ASSERT_EQ(same.status, 0) << same.err;
  // Three pages and book.txt make the four.
  EXPECT_TRUE(contains(same.out, "4 files already held their bytes")) << same.out;
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(inode(files[i]), before[i]) << files[i];

  // A book whose page 3 differs: that page alone is replaced.
  dir.write("three.bin", rows(2, 'X'));
  // Index 2 is the output name in {"pack", "-o", name, ...}. Pages and links stay the same, so
  // three.bin's new content is the only difference between the two books.
  pack[2] = "TWO.EXE";
  ASSERT_EQ(screenbook(pack, dir.path()).status, 0);
  const auto changed = screenbook({"unpack", "--force", "TWO.EXE", "out"}, dir.path());
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(inode("page01.bin"), before[0]);
  EXPECT_EQ(inode("page02.bin"), before[1]);
  EXPECT_NE(inode("page03.bin"), before[2]);
  EXPECT_EQ(readAll(dir / "out/page03.bin")[0], 'X');
  ASSERT_EQ(screenbook({"pack", "-o", "AGAIN.EXE", "out/book.txt"}, dir.path()).status, 0);
  EXPECT_EQ(readAll(dir / "AGAIN.EXE"), readAll(dir / "TWO.EXE"));
}

// 500 bytes are less than the 12228 a book has before its first row. A file that is there but
// broken gives 1; one that cannot be opened, or a missing folder argument, gives 2.
TEST(Unpack, RefusesABrokenBook) {
  Scratch dir;
  dir.write("SHORT.EXE", std::vector<uint8_t>(500));
  const auto run = screenbook({"unpack", "SHORT.EXE", "out"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.err, "not a well-formed book")) << run.err;
  EXPECT_EQ(screenbook({"unpack", "NONE.EXE", "out"}, dir.path()).status, 2);
  EXPECT_EQ(screenbook({"unpack", "SHORT.EXE"}, dir.path()).status, 2);
}

// Info exits with 0 for a well-formed book, 1 for one with departures and 2 when there is nothing
// to look at or the option is unknown.
TEST(Info, ExitsByWhatItFinds) {
  Scratch dir;
  dir.write("menu.bin", rows(3));
  ASSERT_EQ(screenbook({"pack", "-o", "GOOD.EXE", "menu.bin"}, dir.path()).status, 0);
  auto bad = readAll(dir / "GOOD.EXE");
  bad[12002] = 0;  // pageCount 0
  // The row area grows from 480 to 481 bytes, no longer whole rows of 160.
  bad.push_back(1);
  dir.write("BAD.EXE", bad);
  EXPECT_EQ(screenbook({"info", "GOOD.EXE"}, dir.path()).status, 0);
  const auto run = screenbook({"info", "BAD.EXE"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(contains(run.out, "NOT well formed")) << run.out;
  EXPECT_TRUE(contains(run.out, "pageCount is 0")) << run.out;
  EXPECT_TRUE(contains(run.out, "not a multiple of 160")) << run.out;
  const auto json =
      nlohmann::json::parse(screenbook({"info", "--json", "BAD.EXE"}, dir.path()).out);
  EXPECT_FALSE(json["wellFormed"].get<bool>());
  std::vector<std::string> rules;
  for (const auto& d : json["departures"]) rules.push_back(d["rule"]);
  // Compares the complete list, order included, so a page count of 0 must not draw further
  // complaints about entries or pages.
  EXPECT_EQ(rules, (std::vector<std::string>{"partial-row", "page-count"}));
  EXPECT_EQ(screenbook({"info", "MISSING.EXE"}, dir.path()).status, 2);
  EXPECT_EQ(screenbook({"info"}, dir.path()).status, 2);
  EXPECT_EQ(screenbook({"info", "--what", "GOOD.EXE"}, dir.path()).status, 2);
}

// Info on a book file reports the SAUCE record of each page's source, which the packed rows have
// no place for. Both the JSON and the plain text are checked.
TEST(Info, ShowsTheSauceOfABookFilesSources) {
  Scratch dir;
  author_test::SauceFields fields;
  fields.title = "Harbour at dawn";
  fields.author = "someone";
  fields.group = "a group";
  fields.comments = {"drawn for the demo"};
  dir.write("art.ans", author_test::withSauce(author_test::bytes("\x1b[36mwaves"), fields));
  dir.write("book.txt", std::string("screenbook book\npage art.ans\n"));
  const auto run = screenbook({"info", "--json", "book.txt"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  const auto j = nlohmann::json::parse(run.out);
  ASSERT_EQ(j["sources"].size(), 1u);
  const auto& sauce = j["sources"][0]["sauce"];
  EXPECT_EQ(sauce["title"], "Harbour at dawn");
  EXPECT_EQ(sauce["author"], "someone");
  EXPECT_EQ(sauce["group"], "a group");
  EXPECT_EQ(sauce["comments"][0], "drawn for the demo");
  EXPECT_EQ(j["sources"][0]["format"], "ans");
  const auto text = screenbook({"info", "book.txt"}, dir.path());
  EXPECT_TRUE(contains(text.out, "SAUCE: title \"Harbour at dawn\"")) << text.out;
  // "waves" is in the drawing and in none of the SAUCE fields, so finding it means the page's own
  // text is shown too.
  EXPECT_TRUE(contains(text.out, "waves")) << text.out;
}

}  // namespace
