#include "author/pack.h"

#include <algorithm>
#include <charconv>

#include "author/file_io.h"
#include "author/menu.h"
#include "author/piece_names.h"
#include "author/viewer_image.h"

namespace author {

namespace {

std::string describe(const std::string& name, const Problem& problem) {
  return name + ": " + (problem.place.empty() ? "" : problem.place + ": ") + problem.text;
}

}  // namespace

PageFacts drawingFacts(const Art& art) {
  PageFacts facts;
  if (art.font)
    facts.font = PageFont{static_cast<uint8_t>(art.font->height),
                          static_cast<uint16_t>(art.font->characters), art.font->glyphs};
  if (art.palette) {
    PagePalette bytes{};
    for (std::size_t i = 0; i < 16; ++i) {
      bytes[3 * i] = art.palette->colours[i].red;
      bytes[3 * i + 1] = art.palette->colours[i].green;
      bytes[3 * i + 2] = art.palette->colours[i].blue;
    }
    facts.palette = bytes;
  }
  if (art.sauce && art.sauce->hasTextFlags()) {
    facts.letterSpacing8 = ((art.sauce->flags >> 1) & 3) == 1;
    facts.letterSpacing9 = ((art.sauce->flags >> 1) & 3) == 2;
    facts.legacyAspect = ((art.sauce->flags >> 3) & 3) == 1;
  }
  return facts;
}

PreparedPage preparePage(std::span<const uint8_t> bytes, const PageSource& source,
                         const PackOptions& options, std::vector<std::string>& warnings) {
  const std::string& name = source.path;
  const Format format =
      source.format == Format::Automatic ? detectFormat(source.path, bytes) : source.format;
  Art art;
  try {
    art = importSource(format, bytes, source.import);
  } catch (const ImportError& error) {
    std::vector<std::string> messages;  // every mistake, each naming the source
    for (const std::string& message : error.messages()) messages.push_back(name + ": " + message);
    throw PackError(std::move(messages));
  }
  PreparedPage prepared;
  if (source.import.readSauce && art.sauce) {
    const auto split = splitSauce(bytes);
    if (split.sauce)
      prepared.sauceRecord.assign(bytes.begin() + static_cast<long>(split.content.size()),
                                  bytes.end());
  }
  prepared.format = art.format;
  prepared.sourceWidth = art.width;
  prepared.sourceRows = art.rows();
  prepared.sauce = art.sauce;
  prepared.brightBackgrounds = art.brightBackgrounds;

  // The piece's own font and colours, and what its SAUCE record asks of the drawing, go into
  // the page's facts, which the viewer loads with the page.
  prepared.page.facts = drawingFacts(art);
  std::vector<std::string> errors;
  for (const Problem& problem : art.problems) {
    const std::string text = describe(name, problem);
    switch (problem.kind) {
      case ProblemKind::Wide:
        if (options.crop) break;
        if (options.force)
          warnings.push_back(text + "; cut at column 80");
        else
          errors.push_back(text + " (--crop cuts it at column 80)");
        break;
      case ProblemKind::Font:
      case ProblemKind::Palette:
        // A font or palette a book cannot take (one no package here carries): the page is
        // shown in the VGA's own, and the loss is said.
        warnings.push_back(text);
        break;
      case ProblemKind::Unmappable:
        if (options.force)
          warnings.push_back(text);
        else
          errors.push_back(text + " (--force packs it anyway)");
        break;
      case ProblemKind::Rows:
      case ProblemKind::Colours:
      case ProblemKind::Nearest:
        warnings.push_back(text);
        break;
    }
  }
  prepared.page.rows = fitToColumns(std::move(art));
  prepared.page.link = source.link;
  prepared.ownLook = prepared.page.facts.any();
  if (prepared.page.rowCount() == 0) errors.push_back(name + ": the page is empty (no rows)");
  if (!errors.empty()) throw PackError(std::move(errors));
  return prepared;
}

namespace {

std::string fileNameOf(const std::string& path) {
  const auto colon = path.rfind(':');
  const auto slash = path.rfind('/');
  const auto cut = colon == std::string::npos                    ? slash
                   : slash == std::string::npos || colon > slash ? colon
                                                                 : slash;
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string partsText(std::size_t part, std::size_t parts) {
  return "part " + std::to_string(part) + " of " + std::to_string(parts);
}

// A row that shows nothing: blank characters on one background all along.
bool blankRow(const uint8_t* row) {
  const uint8_t background = row[1] & 0xF0;
  for (std::size_t c = 0; c < kColumns; ++c) {
    const uint8_t character = row[2 * c];
    if (character != 0x00 && character != 0x20 && character != 0xFF) return false;
    if ((row[2 * c + 1] & 0xF0) != background) return false;
  }
  return true;
}

}  // namespace

bool dosNameCharacter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

std::string dosShortName(std::string_view name) {
  const auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string upper;
  for (const char c : name) upper += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  const auto dot = upper.find('.');
  const std::string base = upper.substr(0, dot);
  const std::string extension = dot == std::string::npos ? "" : upper.substr(dot + 1);
  const auto allDos = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), dosNameCharacter);
  };
  if (!base.empty() && base.size() <= 8 && extension.size() <= 3 && allDos(base) &&
      allDos(extension) && (dot == std::string::npos || !extension.empty()))
    return "";
  // The short name: spaces left out, other characters a DOS name cannot hold as "_".
  const auto shortened = [](std::string_view text, std::size_t most) {
    std::string out;
    for (const char c : text) {
      if (out.size() == most) break;
      if (c == ' ' || c == '.') continue;
      out += dosNameCharacter(c) ? c : '_';
    }
    return out;
  };
  const auto lastDot = upper.rfind('.');
  const std::string shortBase = shortened(base, 6);
  const std::string shortExtension =
      lastDot == std::string::npos || lastDot == 0 ? "" : shortened(upper.substr(lastDot + 1), 3);
  return (shortBase.empty() ? "_" : shortBase) + "~1" +
         (shortExtension.empty() ? "" : "." + shortExtension);
}

std::vector<std::size_t> partLengths(const Page& piece) {
  const std::size_t rows = piece.rowCount();
  const auto slots = static_cast<std::size_t>(kRowSlots);
  std::vector<std::size_t> lengths;
  std::size_t first = 0;
  while (rows - first > slots) {
    // The last blank row among the last kPartCutRows rows a part can hold ends the part.
    std::size_t length = slots;
    for (std::size_t n = slots; n > slots - kPartCutRows; --n) {
      if (blankRow(piece.rows.data() + (first + n - 1) * kRowBytes)) {
        length = n;
        break;
      }
    }
    lengths.push_back(length);
    first += length;
  }
  lengths.push_back(rows - first);
  return lengths;
}

namespace {

// One page of the book and where it came from, for messages and the generated menu.
struct BookPage {
  Page page;
  std::size_t piece = 0;  // index into the prepared pieces; kNoPiece for the author's menu
  std::size_t part = 1, parts = 1;
};

constexpr std::size_t kNoPiece = static_cast<std::size_t>(-1);

void clearBlinkBits(std::vector<uint8_t>& rows) {
  for (std::size_t i = 1; i < rows.size(); i += 2) rows[i] &= 0x7F;
}

std::string rowsText(std::string_view name, std::size_t rows) {
  return std::string(name) + ": " + std::to_string(rows) + " rows, more than the " +
         std::to_string(kRowSlots) + " the viewer holds";
}

// packBook's steps, in the order run() takes them. Each step reads what the steps before it
// made and adds its errors and warnings to `packed`; no step reads the bytes of the book, which
// are built last from pages already judged.
class Packer {
 public:
  Packer(const BookFile& book, const std::filesystem::path& base, const PackOptions& options)
      : book_(book), base_(base), options_(options) {
    const bool anyLink = std::any_of(book.pages.begin(), book.pages.end(),
                                     [](const PageSource& p) { return p.link.present(); });
    mayGenerate_ = !book.menu && !book.menuOff && !anyLink;
  }

  PackedBook run() {
    if (!readPieces()) return std::move(packed_);
    for (std::size_t i : preparedSource_)
      grouped_ = grouped_ || book_.pages[i].group != book_.pages[preparedSource_[0]].group;
    sayDosName();
    splitParts();
    const auto volumes = shareVolumes();
    // What of a piece cut across volumes each holds, while the pages still hold their rows.
    for (const auto& [first, end] : volumes) packed_.volumeCuts.push_back(cutRows(first, end));
    if (volumes.size() == 1) fitPageCount();
    checkAuthorsLinks();
    for (std::size_t k = 0; k < volumes.size(); ++k)
      for (std::size_t i = volumes[k].first; i < volumes[k].second; ++i) {
        if (pages_[i].piece == kNoPiece) continue;
        auto& placed = packed_.placements[pages_[i].piece];
        placed.volume = k + 1;
        if (placed.pageCount++ == 0) placed.firstPage = i - volumes[k].first + (generate_ ? 2 : 1);
      }
    std::vector<std::string> names;
    for (std::size_t k = 1; k <= volumes.size(); ++k)
      names.push_back(volumeFileName(outputName(), k));
    packed_.volumeNames = names;
    std::vector<std::vector<uint8_t>> built;
    for (std::size_t k = 0; k < volumes.size(); ++k) {
      const auto [first, end] = volumes[k];
      const bool bright = settleBit7(first, end);
      if (k == 0) packed_.brightBackgrounds = bright;
      std::vector<Page> pages = makeMenu(first, end, {k + 1, volumes.size(), names});
      sayUnreachable(pages, first);
      const std::vector<uint8_t> program = chooseProgram(bright);
      if (!packed_.ok()) continue;
      if (programHasMark(program.data(), static_cast<uint32_t>(program.size())))
        chainParts(pages, first);
      else
        dropDrawingFacts(pages);
      try {
        const bool marked = programHasMark(program.data(), static_cast<uint32_t>(program.size()));
        built.push_back(buildContainer(program, pages, book_.reserved,
                                       marked ? namesBlock(first, end) : std::vector<uint8_t>{}));
      } catch (const BookError& error) {
        packed_.errors.push_back(error.what());
        packed_.warnings.resize(warningsBeforeBuild_);
      }
    }
    if (!packed_.ok()) return std::move(packed_);
    readAppendedSauce(built.front().size());
    if (!packed_.ok()) return std::move(packed_);
    packed_.bytes = std::move(built.front());
    for (std::size_t k = 1; k < built.size(); ++k)
      packed_.laterVolumes.push_back(std::move(built[k]));
    for (const auto& [first, end] : volumes)
      packed_.volumePieces.push_back({pages_[first].piece + 1, pages_[end - 1].piece + 1});
    return std::move(packed_);
  }

  // The rows of a piece cut across volumes that the volume of pages [first, end) holds;
  // nothing when the volume holds whole pieces.
  std::optional<PackedBook::CutRows> cutRows(std::size_t first, std::size_t end) const {
    if (first >= end || end > pages_.size()) return std::nullopt;
    const std::size_t piece = pages_[first].piece;
    if (piece == kNoPiece || pages_[end - 1].piece != piece || end - first >= pages_[first].parts)
      return std::nullopt;
    std::size_t before = 0, held = 0;
    for (std::size_t i = first; i > 0 && pages_[i - 1].piece == piece; --i)
      before += pages_[i - 1].page.rowCount();
    for (std::size_t i = first; i < end; ++i) held += pages_[i].page.rowCount();
    return PackedBook::CutRows{book_.pages[preparedSource_[piece]].path,
                               prepared_[piece].page.rowCount(), before + 1, before + held};
  }

 private:
  std::filesystem::path pathOf(const std::string& path) const {
    return base_.empty() || std::filesystem::path(path).is_absolute() ? std::filesystem::path(path)
                                                                      : base_ / path;
  }

  // Reads and judges one source; nullopt (with its errors listed) when it cannot be a page.
  std::optional<PreparedPage> prepare(const PageSource& named) {
    PageSource source = named;
    try {
      std::vector<uint8_t> bytes;
      if (source.content) {
        bytes = std::move(*source.content);
        source.content.reset();
      } else {
        source.path = pathOf(source.path).string();
        bytes = readFile(source.path);
      }
      if (source.keepSauce) {
        // The record is the page's to keep, not a guide to reading its rows.
        const auto split = splitSauce(bytes);
        std::vector<uint8_t> record(bytes.begin() + static_cast<long>(split.content.size()),
                                    bytes.end());
        bytes.resize(split.content.size());
        source.import.readSauce = false;
        PreparedPage page = preparePage(bytes, source, options_, packed_.warnings);
        page.sauce = split.sauce;
        if (split.sauce) page.sauceRecord = std::move(record);
        return page;
      }
      return preparePage(bytes, source, options_, packed_.warnings);
    } catch (const PackError& error) {
      packed_.errors.insert(packed_.errors.end(), error.messages().begin(), error.messages().end());
    } catch (const FileError& error) {
      packed_.errors.push_back(error.what());
    }
    return std::nullopt;
  }

  bool droppedSaid_ = false;

  std::size_t pieces() const { return book_.pages.size(); }

  // The name of a page of the book, for messages: its source, and its part when it has several.
  std::string pageName(std::size_t i) const {
    const BookPage& page = pages_[i];
    if (page.piece == kNoPiece) return book_.menu->path;
    const std::string& name = book_.pages[preparedSource_[page.piece]].path;
    return page.parts > 1 ? name + " (" + partsText(page.part, page.parts) + ")" : name;
  }

  // Read pieces: in order, as long as they can still find room (every piece takes a page at
  // least; with the author's own menu, page 1 is taken too; with a generated menu all find
  // room, in volumes), then the author's menu. False when there are more pieces than can fit
  // whatever they hold.
  bool readPieces() {
    const std::size_t menuPages = book_.menu || (mayGenerate_ && pieces() > 1) ? 1 : 0;
    // With a generated menu whatever does not fit one book goes to further volumes.
    room_ = mayGenerate_ ? pieces() : static_cast<std::size_t>(kMaxPages) - menuPages;
    if (pieces() > room_ && !options_.force) {
      packed_.errors.push_back(
          std::to_string(pieces()) + " pieces need " + std::to_string(pieces()) + " pages" +
          (menuPages ? " and the menu one more" : "") + ": a book holds at most " +
          std::to_string(kMaxPages) + " pages" +
          (menuPages ? " (the menu and " + std::to_string(room_) + " more)" : "") +
          " (--force leaves out the pages after page " + std::to_string(kMaxPages) + ")");
      return false;
    }
    for (; readCount_ < pieces(); ++readCount_) {
      if (options_.force && prepared_.size() >= room_) break;
      auto page = prepare(book_.pages[readCount_]);
      if (!page) continue;
      packed_.pages.push_back(*page);
      packed_.placements.push_back({readCount_});
      prepared_.push_back(std::move(*page));
      preparedSource_.push_back(readCount_);
    }
    if (book_.menu) ownMenu_ = prepare(*book_.menu);
    return true;
  }

  // The font and palette a book file gives a page, read from their files into its facts.
  void ownFontAndPalette(const PageSource& source, PageFacts& facts) {
    const std::string who = source.origin.empty() ? source.path : source.origin;
    try {
      if (!source.fontFile.empty()) {
        const auto glyphs = readFile(pathOf(source.fontFile));
        const std::size_t height = glyphs.size() / source.fontCharacters;
        if (height < 1 || height > kFactMaxFontHeight ||
            height * source.fontCharacters != glyphs.size())
          packed_.errors.push_back(who + ": font " + source.fontFile + " is " +
                                   std::to_string(glyphs.size()) + " bytes, not " +
                                   std::to_string(source.fontCharacters) +
                                   " glyphs of 1 to 32 scan lines");
        else
          facts.font = PageFont{static_cast<uint8_t>(height), source.fontCharacters, glyphs};
      }
      if (!source.paletteFile.empty()) {
        const auto colours = readFile(pathOf(source.paletteFile));
        if (colours.size() != kFactPaletteBytes) {
          packed_.errors.push_back(who + ": palette " + source.paletteFile + " is " +
                                   std::to_string(colours.size()) +
                                   " bytes, not 48 (R G B of 16 colours)");
        } else {
          PagePalette palette{};
          std::copy(colours.begin(), colours.end(), palette.begin());
          facts.palette = palette;
        }
      }
    } catch (const FileError& error) {
      packed_.errors.push_back(error.what());
    }
  }

  static std::size_t partsOf(const PreparedPage& page) { return partLengths(page.page).size(); }

  // Split parts: with a generated menu every piece gives its parts of at most 500 rows, each a
  // page; otherwise a piece (or the author's menu) over 500 rows is refused, or cut with --force.
  void splitParts() {
    std::size_t allParts = 0;
    for (const auto& page : prepared_) allParts += partsOf(page);
    generate_ = mayGenerate_ && (pieces() > 1 || allParts > 1);
    packed_.generatedMenu = generate_;

    if (ownMenu_) {
      pages_.push_back({ownMenu_->page, kNoPiece});
      if (book_.menu->facts) pages_.back().page.facts = *book_.menu->facts;
      ownFontAndPalette(*book_.menu, pages_.back().page.facts);
    }
    for (std::size_t i = 0; i < prepared_.size(); ++i) {
      const PreparedPage& piece = prepared_[i];
      const std::size_t rows = piece.page.rowCount();
      if (generate_) {
        const std::vector<std::size_t> lengths = partLengths(piece.page);
        const std::size_t parts = lengths.size();
        std::size_t first = 0;
        for (std::size_t part = 1; part <= parts; first += lengths[part - 1], ++part) {
          const std::size_t count = lengths[part - 1];
          Page page;
          page.facts = piece.page.facts;
          page.rows.assign(
              piece.page.rows.begin() + static_cast<std::ptrdiff_t>(first * kRowBytes),
              piece.page.rows.begin() + static_cast<std::ptrdiff_t>((first + count) * kRowBytes));
          pages_.push_back({std::move(page), i, part, parts});
        }
        continue;
      }
      pages_.push_back({piece.page, i});
      const PageSource& source = book_.pages[preparedSource_[i]];
      if (source.facts) pages_.back().page.facts = *source.facts;
      ownFontAndPalette(source, pages_.back().page.facts);
      if (rows > static_cast<std::size_t>(kRowSlots)) {
        const std::string text = rowsText(book_.pages[preparedSource_[i]].path, rows);
        if (options_.force) {
          packed_.warnings.push_back(text + "; rows after " + std::to_string(kRowSlots) +
                                     " left out");
          pages_.back().page.rows.resize(kRowSlots * kRowBytes);
        } else {
          packed_.errors.push_back(text + " (without links pack makes it pages of " +
                                   std::to_string(kRowSlots) + " rows and a menu; --force keeps " +
                                   "the first " + std::to_string(kRowSlots) + ")");
        }
      }
    }
    if (ownMenu_ && ownMenu_->page.rowCount() > static_cast<std::size_t>(kRowSlots)) {
      const std::string text = rowsText(book_.menu->path, ownMenu_->page.rowCount());
      if (options_.force) {
        packed_.warnings.push_back(text + "; rows after " + std::to_string(kRowSlots) +
                                   " left out");
        pages_.front().page.rows.resize(kRowSlots * kRowBytes);
      } else {
        packed_.errors.push_back(text + " (--force keeps the first " + std::to_string(kRowSlots) +
                                 ")");
      }
    }
  }

  // Fit the page count: pages past what the table holds are an error, or with --force left out
  // and named (with the pieces never read for want of room).
  void fitPageCount() {
    const std::size_t pageRoom = static_cast<std::size_t>(kMaxPages) - (generate_ ? 1 : 0);
    std::vector<std::string> leftOut;
    for (std::size_t i = readCount_; i < pieces(); ++i) leftOut.push_back(book_.pages[i].path);
    if (pages_.size() > pageRoom) {
      const std::string text =
          std::to_string(pieces()) + " pieces make " + std::to_string(pages_.size()) + " pages" +
          (generate_ ? " and the menu one more" : "") + ": a book holds at most " +
          std::to_string(kMaxPages) + " pages" +
          (generate_ ? " (the menu and " + std::to_string(pageRoom) + " more)" : "");
      if (options_.force) {
        for (std::size_t i = pageRoom; i < pages_.size(); ++i)
          if (pages_[i].piece != kNoPiece) leftOut.push_back(pageName(i));
        pages_.resize(pageRoom);
      } else {
        packed_.errors.push_back(text + " (--force leaves out the pages after page " +
                                 std::to_string(kMaxPages) + ")");
      }
    }
    if (!leftOut.empty()) {
      // A long list is cut: the first names, then how many more.
      constexpr std::size_t kNamed = 30;
      std::string names;
      for (std::size_t i = 0; i < leftOut.size() && i < kNamed; ++i)
        names += (names.empty() ? "" : ", ") + leftOut[i];
      if (leftOut.size() > kNamed)
        names += " and " + std::to_string(leftOut.size() - kNamed) + " more";
      packed_.warnings.push_back("a book holds at most " + std::to_string(kMaxPages) +
                                 " pages; left out: " + names);
    }
  }

  // Settle bit 7 of the pages first..end (one volume): blink or a bright background. One book
  // shows it one way for all its pages. True when the volume has bright backgrounds.
  bool settleBit7(std::size_t first, std::size_t end) {
    const bool forcedBright = options_.brightBackgrounds || book_.brightBackgrounds;
    std::vector<std::size_t> brightPages, blinkingPages;
    for (std::size_t i = first; i < end; ++i) {
      if (!anyBlinkBit(pages_[i].page.rows)) continue;
      const bool brightBackgrounds = pages_[i].piece == kNoPiece
                                         ? ownMenu_->brightBackgrounds
                                         : prepared_[pages_[i].piece].brightBackgrounds;
      if (brightBackgrounds || forcedBright)
        brightPages.push_back(i);
      else
        blinkingPages.push_back(i);
    }
    const bool bright = forcedBright || !brightPages.empty();
    if (brightPages.empty() || blinkingPages.empty()) return bright;
    std::string blinking;
    for (std::size_t i : blinkingPages) blinking += (blinking.empty() ? "" : ", ") + pageName(i);
    const std::string text = blinking + (blinkingPages.size() > 1 ? " blink" : " blinks") +
                             " (bit 7 set, no iCE colours), but " + pageName(brightPages[0]) +
                             " has bright backgrounds (iCE colours): a book shows bit 7 as one " +
                             "or the other on every page";
    if (options_.force) {
      packed_.warnings.push_back(text + "; bit 7 cleared on the blinking pages");
      for (std::size_t i : blinkingPages) clearBlinkBits(pages_[i].page.rows);
    } else {
      packed_.errors.push_back(text + " (--force clears bit 7 of the blinking pages)");
    }
    return bright;
  }

  // The FILE_ID.DIZ or .NFO's rows for the top of a generated menu (empty without one, or when
  // it cannot be read: said, never a reason to stop).
  std::vector<uint8_t> aboutRows() {
    std::vector<uint8_t> rows;
    if (!book_.about) return rows;
    std::vector<std::string> aboutWarnings;
    PackOptions aboutOptions = options_;
    aboutOptions.force = true;  // what cannot be shown of it is said, never a reason to stop
    aboutOptions.crop = true;
    try {
      PageSource about = *book_.about;
      std::vector<uint8_t> bytes = about.content ? *about.content : readFile(pathOf(about.path));
      about.content.reset();
      // Many a FILE_ID.DIZ and .NFO is drawn in ANSI colours: read it as ANSI when it holds
      // a control sequence, not as text that shows the escapes.
      const std::string_view escape = "\x1b[";
      if (about.format == Format::Automatic &&
          std::search(bytes.begin(), bytes.end(), escape.begin(), escape.end()) != bytes.end())
        about.format = Format::Ansi;
      rows = preparePage(bytes, about, aboutOptions, aboutWarnings).page.rows;
      clearBlinkBits(rows);
    } catch (const std::exception& error) {
      packed_.warnings.push_back(std::string(error.what()) + "; the menu is made without it");
    }
    for (auto& w : aboutWarnings) packed_.warnings.push_back(std::move(w));
    return rows;
  }

  // Make the menu of the pages first..end (one volume): page 1 generated with a line and a
  // link for every page, or the first page with the links the author gave. The pages' rows
  // move into the book's pages, which it returns, page 1 first.
  std::vector<Page> makeMenu(std::size_t first, std::size_t end, const MenuVolume& volume) {
    std::vector<Page> book;
    if (!generate_) {
      for (std::size_t i = first; i < end; ++i) book.push_back(std::move(pages_[i].page));
      if (book_.menu && !book.empty()) book.front().link = book_.menu->link;
      return book;
    }
    std::vector<MenuEntry> entries;
    for (std::size_t i = first; i < end; ++i) {
      const BookPage& page = pages_[i];
      const PreparedPage& piece = prepared_[page.piece];
      const std::string& name = book_.pages[preparedSource_[page.piece]].path;
      MenuEntry entry;
      entry.title =
          piece.sauce && !piece.sauce->title.empty() ? piece.sauce->title : fileNameOf(name);
      if (page.parts > 1) entry.part = "(" + partsText(page.part, page.parts) + ")";
      if (piece.sauce) {
        entry.byline = piece.sauce->author;
        if (!piece.sauce->group.empty())
          entry.byline += (entry.byline.empty() ? "" : " / ") + piece.sauce->group;
      }
      entry.rows = page.page.rowCount();
      // Pieces from several folders are listed under their folder's name.
      if (grouped_) {
        const std::string& group = book_.pages[preparedSource_[page.piece]].group;
        const std::string top = book_.title.empty() ? std::string(".") : book_.title;
        entry.group = top + "/" + (group.empty() ? "" : group + "/");
      }
      entries.push_back(std::move(entry));
    }
    if (!aboutRead_) {
      about_ = aboutRows();
      aboutRead_ = true;
    }
    auto menu =
        generateMenu(book_.title, about_, book_.about ? book_.about->path : "", entries, volume);
    // Each volume's menu cuts the same about text the same way: said once.
    if (volume.number == 1)
      for (auto& w : menu.warnings) packed_.warnings.push_back(std::move(w));
    book.push_back(std::move(menu.page));
    for (std::size_t i = first; i < end; ++i) {
      pages_[i].page.link = menu.links[i - first];
      book.push_back(std::move(pages_[i].page));
    }
    return book;
  }

  // The output's name as DOS shows it, when that is not the name itself.
  void sayDosName() {
    if (options_.output == "-") return;
    const std::string name = outputName();
    const std::string shown = dosShortName(name);
    if (shown.empty()) return;
    packed_.warnings.push_back(name + " is not a DOS name (at most 8 characters, a dot and 3 " +
                               "more): DOS will show it as " + shown);
  }

  // A program without the mark cannot say that the book has page facts: the pages are shown
  // in the VGA's own font and colours, and what is lost is said.
  void dropDrawingFacts(std::vector<Page>& book) {
    for (Page& page : book) {
      if (!page.facts.any()) continue;
      const bool look = page.facts.font || page.facts.palette;
      page.facts = PageFacts{};
      if (look && !droppedSaid_) {
        packed_.warnings.push_back(
            "the book's program has no mark for page facts: pages with a font or palette of "
            "their own are shown in the VGA's");
        droppedSaid_ = true;
      }
    }
  }

  // The piece names block of the pages first..end (one volume): each page's piece's name and
  // SAUCE record (on its first part), when some piece of the book has a name to keep.
  std::vector<uint8_t> namesBlock(std::size_t first, std::size_t end) const {
    std::vector<PieceName> names;
    bool any = false;
    if (generate_) names.push_back({});  // the menu
    for (std::size_t i = first; i < end; ++i) {
      const BookPage& page = pages_[i];
      if (page.piece == kNoPiece) {
        names.push_back({});
        continue;
      }
      const PageSource& source = book_.pages[preparedSource_[page.piece]];
      any = any || !source.name.empty();
      PieceName name;
      name.name = source.name;
      if (page.part == 1) name.record = prepared_[page.piece].sauceRecord;
      names.push_back(std::move(name));
    }
    return any ? pieceNamesBlock(names) : std::vector<uint8_t>{};
  }

  // Chain the parts: each part of a piece names the page that goes on below it and the one it
  // goes on from, within the volume (`book`, page 1 first; its other pages pages_[first...]).
  void chainParts(std::vector<Page>& book, std::size_t first) const {
    if (!generate_) return;
    for (std::size_t j = 1; j < book.size(); ++j) {
      const BookPage& part = pages_[first + j - 1];
      if (part.parts < 2) continue;
      const auto follows = [&](std::size_t a, std::size_t b) {
        return pages_[a].piece == pages_[b].piece && pages_[a].part + 1 == pages_[b].part;
      };
      if (j + 1 < book.size() && follows(first + j - 1, first + j))
        book[j].facts.nextPart = static_cast<uint8_t>(j + 2);
      if (j > 1 && follows(first + j - 2, first + j - 1))
        book[j].facts.previousPart = static_cast<uint8_t>(j);
    }
  }

  // Check the author's links: on a row of page 1 (1-255), columns a range within 1-80. Without
  // page 1's rows only the columns can be judged. (A generated menu's links are its own.)
  void checkAuthorsLinks() {
    if (generate_) return;
    // Page 1's rows as the book gets them (pages_ begins with it when it could be read).
    const bool menuRead =
        book_.menu ? ownMenu_.has_value() : !preparedSource_.empty() && preparedSource_[0] == 0;
    const std::size_t menuRows = menuRead ? pages_.front().page.rowCount() : 0;
    auto checkLink = [&](const PageSource& source, std::size_t index) {
      const Link& link = source.link;
      if (!link.present()) return;
      const std::string who =
          source.origin.empty() ? "page " + std::to_string(index + 1) : source.origin;
      if (link.firstColumn < 1 || link.lastColumn > kColumns || link.firstColumn > link.lastColumn)
        packed_.errors.push_back(who + ": link columns " + std::to_string(link.firstColumn) + "-" +
                                 std::to_string(link.lastColumn) + " are not a range within 1-80");
      if (link.row < 1 || (menuRead && link.row > menuRows))
        packed_.errors.push_back(who + ": link row " + std::to_string(link.row) +
                                 " is not a row of page 1, which has " + std::to_string(menuRows) +
                                 " rows");
    };
    if (book_.menu) checkLink(*book_.menu, 0);
    for (std::size_t i = 0; i < pieces() && i < readCount_; ++i)
      checkLink(book_.pages[i], i + (book_.menu ? 1 : 0));
  }

  // The pages of a volume (`book`, page 1 first; its other pages pages_[first...]) that no
  // click on page 1 opens, judged from the pages' links: worth a word, never a reason to stop.
  void sayUnreachable(const std::vector<Page>& book, std::size_t first) {
    warningsBeforeBuild_ = packed_.warnings.size();
    if (!packed_.ok() || book.empty()) return;
    std::vector<Link> links;
    for (const Page& page : book) links.push_back(page.link);
    for (int page : unreachablePages(links, book[0].rowCount())) {
      // pages_ holds every page but a generated menu.
      const std::size_t i = first + static_cast<std::size_t>(page) - (generate_ ? 2 : 1);
      const std::string name = i < pages_.size() ? " (" + pageName(i) + ")" : "";
      packed_.warnings.push_back("page " + std::to_string(page) + name +
                                 " has no link on page 1 that opens it: no reader can reach it");
    }
  }

  // Choose the program: the book's own program file, else this build's viewer for blinking or
  // for bright backgrounds.
  std::vector<uint8_t> chooseProgram(bool bright) {
    if (!book_.program) {
      const auto image = viewerProgramImage(bright);
      return {image.begin(), image.end()};
    }
    if (!programFile_) {
      programFile_.emplace();
      try {
        *programFile_ = readFile(pathOf(*book_.program));
        if (programFile_->size() > kPageTableOffset)
          packed_.errors.push_back(*book_.program + ": " + std::to_string(programFile_->size()) +
                                   " bytes, more than the 12000 of the program region");
      } catch (const FileError& error) {
        packed_.errors.push_back(error.what());
      }
    }
    return *programFile_;
  }

  // The book file's `sauce`, to follow a book of `bookBytes` bytes: a SAUCE record alone (its
  // EOF byte and comment block before it), so that a reader of the book finds the book's end
  // where the record begins.
  void readAppendedSauce(std::size_t bookBytes) {
    if (!book_.sauce) return;
    try {
      std::vector<uint8_t> record = readFile(pathOf(*book_.sauce));
      const auto split = splitSauceTail(record, bookBytes);
      if (!split.sauce)
        packed_.errors.push_back(*book_.sauce + ": " + std::to_string(record.size()) +
                                 " bytes that do not end in a SAUCE record (\"SAUCE\" 128 bytes "
                                 "before the end): no record to append to the book");
      else if (split.contentBytes != bookBytes)
        packed_.errors.push_back(*book_.sauce + ": " +
                                 std::to_string(split.contentBytes - bookBytes) +
                                 " bytes before its SAUCE record (and the comment block and EOF "
                                 "byte it has): only the record is appended to a book");
      else
        packed_.appendedSauce = std::move(record);
    } catch (const FileError& error) {
      packed_.errors.push_back(error.what());
    }
  }

  // Share out the volumes: the pages in order, as many to a volume as its generated menu lists,
  // a piece's parts never across two volumes unless it has more parts than a volume holds (it
  // then fills volumes of its own). One volume, [0, every page), without a generated menu or
  // when all fit. Each volume is [first, end) of pages_.
  std::vector<std::pair<std::size_t, std::size_t>> shareVolumes() const {
    const std::size_t capacity = static_cast<std::size_t>(kMenuEntryLimit);
    if (!generate_ || pages_.size() <= capacity) return {{0, pages_.size()}};
    std::vector<std::pair<std::size_t, std::size_t>> volumes;
    std::size_t first = 0;
    for (std::size_t i = 0; i < pages_.size();) {
      const std::size_t parts = pages_[i].parts;
      if (i - first + parts > capacity && i > first) {
        volumes.push_back({first, i});
        first = i;
      }
      if (parts > capacity) {
        for (std::size_t part = 0; part < parts; part += capacity) {
          const std::size_t end = std::min(i + parts, i + part + capacity);
          volumes.push_back({i + part, end});
        }
        i += parts;
        first = i;
        continue;
      }
      i += parts;
    }
    if (first < pages_.size()) volumes.push_back({first, pages_.size()});
    return volumes;
  }

  // The name the first volume is written as, from which the others' derive.
  std::string outputName() const {
    if (!options_.output.empty()) return std::filesystem::path(options_.output).filename().string();
    return (book_.title.empty() ? std::string("BOOK") : book_.title) + ".EXE";
  }

  const BookFile& book_;
  const std::filesystem::path& base_;
  const PackOptions& options_;
  PackedBook packed_;
  bool mayGenerate_ = false, generate_ = false;
  bool grouped_ = false;  // the pieces lie in more than one folder of the pack
  std::size_t room_ = 0, readCount_ = 0, warningsBeforeBuild_ = 0;
  std::vector<PreparedPage> prepared_;
  std::vector<std::size_t> preparedSource_;  // index into book.pages of each prepared piece
  std::optional<PreparedPage> ownMenu_;
  std::vector<BookPage> pages_;  // every page but a generated menu, in order
  std::vector<uint8_t> about_;   // the about text's rows, read for the first volume's menu
  bool aboutRead_ = false;
  std::optional<std::vector<uint8_t>> programFile_;  // the book's own program, once read
};

}  // namespace

PackedBook packBook(const BookFile& book, const std::filesystem::path& base,
                    const PackOptions& options) {
  return Packer(book, base, options).run();
}

std::string PackedBook::volumesText() const {
  const auto range = [](std::size_t first, std::size_t last) {
    return first == last ? std::to_string(first)
                         : std::to_string(first) + "-" + std::to_string(last);
  };
  const auto cutOf = [this](std::size_t k) -> const CutRows* {
    return k < volumeCuts.size() && volumeCuts[k] ? &*volumeCuts[k] : nullptr;
  };
  // A single piece cut across the volumes: named once, each volume with the rows it holds.
  const CutRows* only = pages.size() == 1 ? cutOf(0) : nullptr;
  std::string out = only != nullptr ? "1 piece, " + only->name + " (" + std::to_string(only->rows) +
                                          " rows), in " + std::to_string(volumes()) + " volumes:"
                                    : std::to_string(pages.size()) + " pieces in " +
                                          std::to_string(volumes()) + " volumes:";
  for (std::size_t k = 0; k < volumeNames.size() && k < volumePieces.size(); ++k) {
    const auto [first, last] = volumePieces[k];
    const CutRows* cut = cutOf(k);
    out += std::string(k == 0 ? " " : ", ") + volumeNames[k] + " (";
    if (only != nullptr && cut != nullptr) {
      out += "rows " + range(cut->first, cut->last);
    } else {
      if (k == 0) out += first == last ? "piece " : "pieces ";
      out += range(first, last);
      if (cut != nullptr)
        out += ": " + cut->name + " rows " + range(cut->first, cut->last) + " of " +
               std::to_string(cut->rows);
    }
    out += ")";
  }
  return out;
}

std::string volumeFileName(std::string_view output, std::size_t number) {
  if (number <= 1) return std::string(output);
  const std::filesystem::path path{std::string(output)};
  const std::string stem = path.stem().string(), extension = path.extension().string();
  const std::string suffix = "-" + std::to_string(number);
  std::string base = stem;
  // A DOS name (at most 8 characters and 3 after the dot) stays one: the stem gives way.
  if (stem.size() <= 8 && extension.size() <= 4 && stem.size() + suffix.size() > 8)
    base = stem.substr(0, 8 > suffix.size() ? 8 - suffix.size() : 0);
  return (path.parent_path() / (base + suffix + extension)).string();
}

}  // namespace author
