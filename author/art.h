// Page sources: text-mode art and text read into cells, and fitted to the viewer's 80 columns.
//
// Every importer is a pure function over the file's bytes: it returns the cells it read, the
// SAUCE record that came with them and what of the source a book cannot keep (problems), or
// throws ImportError for bytes it cannot read at all. Nothing is read past the span.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "textmode/vga_palette.h"

namespace author {

// The SAUCE record at the end of many art files, and its comment block. Text fields are code
// page 437 decoded to UTF-8 (01h-1Fh as the PC's glyphs, NUL as a space), padding removed.
struct Sauce {
  std::string version;  // "00"
  std::string title, author, group, date;
  uint32_t fileSize = 0;
  uint8_t dataType = 0, fileType = 0;
  uint16_t tInfo1 = 0, tInfo2 = 0, tInfo3 = 0, tInfo4 = 0;
  uint8_t flags = 0;
  std::string fontName;                  // TInfoS
  std::vector<std::string> comments;     // every line of the comment block, in order
  std::size_t commentLinesDeclared = 0;  // the record's count (the block may be missing)

  bool brightBackgrounds() const { return (flags & 1) != 0; }

  // What the record says, in words, for `info`.
  // "None", "Character", "Bitmap", "Vector", "Audio", "BinaryText", "XBin", "Archive",
  // "Executable", or "unknown (N)".
  std::string dataTypeName() const;
  // The file type within the data type: "ANSi", "PCBoard", "GIF", "ZIP"...; BinaryText's is
  // its width ("160 columns"); "unknown (N)" where the type has no such number.
  std::string fileTypeName() const;
  // The date as YYYY-MM-DD when it is eight digits, else as the record holds it.
  std::string dateText() const;
  // Whether the flags byte holds ANSiFlags (Character and BinaryText): iCE colours, letter
  // spacing, aspect ratio. Other types keep it 0.
  bool hasTextFlags() const;
  // Bits 1-2: "not given" (00), "8 pixels", "9 pixels", "invalid (11)".
  std::string letterSpacing() const;
  // Bits 3-4: "not given" (00), "stretched (for a legacy screen's tall pixels)",
  // "square pixels", "invalid (11)".
  std::string aspectRatio() const;
  // The TInfo numbers this data and file type give meaning to, named: "width", "lines" (text),
  // "pixel width", "pixel height", "pixel depth" (bitmaps), "sample rate" (audio).
  std::vector<std::pair<std::string, int>> typeInfo() const;
  // Columns the record gives (0: none): BinaryText's width is FileType x 2, Character and XBin
  // keep it in TInfo1.
  int width() const;
  // Lines the record gives (0: none).
  int lines() const;
};

struct SauceSplit {
  std::span<const uint8_t> content;  // the file without the record, comments and EOF byte
  std::optional<Sauce> sauce;
};

// Finds a SAUCE record (and comment block) at the end of `file` and splits it off.
SauceSplit splitSauce(std::span<const uint8_t> file);

// The most bytes at a file's end that splitSauce reads: the record, the largest comment block
// (255 lines) and the EOF byte before them.
inline constexpr std::size_t kSauceTailBytes = 128 + 5 + 255 * 64 + 1;

struct SauceTailSplit {
  std::size_t contentBytes = 0;  // where the file's content ends: the record split off
  std::optional<Sauce> sauce;
};

// splitSauce from the end of a file alone: `tail` is the file's bytes from `offset` to its end,
// at least its last kSauceTailBytes (or all of a shorter file).
SauceTailSplit splitSauceTail(std::span<const uint8_t> tail, std::size_t offset);

// What a file's end says of a SAUCE record cut short (for a file that has no whole one): where
// its last bytes hold the start of a record ("SAUCE00") with fewer than the record's 128 bytes
// after it, or a comment block ("COMNT") with no record after it, the text of what is there
// ("the SAUCE record at offset 13028 is cut short: 88 of its 128 bytes"); empty otherwise.
// `tail` is the file's bytes from `offset` to its end, at least its last kSauceTailBytes.
std::string cutSauceRecord(std::span<const uint8_t> tail, std::size_t offset);

// A source that cannot be read. It may name several mistakes at once (every line of a .page
// file that is wrong): messages() has each, what() all of them a line each.
class ImportError : public std::runtime_error {
 public:
  explicit ImportError(const std::string& message)
      : std::runtime_error(message), messages_{message} {}
  explicit ImportError(std::vector<std::string> messages)
      : std::runtime_error(joined(messages)), messages_(std::move(messages)) {}
  const std::vector<std::string>& messages() const { return messages_; }

 private:
  static std::string joined(const std::vector<std::string>& messages) {
    std::string text;
    for (const std::string& message : messages) text += (text.empty() ? "" : "\n") + message;
    return text;
  }
  std::vector<std::string> messages_;
};

// What a book cannot keep of a source, by kind: wider than 80 columns, a font or palette of its
// own, a character code page 437 has not, rows past what is read, colours outside the VGA's 16
// (drawn in the nearest of them), characters code page 437 has not drawn in its nearest glyphs.
enum class ProblemKind { Wide, Font, Palette, Unmappable, Rows, Colours, Nearest };

// What a book cannot keep of a source; `place` names where in the source (may be empty).
struct Problem {
  ProblemKind kind = ProblemKind::Rows;
  std::string place;
  std::string text;
};

// The note of `count` characters drawn in the nearest glyph, the first of them `first` at
// `place`: "3 characters that code page 437 has not (the first U+256D) drawn in the nearest of
// its glyphs".
Problem nearestGlyphProblem(std::size_t count, char32_t first, std::string place);

enum class Format {
  Automatic,
  Binary,
  Ansi,
  XBin,
  Text,
  Markup,
  PCBoard,
  Avatar,
  Artworx,
  IceDraw,
  TundraDraw
};

// The name used in book files and messages: "bin", "ans", "xb", "txt", "page", "pcb", "avt",
// "adf", "idf", "tnd" ("auto").
std::string_view formatName(Format format);
std::optional<Format> formatFromName(std::string_view name);
// The names of every format that can be read, as "bin, ans, xb, txt, page, pcb, avt, adf,
// idf or tnd".
std::string knownFormatNames();

// How the text of an ANSI or plain text source is encoded: told from its bytes (UTF-8 when
// they are UTF-8 and hold a character beyond ASCII), or as given.
enum class Encoding { Automatic, Cp437, Utf8 };
std::optional<Encoding> encodingFromName(std::string_view name);  // "cp437", "utf-8"

struct ImportOptions {
  int width = 0;  // columns of a binary or ANSI source; 0: from SAUCE, else 80
  // Colours given as RGB (24-bit, 256-colour, xterm palette changes) get a palette of 16 for
  // the page that holds them; false: each is drawn in the nearest of the VGA's own 16.
  bool ownColours = true;
  uint8_t attribute = 0x07;                 // attribute of plain text
  bool readSauce = true;                    // false: a SAUCE record at the end is taken as content
  Encoding encoding = Encoding::Automatic;  // ANSI and plain text
};

// The record split off as splitSauce does, or none when `options` say the file has none.
SauceSplit splitSauce(std::span<const uint8_t> file, const ImportOptions& options);

// A piece's own font: `characters` glyphs (256, or 512 where attribute bit 3 picks the second
// 256) of `height` rows (1-32), glyph after glyph, one byte a row, bit 7 the leftmost pixel.
struct ArtFont {
  int height = 16;
  int characters = 256;
  std::vector<uint8_t> glyphs;
  std::string origin;  // where it came from, for notes: "the XBin's own", "IBM VGA 850 (...)"
  std::string place;   // where in the file, when the file holds it ("byte 59"), else empty
  bool operator==(const ArtFont& other) const {
    return height == other.height && characters == other.characters && glyphs == other.glyphs;
  }
};

// A page's 16 colours in attribute order, 8 bits a channel.
using Palette = std::array<textmode::Rgb, 16>;

struct ArtPalette {
  Palette colours{};
  std::string origin;   // "the XBin's own", "fitted to the piece's colours", ...
  std::string place;    // where in the file, when the file holds it
  bool fitted = false;  // made for colours the piece gives as RGB, not read from the file
};

// Cells read from a source: `width` columns a row, character then attribute.
struct Art {
  Format format = Format::Binary;
  int width = 80;
  std::vector<uint8_t> cells;
  std::optional<Sauce> sauce;
  bool brightBackgrounds = false;     // the source means bit 7 as bright background, not blink
  std::optional<ArtFont> font;        // none: the VGA's own
  std::optional<ArtPalette> palette;  // none: the VGA's own 16 colours
  std::vector<Problem> problems;
  std::size_t rows() const {
    return width > 0 ? cells.size() / (2 * static_cast<std::size_t>(width)) : 0;
  }
};

// The most rows an importer builds, as many as a SAUCE record can give (its 16-bit line
// count); more are dropped with a "rows" problem. The fuzzers build the readers with a lower
// limit (SCREENBOOK_IMPORT_ROW_LIMIT), so that an input that moves the cursor far down costs
// each run thousands of rows, not tens of thousands, through the same code.
#ifndef SCREENBOOK_IMPORT_ROW_LIMIT
#define SCREENBOOK_IMPORT_ROW_LIMIT 65535
#endif
inline constexpr int kImportRowLimit = SCREENBOOK_IMPORT_ROW_LIMIT;
// The most columns an importer takes.
inline constexpr int kImportWidthLimit = 1000;

Art importBinary(std::span<const uint8_t> file, const ImportOptions& options = {});
Art importAnsi(std::span<const uint8_t> file, const ImportOptions& options = {});
Art importXBin(std::span<const uint8_t> file, const ImportOptions& options = {});
Art importText(std::span<const uint8_t> file, const ImportOptions& options = {});
// screenbook's own page format (docs/pages.md): UTF-8 lines with colour markup.
Art importMarkup(std::span<const uint8_t> file, const ImportOptions& options = {});
// PCBoard: text with @X colour codes, @CLS@ and @POS:n@.
Art importPCBoard(std::span<const uint8_t> file, const ImportOptions& options = {});
// Avatar level 0: text with ^V colour and cursor codes, ^Y repeats and ^L.
Art importAvatar(std::span<const uint8_t> file, const ImportOptions& options = {});
// Artworx ADF: a version byte, a 64-colour palette and a font, then 80-column binary text.
Art importArtworx(std::span<const uint8_t> file, const ImportOptions& options = {});
// iCE Draw IDF: a header with the picture's corners, run-length cells, a font and a palette.
Art importIceDraw(std::span<const uint8_t> file, const ImportOptions& options = {});
// TundraDraw TND: 80 columns of characters with 24-bit colour and position records.
Art importTundraDraw(std::span<const uint8_t> file, const ImportOptions& options = {});

// The format a file name's extension names, if any (the list detectFormat uses).
std::optional<Format> formatFromFileName(std::string_view fileName);
// The format a SAUCE record's data and file type name, if any.
std::optional<Format> formatFromSauce(const Sauce& sauce);

// True when `file` starts with `signature`, byte for byte: the magic numbers that tell formats
// and archives.
bool hasSignature(std::span<const uint8_t> file, std::string_view signature);

// True when `file` starts as a DOS program does ("MZ", or "ZM" as DOS also takes): a book, or
// another program; never art, never an archive. The one test of "is this a book" every reader
// of inputs makes.
bool startsAsAProgram(std::span<const uint8_t> file);

// The format of a source: a signature at its start (XBin, iCE Draw, TundraDraw), else its
// name's extension (.bin .ans .xb .txt .page .pcb .avt .adf .idf .tnd, any case; .asc .nfo
// .diz are text, .ice is ANSI), else its SAUCE record's data and file type, else its content
// (ANSI sequences, PCBoard or Avatar codes, text, whole 80-column rows of binary text).
// Automatic when nothing tells: such a file is refused by importSource.
Format detectFormat(std::string_view fileName, std::span<const uint8_t> file);

// Reads `file` as `format`; Automatic (no format known) is refused with an ImportError naming
// the formats that can be read.
Art importSource(Format format, std::span<const uint8_t> file, const ImportOptions& options = {});

// Rows of exactly 80 columns (160 bytes each) from the art: narrower rows are filled with
// blank black cells (20h 07h), wider ones cut at column 80.
std::vector<uint8_t> fitToColumns(const Art& art);
// The same, taking the art's cells where they are 80 columns already (a tall piece is then
// held once, not twice).
std::vector<uint8_t> fitToColumns(Art&& art);

// True when any cell has bit 7 of its attribute set.
bool anyBlinkBit(std::span<const uint8_t> cells);

}  // namespace author
