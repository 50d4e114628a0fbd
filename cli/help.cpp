#include "cli/help.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <vector>

namespace cli {

namespace {

constexpr std::array<std::string_view, 6> kCommands = {"view",   "pack",   "info",
                                                       "render", "unpack", "html"};

constexpr std::string_view kOverview =
    "usage: screenbook [view] [--ice] [BOOK|ART|FOLDER|ARCHIVE]\n"
    "       screenbook view --script SCRIPT [--record RECORD] BOOK\n"
    "       screenbook pack [OPTIONS] -o OUT PAGE[@LINK]... | BOOK.txt | FOLDER | ARCHIVE\n"
    "       screenbook info [--json] BOOK|BOOK.txt|ART|FOLDER|ARCHIVE\n"
    "       screenbook render BOOK|PAGEFILE [--page N|--all] [--nine] [--ice] -o OUT.png|DIR|-\n"
    "       screenbook unpack [--force] BOOK DIR\n"
    "       screenbook html BOOK|ART|FOLDER|ARCHIVE -o OUT.html\n"
    "       screenbook help COMMAND | COMMAND --help | --version\n"
    "\n"
    "A book is a DOS program that shows 80x25 colour text screens. view shows one in this\n"
    "terminal (the demo book when none is named), pack makes one from art and text, info\n"
    "tells what a book or an art file holds, render draws a page as a PNG image, unpack takes\n"
    "a book apart into files that pack makes into the same book again, html makes a web page\n"
    "that shows the book in a browser.\n";

constexpr std::string_view kViewHelp =
    "usage: screenbook view [--ice] [--force] [--as KIND] [--format F] [--encoding E] [BOOK]\n"
    "       screenbook view --script SCRIPT [--record RECORD] [--ice] BOOK\n"
    "       screenbook BOOK\n"
    "\n"
    "Shows the book in this terminal as DOS would run it: arrow keys, Page Up/Down, Home and\n"
    "End scroll, a click on a link of the menu page opens its page, Esc goes back and leaves.\n"
    "Without BOOK the demo book this program carries is shown. BOOK may also be an art file,\n"
    "a book file, a folder or an archive of art: the book pack would make of it is shown.\n"
    "\n"
    "  --ice             show attribute bit 7 as a bright background instead of blinking\n"
    "  --force           run a book that is not well formed as DOS would; show art past what\n"
    "                    a book cannot keep, as pack --force\n"
    "  --as KIND         BOOK is a book, book-file, art, folder or archive, whatever it looks\n"
    "                    like\n"
    "  --format F        read art as F instead of telling the format from each file (bin, ans,\n"
    "                    xb, txt, page, pcb, avt, adf, idf, tnd)\n"
    "  --encoding E      the text of ANSI and plain text art: cp437 or utf-8\n"
    "  --script SCRIPT   no terminal: play the timed keys and clicks of SCRIPT into a virtual\n"
    "                    PC in virtual time and record every frame shown\n"
    "  --record RECORD   write the record of a scripted run to RECORD (standard output when\n"
    "                    not given)\n"
    "\n"
    "Exit status: 0 when the reader leaves the book, the program's own status for any other\n"
    "end, 2 when the command line is wrong or the book cannot be opened.\n";

constexpr std::string_view kPackHelp =
    "usage: screenbook pack [--force] [--crop] [--ice] [--format F] [--encoding E] [--width N]\n"
    "                       [--attribute HH] [--menu FILE | --no-menu] -o OUT "
    "PAGE[@ROW:FIRST-LAST]...\n"
    "       screenbook pack [--force] [--crop] [--ice] -o OUT BOOK.txt | FOLDER | ARCHIVE\n"
    "\n"
    "Makes a book from page files, from a book file that names the pages, or from every piece\n"
    "of art in a folder or an archive (zip, lha, rar, 7z, tar). PAGE@ROW:FIRST-LAST gives the\n"
    "page a link on row ROW of the menu (page 1), columns FIRST to LAST. Pages without links\n"
    "get a menu drawn by pack. Page files: binary text (.bin), ANSI (.ans), XBin (.xb), plain\n"
    "text (.txt .asc .nfo .diz), screenbook's page markup (.page) and the other art formats\n"
    "that docs/authoring.md lists.\n"
    "\n"
    "  -o OUT            the book to write (written whole or not at all)\n"
    "  --format F        read every page as F instead of telling the format from each file\n"
    "  --encoding E      the text of ANSI and plain text pages: cp437 or utf-8, instead of\n"
    "                    the guess\n"
    "  --width N         columns of binary and ANSI pages that do not say (1-1000)\n"
    "  --attribute HH    the colour of plain text, two hexadecimal digits (07: light grey on\n"
    "                    black)\n"
    "  --menu FILE       FILE is page 1, the menu; the pages follow with the links given\n"
    "  --no-menu         the pages as listed, the first one page 1, even without links\n"
    "  --ice             a bright-background book: attribute bit 7 is a bright background on\n"
    "                    every page instead of blinking\n"
    "  --crop            cut pages wider than 80 columns at column 80 without complaint\n"
    "  --force           pack past what a book cannot keep, saying what was done about each\n"
    "\n"
    "Exit status: 0 written, 1 a page or link that cannot be packed, 2 a wrong command line.\n";

constexpr std::string_view kInfoHelp =
    "usage: screenbook info [--json] [--as KIND] [--format F] [--encoding E] BOOK|BOOK.txt|ART\n"
    "\n"
    "Tells what a book holds: its program, the page table entry by entry, each page's rows,\n"
    "link and first words, and every way the book departs from a well-formed one. For a book\n"
    "file it reads the pages as pack would and shows the book they make with each source's\n"
    "SAUCE record; for an art file, its SAUCE record and what pack would make of it; for a\n"
    "folder or an archive of art, the book pack makes of it.\n"
    "\n"
    "  --json            the same report as JSON, for scripts\n"
    "  --as KIND         the input is a book, book-file, art, folder or archive, whatever it\n"
    "                    looks like\n"
    "  --format F        read the file as art in format F, whatever it looks like (bin, ans,\n"
    "                    xb, txt, page, pcb, avt, adf, idf, tnd)\n"
    "  --encoding E      the text of ANSI and plain text art: cp437 or utf-8\n"
    "\n"
    "Exit status: 0 well formed, 1 not well formed (or pack would refuse the art),\n"
    "2 a wrong command line, a file that cannot be read, or output that cannot be written.\n";

constexpr std::string_view kRenderHelp =
    "usage: screenbook render BOOK|PAGEFILE [--page N] [--nine] [--ice] -o OUT.png\n"
    "       screenbook render BOOK|PAGEFILE [--page N] [--nine] [--ice] -o -\n"
    "       screenbook render BOOK --all [--nine] [--ice] -o DIR\n"
    "       screenbook render ART [--format F] [--encoding E] [--nine] [--ice] -o OUT.png\n"
    "       screenbook render INPUT --as KIND [--page N] [--nine] [--ice] -o OUT.png\n"
    "       screenbook render FILE... [--jobs N] [--scale N | --thumbnail WIDTH] -o DIR\n"
    "\n"
    "Draws a page as the VGA's 80-column colour text mode shows it, every row of it, and\n"
    "writes it as a PNG image. PAGEFILE is any page file pack reads; a book file, a folder or\n"
    "an archive of art is drawn as the book pack makes of it.\n"
    "\n"
    "  -o OUT.png        the image to write; its name must end in .png\n"
    "  -o -              write the image to standard output\n"
    "  --page N          the page of the book to draw, from 1 (1 when not given)\n"
    "  --all             every page of the book, as DIR/page01.png, DIR/page02.png, ...\n"
    "  --nine            9-pixel character cells (720 pixels wide), as the VGA shows them\n"
    "  --ice             attribute bit 7 as a bright background instead of blinking (books\n"
    "                    and art made for bright backgrounds are drawn so without it)\n"
    "  --as KIND         the input is a book, book-file, art, folder or archive, whatever it\n"
    "                    looks like\n"
    "  --format F        read the art as F instead of telling the format from the file (bin,\n"
    "                    ans, xb, txt, page, pcb, avt, adf, idf, tnd)\n"
    "  --encoding E      the text of ANSI and plain text art: cp437 or utf-8\n"
    "  --scale N         every pixel a square of N x N (2 to 8), crisp\n"
    "  --thumbnail WIDTH a picture WIDTH pixels wide (16 to 640), averaged in light, of at\n"
    "                    most the page's first 50 rows\n"
    "  FILE... -o DIR    many inputs in one process, each as DIR/NAME.png\n"
    "  --jobs N          with many inputs: N files drawn at once (the cores when not given)\n"
    "\n"
    "Exit status: 0 written, 1 an input that cannot be read or drawn or an output that cannot\n"
    "be written, 2 a wrong command line.\n";

constexpr std::string_view kUnpackHelp =
    "usage: screenbook unpack [--force] BOOK DIR\n"
    "\n"
    "Writes each page of BOOK into DIR as page01.bin, page02.bin, ... (binary text, 160 bytes\n"
    "a row), a program.bin when the book carries a viewer other than this one, and book.txt,\n"
    "the book file that `screenbook pack -o BOOK DIR/book.txt` makes into the same book again.\n"
    "A book file or pages already in DIR are kept, and nothing is written, unless --force.\n"
    "\n"
    "  --force           write over a book file and pages already in DIR (never over BOOK)\n"
    "\n"
    "Exit status: 0 written, 1 a book that is not well formed or files that cannot be\n"
    "written, 2 a wrong command line or a book that cannot be read.\n";

constexpr std::string_view kHtmlHelp =
    "usage: screenbook html [--force] [--as book|book-file|art|folder|archive] [--format F]\n"
    "                       [--encoding E] BOOK|ART|FOLDER|ARCHIVE -o OUT.html\n"
    "\n"
    "Writes one HTML file that shows the book in a web browser as DOS shows it: the viewer\n"
    "itself, compiled to WebAssembly, with the book inside. It opens from disk or from any web\n"
    "server and needs nothing from the network. Art, a folder of art, an archive of art or a\n"
    "book file is made into a book first, as view makes it.\n"
    "\n"
    "  -o OUT.html       the page to write\n"
    "  --force           write a book that is not well formed as it is (the viewer meets it as\n"
    "                    DOS would), and pack art past what a book cannot keep\n"
    "  --as KIND         what the input is, instead of telling it from its name and content\n"
    "  --format F        read art as F instead of telling the format from each file (bin, ans,\n"
    "                    xb, txt, page, pcb, avt, adf, idf, tnd)\n"
    "  --encoding E      the text of ANSI and plain text art: cp437 or utf-8\n"
    "\n"
    "Exit status: 0 written, 1 an input that is not a book or cannot be read or made into one,\n"
    "an output that cannot be written, or a build without the browser viewer, 2 a wrong\n"
    "command line.\n";

// Edits from one word to the other: letters added, dropped, changed, or two neighbours
// swapped.
std::size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::span<const std::string_view> commandNames() { return kCommands; }

std::string_view overviewHelp() { return kOverview; }

std::optional<std::string_view> commandHelp(std::string_view command) {
  if (command == "view") return kViewHelp;
  if (command == "pack") return kPackHelp;
  if (command == "info") return kInfoHelp;
  if (command == "render") return kRenderHelp;
  if (command == "unpack") return kUnpackHelp;
  if (command == "html") return kHtmlHelp;
  return std::nullopt;
}

std::optional<std::string_view> nearestCommand(std::string_view word) {
  if (word.empty() || word.find_first_of("./") != std::string_view::npos) return std::nullopt;
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  });
  std::optional<std::string_view> best;
  std::size_t bestDistance = 0;
  for (std::string_view command : kCommands) {
    const std::size_t distance = editDistance(lower, command);
    const std::size_t allowed = command.size() >= 5 && lower.size() >= 5 ? 2 : 1;
    if (distance <= allowed && (!best || distance < bestDistance)) {
      best = command;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace cli
