// screenbook cat: a page as UTF-8 text with SGR colours on standard output, a line a row.
#include <unistd.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "author/book.h"
#include "author/book_source.h"
#include "author/collection.h"
#include "author/file_io.h"
#include "author/render.h"
#include "author/viewer_image.h"
#include "cli/command_line.h"
#include "cli/commands.h"
#include "cli/output.h"
#include "cli/read_options.h"
#include "cli/standard_streams.h"
#include "machine/terminal/colours.h"
#include "machine/terminal/cp437.h"
#include "textmode/vga_palette.h"

namespace cli {

namespace {

namespace terminal = machine::terminal;

enum class Depth { Ansi16, Ansi256, TrueColour };

std::optional<Depth> depthFromName(std::string_view name) {
  if (name == "16") return Depth::Ansi16;
  if (name == "256") return Depth::Ansi256;
  if (name == "24bit" || name == "truecolor" || name == "24") return Depth::TrueColour;
  return std::nullopt;
}

// What a terminal on standard output shows, by COLORTERM and TERM; 16 colours for a file or
// a pipe.
Depth depthOfStandardOutput() {
  if (!::isatty(STDOUT_FILENO)) return Depth::Ansi16;
  if (terminal::depthFromColorterm(std::getenv("COLORTERM")) == terminal::ColourDepth::kTrueColour)
    return Depth::TrueColour;
  const char* term = std::getenv("TERM");
  if (term != nullptr && std::strstr(term, "256") != nullptr) return Depth::Ansi256;
  return Depth::Ansi16;
}

// The colour of the xterm 256-colour table (16-255, which no terminal theme changes) nearest
// to `colour`.
int nearest256(textmode::Rgb colour) {
  constexpr int kLevels[6] = {0, 95, 135, 175, 215, 255};
  int best = 16;
  long bestDistance = -1;
  const auto consider = [&](int index, int r, int g, int b) {
    const long dr = r - colour.red, dg = g - colour.green, db = b - colour.blue;
    const long distance = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  };
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b)
        consider(16 + 36 * r + 6 * g + b, kLevels[r], kLevels[g], kLevels[b]);
  for (int grey = 0; grey < 24; ++grey) {
    const int level = 8 + 10 * grey;
    consider(232 + grey, level, level, level);
  }
  return best;
}

struct Colours {
  Depth depth = Depth::Ansi16;
  bool brightBackgrounds = false;
  std::optional<author::PagePalette> palette;  // the page's own 16 colours
  // The SGR parameters of each of the 16 colours, as a foreground and as a background.
  std::array<std::string, 16> foreground, background;

  textmode::Rgb rgb(int bios) const {
    if (!palette) return textmode::vgaColour(bios);
    const auto at = static_cast<std::size_t>(bios & 15) * 3;
    return {(*palette)[at], (*palette)[at + 1], (*palette)[at + 2]};
  }

  // The parameters for a colour: `base` 30 for a foreground, 40 for a background.
  std::string parameters(int bios, int base) const {
    switch (depth) {
      case Depth::Ansi16: {
        const int ansi = textmode::ansiIndex(bios);
        return std::to_string(ansi < 8 ? base + ansi : base + 60 + ansi - 8);
      }
      case Depth::Ansi256:
        return std::to_string(base + 8) + ";5;" + std::to_string(nearest256(rgb(bios)));
      case Depth::TrueColour: {
        const auto c = rgb(bios);
        return std::to_string(base + 8) + ";2;" + std::to_string(c.red) + ';' +
               std::to_string(c.green) + ';' + std::to_string(c.blue);
      }
    }
    return {};
  }

  // Made once the depth and the palette are known.
  void settle() {
    for (int colour = 0; colour < 16; ++colour) {
      foreground[static_cast<std::size_t>(colour)] = parameters(colour, 30);
      background[static_cast<std::size_t>(colour)] = parameters(colour, 40);
    }
  }
};

// The cell is blank where the terminal's own blank would do: a space (or NUL, FFh) on black
// (colour 0, where the page's own palette keeps it black).
bool plainBlank(uint8_t code, const terminal::Pen& pen, const Colours& colours) {
  return (code == 0x20 || code == 0x00 || code == 0xFF) && pen.background == 0 && !pen.blink &&
         (colours.depth == Depth::Ansi16 || colours.rgb(0) == textmode::Rgb{});
}

// One row of 80 cells: the colours set from a reset, changed only where they change, reset
// at the end; blanks on black at the row's end left out.
void appendRow(std::string& out, std::span<const uint8_t> row, const Colours& colours) {
  const terminal::ColourSettings settings{terminal::ColourDepth::kAnsi16,
                                          colours.brightBackgrounds};
  std::size_t cells = row.size() / 2;
  while (cells > 0 &&
         plainBlank(row[2 * (cells - 1)], terminal::penFor(row[2 * cells - 1], settings), colours))
    --cells;
  std::optional<terminal::Pen> current;
  for (std::size_t cell = 0; cell < cells; ++cell) {
    const terminal::Pen pen = terminal::penFor(row[2 * cell + 1], settings);
    if (!current || pen != *current) {
      out += "\x1b[";
      bool first = true;
      const auto separate = [&] {
        if (!first) out += ';';
        first = false;
      };
      if (!current) {
        out += '0';
        first = false;
      }
      if (!current ? pen.blink : pen.blink != current->blink) {
        separate();
        out += pen.blink ? "5" : "25";
      }
      if (!current || pen.foreground != current->foreground) {
        separate();
        out += colours.foreground[pen.foreground & 15];
      }
      if (!current || pen.background != current->background) {
        separate();
        out += colours.background[pen.background & 15];
      }
      out += 'm';
      current = pen;
    }
    terminal::appendCp437(out, row[2 * cell]);
  }
  if (current) out += "\x1b[0m";
  out += '\n';
}

}  // namespace

int catCommand(const CommandLine& line) {
  author::SourceOptions source;
  if (const auto mistake = readSourceOptions(line, source)) return usageError(*mistake);
  unsigned page = 1;
  if (const auto value = line.value("--page")) {
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), page);
    if (error != std::errc() || end != value->data() + value->size() || page == 0)
      return usageError("--page wants a page number from 1, not '" + *value + "'");
  }
  Colours colours;
  colours.depth = depthOfStandardOutput();
  const bool depthGiven = line.value("--colours").has_value();
  if (const auto value = line.value("--colours")) {
    const auto depth = depthFromName(*value);
    if (!depth) return usageError("--colours takes 16, 256 or 24bit, not '" + *value + "'");
    colours.depth = *depth;
  }
  if (line.words().size() > 1)
    return usageError("one input at a time ('" + line.words()[0] + "', '" + line.words()[1] + "')");
  if (line.words().empty()) return usageError("no ART, BOOK, FOLDER or ARCHIVE given");
  const std::string& name = line.words().front();

  std::string out;
  try {
    author::Input input = author::openInput(inputPath(name, author::kMaxArchiveBytes), source);
    // A well-formed book is read a page at a time, as info reads one; anything else is made
    // into a book (or judged) whole.
    std::vector<uint8_t> pageRows;
    std::span<const uint8_t> rows;
    author::PageFacts facts;
    bool bright = false;
    bool read = false;
    std::optional<author::ViewableBook> made;
    std::optional<author::Container> book;
    if (input.kind == author::SourceKind::Book && input.file && !input.whole) {
      const std::span<const uint8_t> head(input.bytes);
      author::Container c = author::readContainerHead(head, input.file->size());
      if (c.factsOffset != 0 && c.factsOffset < input.file->size()) {
        std::vector<uint8_t> tail(input.file->size() - c.factsOffset);
        input.file->readExactly(c.factsOffset, tail);
        author::readPageFacts(c, tail);
      }
      if (c.wellFormed()) {
        if (page > c.pageCount)
          return usageError("--page " + std::to_string(page) + ": the book has " +
                            std::to_string(c.pageCount) + " pages");
        const auto extent = c.pageExtent(static_cast<int>(page));
        pageRows.resize(extent.length);
        input.file->readExactly(author::kRowDataOffset + extent.offset, pageRows);
        input.file->checkUnchanged();
        rows = pageRows;
        facts = author::pageFacts(c, static_cast<int>(page));
        bright = author::hasBrightBackgrounds(head);
        read = true;
      }
    }
    if (!read) {
      made = author::makeBook(input, source);
      if (made->kind == author::SourceKind::Book && !source.pack.force && !made->refusal.empty()) {
        for (const auto& refused : made->refusal) say(refused);
        say("(--force shows it as it is)");
        return 1;
      }
      sayWarnings(made->warnings, name);
      book = author::readContainer(made->bytes);
      if (page > book->pageCount)
        return usageError("--page " + std::to_string(page) + ": the book has " +
                          std::to_string(book->pageCount) + " pages");
      rows = author::bookPageRows(*book, page);
      bright = author::hasBrightBackgrounds(made->bytes);
      facts = author::pageFacts(*book, static_cast<int>(page));
    }
    colours.brightBackgrounds = source.pack.brightBackgrounds || bright || facts.brightBackgrounds;
    colours.palette = facts.palette;
    // A page's own colours need 24-bit colour, unless another depth is asked for.
    if (facts.palette && !depthGiven) colours.depth = Depth::TrueColour;
    colours.settle();
    constexpr std::size_t kBlockBytes = 1 << 16;
    out.reserve(kBlockBytes + 4096);
    for (std::size_t at = 0; at + author::kRowBytes <= rows.size(); at += author::kRowBytes) {
      appendRow(out, rows.subspan(at, author::kRowBytes), colours);
      if (out.size() >= kBlockBytes) {
        writeToStandardOutput(std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
        out.clear();
      }
    }
    writeToStandardOutput(std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()));
  } catch (const author::FileError& failure) {
    say(failure.what());
    return 1;
  } catch (const author::PackError& failure) {
    for (const auto& message : failure.messages()) say(message);
    return 1;
  } catch (const author::RenderError& failure) {
    say(name + ": " + failure.what());
    return 1;
  }
  return 0;
}

}  // namespace cli
