/*
 * Turns a PSF version 1 font into a Font whose glyphs are indexed by code page 437 code. The
 * parser checks the header and size first, then works out which font glyph draws each code, from
 * the Unicode table if the mode byte announces one and by position otherwise, and last copies the
 * rows out. The embedded font takes the same path, once, on first use. Bad input ends in a
 * RenderError.
 */
#include "author/font.h"

#include <algorithm>
#include <string>
#include <utility>

#include "author/cp437.h"

namespace author {

namespace detail {
// The decompressed PSF file of the VGA ROM font, embedded by the build (author/render.cmake).
extern const unsigned char kVgaFontPsf[];
extern const std::size_t kVgaFontPsfSize;
}  // namespace detail

namespace {

constexpr uint8_t kPsf1Magic0 = 0x36;
constexpr uint8_t kPsf1Magic1 = 0x04;
constexpr uint8_t kPsf1Mode512 = 0x01;
constexpr uint8_t kPsf1ModeHasTable = 0x02;
constexpr uint8_t kPsf1ModeHasSequences = 0x04;
constexpr std::size_t kPsf1HeaderBytes = 4;
constexpr uint16_t kPsf1Separator = 0xFFFF;
constexpr uint16_t kPsf1StartSequence = 0xFFFE;

// Keeps only the low 8 bits, so a four-digit character takes two calls: 2592h gives "25" from the
// value shifted right by 8, then "92".
std::string hex2(unsigned value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  return {kDigits[(value >> 4) & 15], kDigits[value & 15]};
}

}  // namespace

Font parsePsfFont(std::span<const uint8_t> psf) {
  if (psf.size() < kPsf1HeaderBytes || psf[0] != kPsf1Magic0 || psf[1] != kPsf1Magic1) {
    throw RenderError("font: not a PSF version 1 font (no 36 04 at byte 0)");
  }
  const uint8_t mode = psf[2];
  const unsigned height = psf[3];
  if (height != kGlyphHeight) {
    throw RenderError("font: glyphs are " + std::to_string(height) +
                      " rows high at byte 3; 16 are needed");
  }
  const std::size_t glyphCount = (mode & kPsf1Mode512) ? 512 : 256;
  // One byte a row: 256 glyphs of 16 rows take 4096 bytes, so with the header such a file needs at
  // least 4100. The check below must come before subspan, which does not check its range.
  const std::size_t glyphBytes = glyphCount * height;
  if (psf.size() < kPsf1HeaderBytes + glyphBytes) {
    throw RenderError("font: " + std::to_string(psf.size()) + " bytes, too short for " +
                      std::to_string(glyphCount) + " glyphs");
  }
  const auto glyphData = psf.subspan(kPsf1HeaderBytes, glyphBytes);

  // Which font glyph draws each code page 437 code.
  std::array<std::size_t, 256> glyphOf{};
  if (mode & (kPsf1ModeHasTable | kPsf1ModeHasSequences)) {
    // The table lists, glyph by glyph, the characters it draws, each list closed by FFFFh;
    // FFFEh opens a run of combining sequences that the list's end also closes.
    std::array<bool, 256> found{};
    // Codes 01h-FFh by the character they show, for looking up the table's entries.
    static const auto byCodePoint = [] {
      std::array<std::pair<char32_t, uint8_t>, 255> pairs;
      for (unsigned code = 1; code < 256; ++code) {
        pairs[code - 1] = {cp437ToUnicode(static_cast<uint8_t>(code)), static_cast<uint8_t>(code)};
      }
      std::sort(pairs.begin(), pairs.end());
      return pairs;
    }();
    std::size_t at = kPsf1HeaderBytes + glyphBytes;
    for (std::size_t glyph = 0; glyph < glyphCount; ++glyph) {
      bool inSequences = false;
      for (;;) {
        if (at + 2 > psf.size()) {
          throw RenderError("font: Unicode table ends inside the list of glyph " +
                            std::to_string(glyph) + " at byte " + std::to_string(at));
        }
        // Low byte first: the bytes 92 25 give 2592h.
        const uint16_t unit = static_cast<uint16_t>(psf[at] | (psf[at + 1] << 8));
        at += 2;
        // Tested before the skip below, or a run of sequences would swallow the lists of the
        // glyphs after it.
        if (unit == kPsf1Separator) break;
        if (unit == kPsf1StartSequence) inSequences = true;
        if (inSequences) continue;
        // Codes start at 1, so a pair with code 0 sorts before every real entry for the same
        // character, and the search lands on the lowest code showing it. The first glyph to list a
        // character keeps it.
        const auto entry = std::lower_bound(byCodePoint.begin(), byCodePoint.end(),
                                            std::pair<char32_t, uint8_t>{unit, 0});
        if (entry != byCodePoint.end() && entry->first == unit && !found[entry->second]) {
          found[entry->second] = true;
          glyphOf[entry->second] = glyph;
        }
      }
    }
    for (unsigned code = 1; code < 256; ++code) {
      if (!found[code]) {
        throw RenderError("font: no glyph for code " + hex2(code) + "h (U+" +
                          hex2(cp437ToUnicode(static_cast<uint8_t>(code)) >> 8) +
                          hex2(cp437ToUnicode(static_cast<uint8_t>(code))) +
                          ") in the Unicode table");
      }
    }
  } else {
    // With 512 glyphs and no table, the second 256 go unused.
    for (std::size_t code = 0; code < 256; ++code) glyphOf[code] = code;
  }

  Font font;
  // Code 0 is left as Font initialises it, and needs no table entry.
  for (std::size_t code = 1; code < 256; ++code) {
    const auto source = glyphData.subspan(glyphOf[code] * height, height);
    std::copy(source.begin(), source.end(), font.glyphs[code].begin());
  }
  return font;
}

const Font& vgaFont() {
  // If parsing throws, the static stays uninitialised and the next call tries again.
  static const Font font =
      parsePsfFont(std::span<const uint8_t>(detail::kVgaFontPsf, detail::kVgaFontPsfSize));
  return font;
}

}  // namespace author
