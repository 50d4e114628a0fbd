/*
 * Answers questions about formats by walking one constant table from the top, where the first
 * matching row wins, and passes a file's bytes to the importer its row points to. Detection asks
 * the strongest evidence first: leading signature bytes, then the file name, then the SAUCE
 * record, then the look of the content. A format nobody could tell stays Automatic, which has no
 * row, and importSource turns that into an ImportError. The helpers at the end serve the importers
 * in turn: the width check before cells are read, finishImport once they are.
 */
#include "author/formats.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>

#include "author/code_page_fonts.h"

namespace author {

namespace {

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char above 7Fh may be.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// SAUCE's data types, and the file types of Character.
constexpr uint8_t kCharacter = 1, kBinaryText = 5, kXBinType = 6;

// Endings must be lower case and keep their dot: formatFromFileName lowers the file's name but
// compares these as they stand.
constexpr std::string_view kBinEndings[] = {".bin"};
constexpr std::string_view kAnsEndings[] = {".ans", ".ice"};
constexpr std::string_view kXbEndings[] = {".xb"};
constexpr std::string_view kTxtEndings[] = {".txt", ".asc", ".nfo", ".diz"};
constexpr std::string_view kPageEndings[] = {".page"};
constexpr std::string_view kPcbEndings[] = {".pcb"};
constexpr std::string_view kAvtEndings[] = {".avt"};
constexpr std::string_view kAdfEndings[] = {".adf"};
constexpr std::string_view kIdfEndings[] = {".idf"};
constexpr std::string_view kTndEndings[] = {".tnd"};

// With no file type, formatFromSauce compares the data type alone, so a record of type 5 matches
// whatever its file type holds.
constexpr SauceType kBinSauce[] = {{kBinaryText, std::nullopt}};
constexpr SauceType kAnsSauce[] = {{kCharacter, 1}, {kCharacter, 2}};  // ANSi, ANSiMation
constexpr SauceType kXbSauce[] = {{kXBinType, std::nullopt}};
constexpr SauceType kTxtSauce[] = {{kCharacter, 0}};  // ASCII
constexpr SauceType kPcbSauce[] = {{kCharacter, 4}};
constexpr SauceType kAvtSauce[] = {{kCharacter, 5}};
constexpr SauceType kTndSauce[] = {{kCharacter, 8}};

constexpr std::string_view kXbSignatures[] = {std::string_view("XBIN\x1A", 5)};
// Each literal is split after \x04 because a hex escape takes every hex digit that follows:
// "\x041.4" would start with the single byte 41h. The length, 4, is the 04h and the three
// characters of "1.4".
constexpr std::string_view kIdfSignatures[] = {std::string_view("\x04"
                                                                "1.4",
                                                                4),
                                               std::string_view("\x04"
                                                                "1.3",
                                                                4)};
constexpr std::string_view kTndSignatures[] = {std::string_view("\x18TUNDRA24", 9)};

// clang-format off
constexpr FormatRow kFormats[] = {
    {Format::Binary, "bin", "binary text",
     kBinEndings, kBinSauce, {}, importBinary, false, false, true},
    {Format::Ansi, "ans", "ANSI",
     kAnsEndings, kAnsSauce, {}, importAnsi, false, false, true},
    {Format::XBin, "xb", "XBin",
     kXbEndings, kXbSauce, kXbSignatures, importXBin, true, true, false},
    {Format::Text, "txt", "plain text",
     kTxtEndings, kTxtSauce, {}, importText, false, false, false},
    {Format::Markup, "page", "screenbook's page markup",
     kPageEndings, {}, {}, importMarkup, false, false, false},
    {Format::PCBoard, "pcb", "PCBoard",
     kPcbEndings, kPcbSauce, {}, importPCBoard, false, false, true},
    {Format::Avatar, "avt", "Avatar",
     kAvtEndings, kAvtSauce, {}, importAvatar, false, false, true},
    {Format::Artworx, "adf", "Artworx",
     kAdfEndings, {}, {}, importArtworx, true, true, true},
    {Format::IceDraw, "idf", "iCE Draw",
     kIdfEndings, {}, kIdfSignatures, importIceDraw, true, true, false},
    {Format::TundraDraw, "tnd", "TundraDraw",
     kTndEndings, kTndSauce, kTndSignatures, importTundraDraw, false, false, true},
};
// clang-format on

bool isHexDigit(uint8_t b) { return std::isxdigit(b) != 0; }

// What the bytes themselves look like, when neither a signature, a name nor SAUCE tells.
std::optional<Format> formatFromContent(std::span<const uint8_t> content) {
  // Becomes false at the first control byte outside the list below, but the scan goes on, since an
  // ANSI, PCBoard or Avatar marker further in still decides. Empty content starts false and ends
  // as no format.
  bool text = !content.empty();
  for (std::size_t i = 0; i < content.size(); ++i) {
    const uint8_t b = content[i];
    if (b == 0x1B && i + 1 < content.size() && content[i + 1] == '[') return Format::Ansi;
    // Matches "@X1F": an X of either case and two hex digits. The test of i + 3 comes first so
    // that the digits are not read past the end.
    if (b == '@' && i + 3 < content.size() && (content[i + 1] == 'X' || content[i + 1] == 'x') &&
        isHexDigit(content[i + 2]) && isHexDigit(content[i + 3]))
      return Format::PCBoard;
    if (b == 0x16 && i + 2 < content.size() && content[i + 1] == 0x01) return Format::Avatar;
    // Text has no control bytes but line ends, tabs, form feeds and the end-of-file mark.
    if (b < 0x20 && b != '\n' && b != '\r' && b != '\t' && b != '\f' && b != 0x1A) text = false;
  }
  // Text is asked before the size, or 160 plain letters would pass for a binary screen row.
  if (text) return Format::Text;
  // 160 bytes are one row of 80 cells, two bytes each: 4000 bytes make 25 rows and pass, 4001 do
  // not.
  if (!content.empty() && content.size() % 160 == 0) return Format::Binary;
  return std::nullopt;
}

// An ESC [ before the end-of-file byte 1Ah: a control sequence, which plain text never holds.
bool holdsAnsiEscapes(std::span<const uint8_t> content) {
  // Without a 1Ah the search runs to the end of the content. std::search returns its own end when
  // it finds nothing, hence the comparison with `end` and not with content.end().
  const auto end = std::find(content.begin(), content.end(), uint8_t{0x1A});
  static constexpr uint8_t kIntroducer[] = {0x1B, '['};
  return std::search(content.begin(), end, std::begin(kIntroducer), std::end(kIntroducer)) != end;
}

}  // namespace

std::span<const FormatRow> formatTable() { return kFormats; }

const FormatRow* formatRow(Format format) {
  for (const FormatRow& row : kFormats)
    if (row.format == format) return &row;
  return nullptr;
}

// Automatic has no row, so it comes out as "auto", the word formatFromName turns back into
// Automatic.
std::string_view formatName(Format format) {
  const FormatRow* row = formatRow(format);
  return row ? row->name : "auto";
}

// Only the given name is lowered, so "BIN" finds "bin"; a name in the table must itself be lower
// case to be found.
std::optional<Format> formatFromName(std::string_view name) {
  const std::string given = lower(name);
  if (given == "auto") return Format::Automatic;
  for (const FormatRow& row : kFormats)
    if (given == row.name) return row.format;
  return std::nullopt;
}

// Joins the names with commas and puts " or " before the last: "bin, ans, ... idf or tnd". It
// follows the table, so a new row shows up in importSource's message by itself.
std::string knownFormatNames() {
  std::string names;
  const std::size_t count = std::size(kFormats);
  for (std::size_t i = 0; i < count; ++i)
    names += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::string(kFormats[i].name);
  return names;
}

// Compares the end of the whole name, so "ART.ANS" is ANSI and "art.ans.txt" is plain text.
std::optional<Format> formatFromFileName(std::string_view fileName) {
  const std::string name = lower(fileName);
  for (const FormatRow& row : kFormats)
    for (const std::string_view ending : row.endings)
      if (name.ends_with(ending)) return row.format;
  return std::nullopt;
}

// Data type 1 with file type 2 gives ANSI; data type 1 with file type 3 is in no row and gives
// nothing.
std::optional<Format> formatFromSauce(const Sauce& sauce) {
  for (const FormatRow& row : kFormats)
    for (const SauceType& type : row.sauceTypes)
      if (type.dataType == sauce.dataType && (!type.fileType || *type.fileType == sauce.fileType))
        return row.format;
  return std::nullopt;
}

// Signatures come before the name, so an XBin file called "x.ans" is still read as XBin. The name
// in turn outranks SAUCE: a ".txt" without escapes stays text whatever its record says.
Format detectFormat(std::string_view fileName, std::span<const uint8_t> file) {
  for (const FormatRow& row : kFormats)
    for (const std::string_view signature : row.signatures)
      if (hasSignature(file, signature)) return row.format;
  // The later steps look at split.content, apart from the SAUCE record, so that the record's bytes
  // do not count as art in the escape search or the size test.
  const SauceSplit split = splitSauce(file);
  if (const auto format = formatFromFileName(fileName)) {
    // Text files (.txt .nfo .diz .asc) of the scene often hold ANSI art: its escapes say so.
    if (*format == Format::Text && holdsAnsiEscapes(split.content)) return Format::Ansi;
    return *format;
  }
  if (split.sauce)
    if (const auto format = formatFromSauce(*split.sauce)) return *format;
  return formatFromContent(split.content).value_or(Format::Automatic);
}

Art importSource(Format format, std::span<const uint8_t> file, const ImportOptions& options) {
  if (const FormatRow* row = formatRow(format)) return row->read(file, options);
  throw ImportError("not a format screenbook reads (" + knownFormatNames() +
                    "), by its name or its content; --format NAME reads it as one of them");
}

// Tests the upper bound alone, and a width equal to the limit passes. Importers see to the lower
// bound themselves, as importIceDraw does by refusing a right corner left of the left one.
void checkImportWidth(int width) {
  if (width > kImportWidthLimit)
    throw ImportError("a width of " + std::to_string(width) + " columns is more than " +
                      std::to_string(kImportWidthLimit) + " can be read");
}

// Placed at the first row that is dropped, one past the limit. An importer that stopped reading at
// the limit cannot know the total and passes 0, which words it as "more than".
Problem rowLimitProblem(std::size_t rows) {
  const std::string limit = std::to_string(kImportRowLimit);
  return {ProblemKind::Rows, "row " + std::to_string(kImportRowLimit + 1),
          rows > 0 ? std::to_string(rows) + " rows, only the first " + limit + " are read"
                   : "more than " + limit + " rows; the rest is not read"};
}

Art finishImport(Art art, std::string_view widthFrom) {
  const FormatRow* row = formatRow(art.format);
  // The flag can only turn bright backgrounds on; an importer that has already set them, as
  // importIceDraw does, keeps them without a SAUCE record.
  if (row && row->sauceBrightBackgrounds && art.sauce && art.sauce->brightBackgrounds())
    art.brightBackgrounds = true;
  const auto said = [&](ProblemKind kind) {
    return std::any_of(art.problems.begin(), art.problems.end(),
                       [kind](const Problem& p) { return p.kind == kind; });
  };
  if (art.rows() > static_cast<std::size_t>(kImportRowLimit)) {
    // Made before the resize, while art.rows() still counts the rows about to go.
    if (!said(ProblemKind::Rows)) art.problems.push_back(rowLimitProblem(art.rows()));
    // A cell is two bytes, character and attribute, so a row of 80 columns takes 160 bytes and the
    // cut falls between rows.
    art.cells.resize(static_cast<std::size_t>(kImportRowLimit) * 2 *
                     static_cast<std::size_t>(art.width));
  }
  applySauceFont(art);
  // Exactly 80 columns is not reported.
  if (art.width > 80 && !said(ProblemKind::Wide))
    art.problems.push_back({ProblemKind::Wide, std::string(widthFrom),
                            std::to_string(art.width) + " columns, wider than 80"});
  return art;
}

}  // namespace author
