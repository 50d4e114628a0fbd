#include "container/page_facts.h"

#include "container/page_table.h"
#include "container/row_store.h"
#include "textmode/book_layout.h"

uint8_t nextPartPage;
uint8_t previousPartPage;

namespace {

FileHandle factsFile;
// Where the block begins (0: the book has none) and its entries' size.
uint32_t factsOffset;
uint16_t factsEntryBytes;
uint8_t factsEntry[kFactsEntryBytes];
uint8_t pagePalette[kFactPaletteBytes];
uint8_t dacColour[3];

// What the pages changed, so that the way out puts back only that.
bool blinkTurnedOff;
bool fontLoaded;
bool dacChanged;
bool brightShownDark;
uint8_t userCharacterHeight;
uint8_t userDac[3 * 256];
// The DAC register each of the 16 colours shows through, as the user had them.
uint8_t userPaletteRegisters[16];

// Slots 251 and on take a font as the file holds it; slots 1 and on its glyphs in the
// character generator's 16 scan lines.
constexpr uint16_t kLoadedGlyphHeight = 16;

uint32_t entryWord(uint8_t at) {
  return static_cast<uint32_t>(factsEntry[at]) | static_cast<uint32_t>(factsEntry[at + 1]) << 8 |
         static_cast<uint32_t>(factsEntry[at + 2]) << 16 |
         static_cast<uint32_t>(factsEntry[at + 3]) << 24;
}

void setBlinkBit(bool on) {
  InterruptRegisters video = {};
  video.ax = videoCall(kPaletteFunction, kToggleBlinkSubfunction);
  video.bx = on ? 1 : 0;
  callInterrupt(kVideoInterrupt, video);
  blinkTurnedOff = !on;
}

// Reads `count` bytes at `offset` into `buffer`; false when the file does not hold them all.
bool readFact(uint32_t offset, FarAddress buffer, uint16_t count) {
  if (offset < factsOffset) return false;
  uint16_t got = 0;
  seekFile(factsFile, offset);
  checkIo();
  readBlock(factsFile, buffer, count, &got);
  checkIo();
  return got == count;
}

// A part's page as the facts name it, when the book has it and it is another page; else 0.
uint8_t partPage(uint8_t part, uint8_t page) {
  return part <= usablePageCount() && part != page ? part : 0;
}

// With a 512-character font attribute bit 3 picks the character set, not a bright
// foreground: colours 8-15 are shown through the registers of 0-7 (`dark`), or the user's
// own registers come back.
void showBrightAsDark(bool dark) {
  if (dark == brightShownDark) return;
  for (uint8_t colour = 8; colour < 16; ++colour)
    setPaletteRegister(colour, userPaletteRegisters[dark ? colour - 8 : colour]);
  brightShownDark = dark;
}

// The page's font into the character generator: its glyphs, cut or padded to 16 scan lines
// so that the screen keeps its 25 rows, 256 to block 0 and, for a 512-character font, 256
// more to block 1, which attribute bit 3 then selects. False, with nothing loaded, for a font
// the file does not hold.
bool loadPageFont() {
  const uint8_t height = factsEntry[kFactFontHeightAt];
  const uint8_t countCode = factsEntry[kFactFontCountAt];
  if (height < 1 || height > kFactMaxFontHeight || countCode > kFactFontCount512) return false;
  const uint16_t characters = countCode == kFactFontCount512 ? 512 : 256;
  const FarAddress file = rowSlot(kClearBytes / kRowBytes + 1);
  if (!readFact(entryWord(kFactFontOffsetAt), file, static_cast<uint16_t>(characters * height)))
    return false;
  const FarAddress glyphs = rowSlot(1);
  const uint16_t rows = height < kLoadedGlyphHeight ? height : kLoadedGlyphHeight;
  for (uint16_t c = 0; c < characters; ++c) {
    const FarAddress to = addressAdd(glyphs, static_cast<uint32_t>(c) * kLoadedGlyphHeight);
    copyBytes(addressAdd(file, static_cast<uint32_t>(c) * height), to, rows);
    if (rows < kLoadedGlyphHeight) fillBytes(addressAdd(to, rows), kLoadedGlyphHeight - rows, 0);
  }
  loadFont(glyphs, 256, 0, 0, kLoadedGlyphHeight);
  if (characters == 512) {
    loadFont(addressAdd(glyphs, 256 * kLoadedGlyphHeight), 256, 0, 1, kLoadedGlyphHeight);
    selectCharacterMaps(0x04);  // map A (bit 3 set) block 1, map B block 0
  } else {
    selectCharacterMaps(0x00);
  }
  showBrightAsDark(characters == 512);
  fontLoaded = true;
  return true;
}

// The page's 16 colours into the DAC registers the attribute controller shows them through.
void loadPagePalette() {
  if (!readFact(entryWord(kFactPaletteOffsetAt), nearAddress(pagePalette), kFactPaletteBytes))
    return;
  for (uint8_t colour = 0; colour < 16; ++colour) {
    for (uint8_t i = 0; i < 3; ++i) dacColour[i] = pagePalette[3 * colour + i] >> 2;
    writeDac(nearAddress(dacColour), userPaletteRegisters[colour], 1);
  }
  dacChanged = true;
}

void restoreFont() {
  if (!fontLoaded) return;
  showBrightAsDark(false);
  selectCharacterMaps(0x00);
  loadRomFont(userCharacterHeight);
  fontLoaded = false;
}

void restoreDac() {
  if (!dacChanged) return;
  writeDac(nearAddress(userDac), 0, 256);
  dacChanged = false;
}

}  // namespace

void openPageFacts(FileHandle file) {
  factsFile = file;
  const uint8_t flags = programMarkFlags(file);
  checkIo();
  if (!(flags & kProgramFlagPageFacts)) return;
  const uint32_t block = rowOffset(firstRow(static_cast<uint8_t>(usablePageCount() + 1)));
  factsOffset = block;
  if (!readFact(block, nearAddress(factsEntry), kFactsHeaderBytes) ||
      factsEntry[0] != kFactsMagic[0] || factsEntry[1] != kFactsMagic[1] ||
      factsEntry[2] != kFactsMagic[2] || factsEntry[3] != kFactsMagic[3] ||
      factsEntry[4] != pageCount() || factsEntry[5] != 0 ||
      (factsEntry[6] | factsEntry[7] << 8) < kFactsEntryBytes) {
    factsOffset = 0;
    return;
  }
  factsEntryBytes = static_cast<uint16_t>(factsEntry[6] | factsEntry[7] << 8);
  userCharacterHeight = characterHeight();
  readDac(nearAddress(userDac), 0, 256);
  for (uint8_t colour = 0; colour < 16; ++colour)
    userPaletteRegisters[colour] = paletteRegister(colour);
}

void loadPageFacts(uint8_t page) {
  if (factsOffset == 0) return;
  const uint32_t entry =
      factsOffset + kFactsHeaderBytes + static_cast<uint32_t>(factsEntryBytes) * (page - 1);
  uint8_t flags = 0;
  nextPartPage = 0;
  previousPartPage = 0;
  if (readFact(entry, nearAddress(factsEntry), kFactsEntryBytes)) {
    flags = factsEntry[kFactFlagsAt];
    nextPartPage = partPage(factsEntry[kFactNextPartAt], page);
    previousPartPage = partPage(factsEntry[kFactPreviousPartAt], page);
  }
  // A book-wide bright-background viewer keeps the bit off throughout.
  if (!brightBackgrounds()) {
    const bool off = (flags & kFactBrightBackgrounds) != 0;
    if (off != blinkTurnedOff) setBlinkBit(!off);
  }
  // A page whose font the file does not hold shows in the ROM font, as one without a font,
  // never in the font of the page before; likewise its colours are the user's DAC.
  if (!(flags & kFactFont) || !loadPageFont()) restoreFont();
  restoreDac();
  if (flags & kFactPalette) loadPagePalette();
}

void restoreUserScreen() {
  if (blinkTurnedOff) setBlinkBit(true);
  restoreFont();
  restoreDac();
}
