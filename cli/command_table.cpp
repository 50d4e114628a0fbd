// The command table: every command's name, handler, usage, help and options, once. The
// formats the help and the completion list come from the format table (author/formats.h).
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "author/formats.h"
#include "cli/commands.h"
#include "cli/help.h"

namespace cli {

namespace {

// The columns of an option's help and of a command's paragraph.
constexpr std::size_t kOptionColumns = 50, kAboutColumns = 90;

// What pack does, before the page files it reads.
constexpr std::string_view kPackAbout =
    "Makes a book from page files, from a book file that names the pages, or from every piece\n"
    "of art in a folder or an archive (zip, lha, rar, 7z, tar). PAGE@ROW:FIRST-LAST gives the\n"
    "page a link on row ROW of the menu (page 1), columns FIRST to LAST. Pages without links\n"
    "get a menu drawn by pack.\n";

// What the help and the completion say of the formats, a row of the format table each.
struct FormatTexts {
  std::string words;       // the names, for the completion: "bin ans ..."
  // This and readFileAs already hold their line breaks, and carry the same list of names after
  // different sentences.
  std::string readArtAs;   // --format of the commands that make a book
  std::string readFileAs;  // --format of info
  std::string packAbout;   // pack's paragraph, ending with the page files it reads
};

// `items` joined by `between`, the last two by `last`.
std::string joined(const std::vector<std::string>& items, std::string_view between,
                   std::string_view last) {
  // Joining a, b and c with ", " and " and " gives "a, b and c". Two items get only the last
  // separator, one item gets none, and an empty list gives an empty string.
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.append(i + 1 == items.size() ? last : between);
    out.append(items[i]);
  }
  return out;
}

// The one set of format texts, handed out by reference. The option rows are views of these
// strings, not copies, so the strings have to live as long as the table does; a FormatTexts
// returned by value would leave the rows pointing at freed memory.
const FormatTexts& formatTexts() {
  // Built on the first call, which comes from kFormat below while this file's constants are being
  // initialised. Later calls return the same strings.
  static const FormatTexts texts = [] {
    // A format's endings are kept on one line: joined by a byte that is no space while the
    // lines are broken, and a space after.
    constexpr char kUnbroken = '\x01';
    // The names serve the completion list and the two --format helps; the titles with their
    // endings serve only pack's paragraph.
    std::vector<std::string> names, files;
    for (const author::FormatRow& row : author::formatTable()) {
      names.emplace_back(row.name);
      std::string endings;
      for (const std::string_view ending : row.endings) {
        // No separator goes before the first ending. Two endings .x and .y of a format titled T
        // become "T (.x", the byte 01h, then ".y)", which has a single place to break, the space
        // after T.
        if (!endings.empty()) endings.push_back(kUnbroken);
        endings.append(ending);
      }
      files.push_back(std::string(row.title) + " (" + endings + ")");
    }
    FormatTexts t;
    // Separated by single spaces, the same form as the hand-written lists such as "cp437 utf-8" in
    // kEncoding.
    t.words = joined(names, " ", " ");
    const std::string list = "(" + joined(names, ", ", ", ") + ")";
    // The sentence and the list are wrapped together, since the list starts on whatever is left of
    // the sentence's last line. A new row in the format table therefore needs no line broken by
    // hand here.
    t.readArtAs = wrapLines("read art as F instead of telling the format from each file " + list,
                            kOptionColumns);
    t.readFileAs = wrapLines("read the file as art in format F, whatever it looks like " + list,
                             kOptionColumns);
    // kPackAbout has its own line breaks and ends with one, so only the sentence about page files
    // is wrapped, and it starts at column 0. The newline added at the end matches the paragraphs
    // of the other commands, each of which ends in one.
    t.packAbout =
        std::string(kPackAbout) +
        wrapLines("Page files: " + joined(files, ", ", " and ") + ", as docs/authoring.md tells.",
                  kAboutColumns) +
        "\n";
    // This has to come after the wrapping, or the lines could break between two endings again. One
    // byte replaces one byte, so the line widths worked out by wrapLines still hold. The two
    // --format helps are made from names alone and never contain the byte.
    std::replace(t.packAbout.begin(), t.packAbout.end(), kUnbroken, ' ');
    return t;
  }();
  return texts;
}

// Cannot be constexpr like the rows after it, because its help and its list of words are made at
// run time from the format table. The arrays that include it are const for the same reason. info
// has a row of its own, as its help says something else.
const OptionRow kFormat = {"--format", "F", formatTexts().readArtAs, ValueKind::Word,
                           formatTexts().words};
// Shared by the commands that read art with the same wording. pack spells out its own --encoding
// row, because there the option replaces a guess, so a change to the accepted encodings has to be
// made in both places.
constexpr OptionRow kEncoding = {"--encoding", "E",
                                 "the text of ANSI and plain text art: cp437 or utf-8",
                                 ValueKind::Word, "cp437 utf-8"};
// The kinds are listed twice, in the help for the reader and in the last field for the completion.
// parseCommandLine does not hold the value against either list, so an unknown kind reaches the
// code that reads the option.
constexpr OptionRow kAs = {"--as", "KIND",
                           "the input is a book, book-file, art, folder or\n"
                           "archive, whatever it looks like",
                           ValueKind::Word, "book book-file art folder archive"};
// The empty second field is what makes this a flag: parseCommandLine counts it instead of taking a
// value, and the command asks for it with flag(), not value(). info has a different --json row,
// since there the report is the command's output itself.
constexpr OptionRow kJsonReport = {"--json", "",
                                   "when done, a JSON report on standard output: the exit\n"
                                   "status, what was written and every message with its\n"
                                   "rule (docs/json.md)"};
// pack has its own row for this, worded for pages instead of art.
constexpr OptionRow kCrop = {"--crop", "",
                             "cut art wider than 80 columns at column 80 without\n"
                             "complaint"};

// --script and --record fill the sixth field, which ends the message for a missing value: a
// command line that stops after --script is answered with "option --script needs a file name". The
// {} before it leaves the list of completion words empty. The parser does not tie the two options
// together, so either can arrive without the other.
const std::array kViewOptions = {
    OptionRow{"--ice", "",
              "attribute bit 7 as a bright background instead of\n"
              "blinking, on every page"},
    OptionRow{"--force", "",
              "run a book that is not well formed as DOS would; show\n"
              "art past what a book cannot keep, as pack --force"},
    kCrop,
    kAs,
    kFormat,
    kEncoding,
    OptionRow{"--script",
              "SCRIPT",
              "no terminal: play the timed keys and clicks of SCRIPT\n"
              "into a virtual PC in virtual time and record every\n"
              "frame shown",
              ValueKind::File,
              {},
              "a file name"},
    OptionRow{"--record",
              "RECORD",
              "write the record of a scripted run to RECORD\n"
              "(standard output when not given)",
              ValueKind::File,
              {},
              "a file name"},
};

// "-o,--output" is one row with two names, and messages about a repeated option use the first:
// "--output A --output B" is reported as "option -o given twice". Nothing in a row can say that
// two options exclude each other, so --menu and --no-menu both get through parsing and any rule
// about the pair belongs in packCommand.
const std::array kPackOptions = {
    OptionRow{"-o,--output", "OUT", "the book to write (written whole or not at all)",
              ValueKind::File},
    kFormat,
    OptionRow{"--encoding", "E",
              "the text of ANSI and plain text pages: cp437 or\n"
              "utf-8, instead of the guess",
              ValueKind::Word, "cp437 utf-8"},
    OptionRow{"--width", "N", "columns of binary and ANSI pages that do not say\n(1-1000)"},
    OptionRow{"--attribute", "HH",
              "the colour of plain text, two hexadecimal digits (07:\n"
              "light grey on black)"},
    OptionRow{"--menu", "FILE", "FILE is page 1, the menu; the pages follow with the\nlinks given",
              ValueKind::File},
    OptionRow{"--no-menu", "", "the pages as listed, the first one page 1, even\nwithout links"},
    OptionRow{"--ice", "",
              "attribute bit 7 as a bright background instead of\n"
              "blinking, on every page: a bright-background book"},
    OptionRow{"--crop", "", "cut pages wider than 80 columns at column 80 without\ncomplaint"},
    OptionRow{"--force", "", "pack past what a book cannot keep, saying what was\ndone about each"},
    kJsonReport,
};

// The --format row takes readFileAs for its help but the same words for completion as kFormat, so
// both offer the same formats.
const std::array kInfoOptions = {
    OptionRow{"--json", "", "the same report as JSON, for scripts"},
    kAs,
    OptionRow{"--format", "F", formatTexts().readFileAs, ValueKind::Word, formatTexts().words},
    kEncoding,
};

// The ranges in these helps are prose for the reader. Parsing hands over the value as text, so
// "--scale 99" or "--page x" passes it, and the handler has to check the number. The output is a
// Path here where pack has a File, because with --all or many inputs it names a folder.
const std::array kRenderOptions = {
    OptionRow{"-o,--output", "OUT.png",
              "the image to write; its name must end in .png, or -\n"
              "for standard output; with --all, a folder",
              ValueKind::Path},
    OptionRow{"--page", "N", "the page of the book to draw, from 1 (1 when not\ngiven)"},
    OptionRow{"--all", "", "every page of the book, as DIR/page01.png,\nDIR/page02.png, ..."},
    OptionRow{"--nine", "",
              "9-pixel character cells (720 pixels wide), as the VGA\n"
              "shows them"},
    OptionRow{"--letter-spacing", "8|9",
              "8- or 9-pixel character cells, whatever the art's\n"
              "SAUCE record asks for (followed otherwise; 8 where\n"
              "it says nothing)"},
    OptionRow{"--aspect", "legacy|square",
              "lines stretched by 1.35 as a legacy screen shows\n"
              "them, or square pixels, whatever the SAUCE record or\n"
              "the book's page asks for"},
    OptionRow{"--ice", "",
              "attribute bit 7 as a bright background instead of\n"
              "blinking (books and art made for bright backgrounds\n"
              "are drawn so without it)"},
    kAs,
    kFormat,
    kEncoding,
    OptionRow{"--scale", "N", "every pixel a square of N x N (2 to 8), crisp"},
    OptionRow{"--thumbnail", "WIDTH",
              "a picture WIDTH pixels wide (16 to 640), averaged in\n"
              "light, of at most the page's first 50 rows"},
    OptionRow{"--jobs", "N",
              "with many inputs: N files drawn at once (the cores\n"
              "when not given)"},
    kJsonReport,
};

// Can be constexpr because neither row uses a text made from the format table; adding kFormat here
// would mean changing it to const.
constexpr std::array kUnpackOptions = {
    OptionRow{"--force", "",
              "write over a book file and pages already in DIR\n"
              "(never over BOOK)"},
    kJsonReport,
};

// A name may stand only once in a command's rows: CLI11 throws when an option is added under a
// name already taken, and parseCommandLine adds the rows outside its try block. The order of the
// rows does not matter to parsing, since values are looked up by name.
const std::array kHtmlOptions = {
    OptionRow{"-o,--output", "OUT.html", "the page to write", ValueKind::File},
    OptionRow{"--ice", "",
              "attribute bit 7 as a bright background instead of\n"
              "blinking, on every page"},
    OptionRow{"--force", "",
              "write a book that is not well formed as it is (the\n"
              "viewer meets it as DOS would), and pack art past what\n"
              "a book cannot keep"},
    kCrop,
    kAs,
    kFormat,
    kEncoding,
    OptionRow{"--nine", "",
              "9-pixel character cells on every page, as the VGA\n"
              "shows them"},
    OptionRow{"--letter-spacing", "8|9",
              "8- or 9-pixel character cells on every page, whatever\n"
              "a piece's SAUCE record asks for (followed otherwise;\n"
              "8 where it says nothing)"},
    OptionRow{"--aspect", "legacy|square",
              "lines stretched by 1.35 as a legacy screen shows\n"
              "them, or square pixels, on every page, whatever its\n"
              "SAUCE record asks for"},
};

// catCommand asks for --page and --colours by these very names, and CommandLine throws for a name
// without a row, so a renamed row needs the same change in the handler. The completion offers 16,
// 256 and 24bit; the handler also takes 24 and truecolor as other spellings of 24bit.
const std::array kCatOptions = {
    OptionRow{"--page", "N", "the page of the book to write, from 1 (1 when not\ngiven)"},
    OptionRow{"--colours", "DEPTH",
              "16, 256 or 24bit colours (when not given: what the\n"
              "terminal on standard output says it shows through\n"
              "COLORTERM and TERM, and 16 for a file or a pipe)",
              ValueKind::Word, "16 256 24bit"},
    OptionRow{"--ice", "",
              "attribute bit 7 as a bright background instead of\n"
              "blinking, on every page"},
    OptionRow{"--force", "",
              "write a book that is not well formed as it is, and\n"
              "pack art past what a book cannot keep"},
    kCrop,
    kAs,
    kFormat,
    kEncoding,
};

// "a number" only completes the message "option --jobs needs a number" when the value is missing.
// A value that is no number still passes the parser.
constexpr std::array kMirrorOptions = {
    OptionRow{"-o,--output",
              "SITE",
              "the site's folder (made when missing)",
              ValueKind::Folder,
              {},
              "a folder"},
    OptionRow{"--jobs",
              "N",
              "packs made at once (the cores when not given)",
              ValueKind::None,
              {},
              "a number"},
};

// Each entry gives the name, the handler, the usage, the paragraph, the option rows and the exit
// statuses, in that order. The usage lines are written by hand: a row added to an option array is
// accepted by the parser at once, but shows in the usage only when it is added here too. pack's
// paragraph is the one that comes from formatTexts().
const std::array kCommands = {
    Command{
        "view", viewCommand,
        "usage: screenbook view [--ice] [--force] [--crop] [--as KIND] [--format F]\n"
        "                       [--encoding E] [BOOK|ART|FOLDER|ARCHIVE]\n"
        "       screenbook view --script SCRIPT [--record RECORD] [--ice] BOOK\n"
        "       screenbook BOOK\n",
        "Shows the book in this terminal as DOS would run it: arrow keys, Page Up/Down, Home and\n"
        "End scroll, a click on a link of the menu page opens its page, Esc goes back and leaves.\n"
        "Without BOOK the demo book this program carries is shown. BOOK may also be an art file,\n"
        "a book file, a folder or an archive of art: the book pack would make of it is shown.\n",
        kViewOptions,
        "Exit status: 0 when the reader leaves the book, the program's own status for any other\n"
        "end, 2 when the command line is wrong or the book cannot be opened.\n"},
    Command{
        "pack", packCommand,
        "usage: screenbook pack [--force] [--crop] [--ice] [--json] [--format F] [--encoding E]\n"
        "                       [--width N]"
        " [--attribute HH] [--menu FILE | --no-menu] -o OUT "
        "PAGE[@ROW:FIRST-LAST]...\n"
        "       screenbook pack [--force] [--crop] [--ice] -o OUT BOOK.txt | FOLDER | ARCHIVE\n",
        formatTexts().packAbout, kPackOptions,
        "Exit status: 0 written, 1 a page or link that cannot be packed, 2 a wrong command "
        "line.\n",
        ValueKind::File, true},
    Command{
        "info", infoCommand,
        "usage: screenbook info [--json] [--as KIND] [--format F] [--encoding E] "
        "BOOK|BOOK.txt|ART|FOLDER|ARCHIVE\n",
        "Tells what a book holds: its program, the page table entry by entry, each page's rows,\n"
        "link and first words, and every way the book departs from a well-formed one. For a book\n"
        "file it reads the pages as pack would and shows the book they make with each source's\n"
        "SAUCE record; for an art file, its SAUCE record and what pack would make of it; for a\n"
        "folder or an archive of art, the book pack makes of it.\n",
        kInfoOptions,
        "Exit status: 0 well formed, 1 not well formed (or pack would refuse the art),\n"
        "2 a wrong command line, a file that cannot be read, or output that cannot be written.\n"},
    Command{
        "render", renderCommand,
        "usage: screenbook render BOOK|PAGEFILE [--page N] [--nine] [--ice] [--json] -o OUT.png\n"
        "       screenbook render BOOK|PAGEFILE [--page N] [--nine] [--ice] -o -\n"
        "       screenbook render BOOK --all [--nine] [--ice] -o DIR\n"
        "       screenbook render ART [--format F] [--encoding E] [--nine] [--ice] -o OUT.png\n"
        "       screenbook render INPUT --as KIND [--page N] [--nine] [--ice] -o OUT.png\n"
        "       screenbook render ... [--letter-spacing 8|9] [--aspect legacy|square] ...\n"
        "       screenbook render FILE... [--jobs N] [--scale N | --thumbnail WIDTH] -o DIR\n",
        "Draws a page as the VGA's 80-column colour text mode shows it, every row of it, in the\n"
        "page's own font and colours where it has them, and writes it as a PNG image. PAGEFILE is "
        "any page file pack reads; a book file, a folder or\n"
        "an archive of art is drawn as the book pack makes of it. Many inputs (FILE... -o DIR)\n"
        "are drawn in one process, each as DIR/NAME.png.\n",
        kRenderOptions,
        "Exit status: 0 written, 1 an input that cannot be read or drawn or an output that cannot\n"
        "be written, 2 a wrong command line.\n",
        ValueKind::File, true},
    Command{
        "unpack", unpackCommand, "usage: screenbook unpack [--force] [--json] BOOK DIR\n",
        "Writes each page of BOOK into DIR as page01.bin, page02.bin, ... (binary text, 160 bytes\n"
        "a row), a program.bin when the book carries a viewer other than this one, and book.txt,\n"
        "the book file that `screenbook pack -o BOOK DIR/book.txt` makes into the same book "
        "again.\n"
        "A book file or pages already in DIR are kept, and nothing is written, unless --force.\n",
        kUnpackOptions,
        "Exit status: 0 written, 1 a book that is not well formed or files that cannot be\n"
        "written, 2 a wrong command line or a book that cannot be read.\n",
        ValueKind::File, true},
    Command{
        "html", htmlCommand,
        "usage: screenbook html [--ice] [--force] [--crop] [--as KIND] [--format F]\n"
        "                       [--encoding E] [--nine] [--letter-spacing 8|9]\n"
        "                       [--aspect legacy|square] BOOK|ART|FOLDER|ARCHIVE -o OUT.html\n",
        "Writes one HTML file that shows the book in a web browser as DOS shows it: the viewer\n"
        "itself, compiled to WebAssembly, with the book inside. It opens from disk or from any "
        "web\n"
        "server and needs nothing from the network. Art, a folder of art, an archive of art or a\n"
        "book file is made into a book first, as view makes it.\n",
        kHtmlOptions,
        "Exit status: 0 written, 1 an input that is not a book or cannot be read or made into "
        "one,\n"
        "an output that cannot be written, or a build without the browser viewer, 2 a wrong\n"
        "command line.\n"},
    Command{
        "cat", catCommand,
        "usage: screenbook cat [--page N] [--colours 16|256|24bit] [--ice] [--force] [--crop]\n"
        "                      [--as KIND] [--format F] [--encoding E] ART|BOOK|FOLDER|ARCHIVE|-\n",
        "Writes a page (the piece of art itself, or page N of the book it makes) to standard\n"
        "output as UTF-8 text with SGR colours: a line a row, the colours reset at each line's\n"
        "end, blink as SGR 5, no cursor movement, so that `screenbook cat x.ans | less -R` and\n"
        "`screenbook cat x.ans > x.txt` both work. A page with colours of its own is written in\n"
        "24-bit colour. - reads the input from standard input.\n",
        kCatOptions,
        "Exit status: 0 written, 1 an input that cannot be read or made into a book, or an\n"
        "output that cannot be written, 2 a wrong command line.\n"},
    Command{
        "mirror", mirrorCommand, "usage: screenbook mirror [--jobs N] ARCHIVE|FOLDER... -o SITE\n",
        "Makes a static web site of a tree of art packs (archives, and folders of art): for every\n"
        "pack its book (for DOS, to download, and opened in the browser), a PNG and a thumbnail "
        "of\n"
        "every piece, its inventory as JSON and a page; an index by year, group and artist and a\n"
        "search, all read by one viewer page. A second run makes only what changed. Arj, arc and\n"
        "zoo archives are unpacked with unar.\n",
        kMirrorOptions,
        "Exit status: 0 the run went through (a pack or piece that could not be read is logged in\n"
        "SITE/mirror-log.jsonl), 1 the site could not be made or an input is missing, 2 a wrong\n"
        "command line.\n",
        ValueKind::Path},
};

}  // namespace

// The span refers to the static table itself, so it stays good for the whole run. The table is
// filled during this file's start-up initialisation, so another file's static initialiser must not
// rely on it.
std::span<const Command> commandTable() { return kCommands; }

// The name has to match exactly, case included: "pack" is found, "Pack" and "pac" are not. An
// unknown name gives nullptr, which the caller has to test for before using the result.
const Command* findCommand(std::string_view name) {
  // Taken by reference so that the address returned is that of the table's own entry. A
  // CommandLine keeps such a pointer after parsing, and the address of a loop copy would be
  // dangling by then.
  for (const Command& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace cli
