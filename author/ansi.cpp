// ANSI art: text with the CSI sequences that DOS's ANSI.SYS and art editors write, and the
// 256-colour and 24-bit colour codes and UTF-8 text of today's terminal art.
#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string>

#include "author/art.h"
#include "author/canvas.h"
#include "author/cp437.h"
#include "author/formats.h"
#include "textmode/vga_palette.h"

namespace author {

namespace {

constexpr uint8_t kEscape = 0x1B;
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kEndOfFile = 0x1A;
constexpr int kMaxParameters = 16;

// The content up to the 1Ah that ends it.
std::span<const uint8_t> untilEndOfFile(std::span<const uint8_t> content) {
  const auto end = std::find(content.begin(), content.end(), kEndOfFile);
  return content.first(static_cast<std::size_t>(end - content.begin()));
}

// UTF-8 when every byte decodes and one is beyond ASCII: CP437 art's high bytes are almost
// never UTF-8 by accident.
bool looksLikeUtf8(std::span<const uint8_t> content) {
  return isUtf8(content) &&
         std::any_of(content.begin(), content.end(), [](uint8_t b) { return b >= 0x80; });
}

std::string codePointName(char32_t c) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "U+%04X", static_cast<unsigned>(c));
  return hex;
}

// An xterm colour as OSC 4 names it: rgb:R/G/B (1 to 4 hex digits each) or
// #RGB, #RRGGBB.
std::optional<textmode::Rgb> parseColourText(std::string_view colourText) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // A field of `digits` hex digits scaled to 0-255.
  auto level = [&](std::string_view field) -> int {
    if (field.empty() || field.size() > 4) return -1;
    long value = 0;
    for (const char c : field) {
      if (hex(c) < 0) return -1;
      value = value * 16 + hex(c);
    }
    const long most = (1L << (4 * field.size())) - 1;
    return static_cast<int>((value * 255 + most / 2) / most);
  };
  std::string_view fields[3];
  if (colourText.substr(0, 4) == "rgb:") {
    colourText.remove_prefix(4);
    for (int i = 0; i < 3; ++i) {
      const auto slash = colourText.find('/');
      if ((i < 2) != (slash != std::string_view::npos)) return std::nullopt;
      fields[i] = colourText.substr(0, slash);
      colourText = i < 2 ? colourText.substr(slash + 1) : std::string_view{};
    }
  } else if (!colourText.empty() && colourText[0] == '#' &&
             (colourText.size() == 4 || colourText.size() == 7)) {
    const std::size_t digits = (colourText.size() - 1) / 3;
    for (std::size_t i = 0; i < 3; ++i) fields[i] = colourText.substr(1 + i * digits, digits);
  } else {
    return std::nullopt;
  }
  const int r = level(fields[0]), g = level(fields[1]), b = level(fields[2]);
  if (r < 0 || g < 0 || b < 0) return std::nullopt;
  return textmode::Rgb{static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b)};
}

class Terminal {
 public:
  Terminal(int width, bool utf8, bool ownColours)
      : canvas_(width), utf8_(utf8), ownColours_(ownColours) {
    canvas_.deferWrap = true;
    for (int n = 0; n < 256; ++n) xterm_[static_cast<std::size_t>(n)] = xtermColour(n);
  }

  Art run(std::span<const uint8_t> content) {
    std::size_t at = 0;
    while (at < content.size()) {
      const uint8_t byte = content[at];
      if (byte == kEndOfFile) break;
      if (byte == kEscape) {
        canvas_.settle();  // a cursor move after a full row starts from the next row
        at = escape(content, at + 1);
        continue;
      }
      if (byte >= 0x80 && utf8_) {
        character(content, at);
        continue;
      }
      ++at;
      if (byte == '\n') ++line_, lineStart_ = at;
      if (!canvas_.control(byte)) print(byte);
    }
    Art art = canvas_.finish(Format::Ansi);
    if (art.cells.empty() && paletteSet_)
      throw ImportError(
          "nothing but xterm palette sequences (OSC 4): colours are set, nothing is drawn in "
          "them");
    art.brightBackgrounds =
        brightBackground_ || brightBackgroundCell_ || (brightBackgroundModeSet_ && !blinkCell_);
    if (unmappable_ > 0)
      art.problems.insert(
          art.problems.begin(),
          {ProblemKind::Unmappable, unmappablePlace_,
           unmappableText_ +
               (unmappable_ > 1 ? " (and " + std::to_string(unmappable_ - 1) + " more)" : "") +
               "; shown as '?'"});
    if (nearest_ > 0)
      art.problems.push_back(nearestGlyphProblem(nearest_, nearestFirst_, nearestPlace_));
    // The 16 colours the attributes select from: the VGA's, where OSC 4 changed none.
    Palette base = vgaColours();
    for (int n = 0; n < 16; ++n)
      base[static_cast<std::size_t>(textmode::biosIndexOfAnsi(n))] =
          xterm_[static_cast<std::size_t>(n)];
    fitPalette(art, canvas_.takeColours(), base, ownColours_ ? ColourFit::Own : ColourFit::Nearest);
    return art;
  }

 private:
  // The attribute of what is drawn next, and the RGB colours that go with it into the pen.
  uint8_t attribute() {
    int fg = inverse_ ? background_ : foreground_;
    int bg = inverse_ ? foreground_ : background_;
    const std::optional<textmode::Rgb> fgRgb = inverse_ ? backgroundRgb_ : foregroundRgb_;
    const std::optional<textmode::Rgb> bgRgb = inverse_ ? foregroundRgb_ : backgroundRgb_;
    // Bold brightens a colour of the 16, not one given as RGB.
    fg |= bold_ && !fgRgb ? 8 : 0;
    bg |= blink_ ? 8 : 0;
    canvas_.pen = {fgRgb.value_or(textmode::Rgb{}), bgRgb.value_or(textmode::Rgb{}),
                   static_cast<uint8_t>((fgRgb ? 1 : 0) | (bgRgb ? 2 : 0))};
    return static_cast<uint8_t>((fg & 0x0F) | ((bg & 0x0F) << 4));
  }

  void print(uint8_t character) {
    const uint8_t attr = attribute();
    if (attr & 0x80) (brightBackgroundMode_ ? brightBackgroundCell_ : blinkCell_) = true;
    canvas_.print(character, attr);
  }

  // "line L, column C" of the byte at `at`, the column as an editor counts it: characters since
  // the line's start.
  std::string place(std::span<const uint8_t> content, std::size_t at) const {
    const std::size_t column = 1 + static_cast<std::size_t>(std::count_if(
                                       content.begin() + static_cast<std::ptrdiff_t>(lineStart_),
                                       content.begin() + static_cast<std::ptrdiff_t>(at),
                                       [](uint8_t b) { return (b & 0xC0) != 0x80; }));
    return "line " + std::to_string(line_) + ", column " + std::to_string(column);
  }

  // A UTF-8 sequence at `at`: the CP437 character that shows it, or the nearest glyph (counted),
  // or '?' said once.
  void character(std::span<const uint8_t> content, std::size_t& at) {
    const std::size_t start = at;
    const auto decoded = decodeUtf8(content, at);
    int byte = -1;
    if (decoded) {
      byte = unicodeToCp437(*decoded);
      if (byte < 0)
        if (const auto near = nearestCp437(*decoded)) {
          if (nearest_++ == 0) {
            nearestFirst_ = *decoded;
            nearestPlace_ = place(content, start);
          }
          byte = *near;
        }
    } else {
      ++at;
    }
    if (byte < 0) {
      if (unmappable_++ == 0) {
        unmappablePlace_ = place(content, start);
        unmappableText_ =
            decoded ? "a character (" + codePointName(*decoded) + ") that code page 437 has not"
                    : "a byte (" + std::to_string(content[start]) + ") that is not UTF-8";
      }
      byte = '?';
    }
    print(static_cast<uint8_t>(byte));
  }

  // After an Esc: a CSI sequence, a control string (skipped whole), or a short escape.
  std::size_t escape(std::span<const uint8_t> content, std::size_t at) {
    if (at >= content.size()) return at;
    const uint8_t kind = content[at];
    if (kind == '[') return sequence(content, at + 1);
    // OSC, DCS, SOS, PM and APC strings carry titles, colours, pictures: nothing a page shows.
    if (kind == ']') {
      const std::size_t end = controlString(content, at + 1);
      osc(content.subspan(at + 1, end - at - 1));
      return end;
    }
    if (kind == 'P' || kind == 'X' || kind == '^' || kind == '_')
      return controlString(content, at + 1);
    if (kind == '7') {
      savedX_ = canvas_.x, savedY_ = canvas_.y;
      return at + 1;
    }
    if (kind == '8') {
      canvas_.x = savedX_, canvas_.y = savedY_;
      return at + 1;
    }
    // Other escapes: intermediate bytes (as in ESC ( B) and one final byte.
    std::size_t end = at;
    while (end < content.size() && content[end] >= 0x20 && content[end] <= 0x2F) ++end;
    if (end < content.size() && content[end] >= 0x30 && content[end] <= 0x7E) return end + 1;
    return at;  // a lone Esc starts nothing: the byte after it is read as usual
  }

  // Skips a control string up to its end, BEL or ESC \ (or the end of the file).
  static std::size_t controlString(std::span<const uint8_t> content, std::size_t at) {
    while (at < content.size()) {
      if (content[at] == kBell) return at + 1;
      if (content[at] == kEscape && at + 1 < content.size() && content[at + 1] == '\\')
        return at + 2;
      ++at;
    }
    return at;
  }

  // An operating system command (without ESC ] and its end): OSC 4 sets colours of the
  // terminal's palette ("4;n;colour;n;colour..."), OSC 104 puts them back; the rest (titles,
  // links) shows nothing.
  void osc(std::span<const uint8_t> body) {
    std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    while (!text.empty() && (text.back() == '\\' || text.back() == kBell || text.back() == kEscape))
      text.remove_suffix(1);
    std::vector<std::string_view> fields;
    for (std::size_t from = 0;;) {
      const auto semicolon = text.find(';', from);
      fields.push_back(text.substr(from, semicolon - from));
      if (semicolon == std::string_view::npos) break;
      from = semicolon + 1;
    }
    auto number = [](std::string_view field) {
      int value = 0;
      if (field.empty() || field.size() > 3) return -1;
      for (const char c : field) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
      }
      return value < 256 ? value : -1;
    };
    if (fields[0] == "4") {
      for (std::size_t i = 1; i + 1 < fields.size(); i += 2) {
        const int n = number(fields[i]);
        const auto colour = parseColourText(fields[i + 1]);
        if (n < 0 || !colour) continue;
        xterm_[static_cast<std::size_t>(n)] = *colour;
        paletteSet_ = true;
      }
    } else if (fields[0] == "104") {
      if (fields.size() == 1 || (fields.size() == 2 && fields[1].empty()))
        for (int n = 0; n < 256; ++n) xterm_[static_cast<std::size_t>(n)] = xtermColour(n);
      for (std::size_t i = 1; i < fields.size(); ++i)
        if (const int n = number(fields[i]); n >= 0)
          xterm_[static_cast<std::size_t>(n)] = xtermColour(n);
    }
  }

  std::size_t sequence(std::span<const uint8_t> content, std::size_t at) {
    int params[kMaxParameters] = {};
    int count = 0;
    bool present = false, privateMode = false;
    while (at < content.size()) {
      const uint8_t b = content[at++];
      if (b >= '0' && b <= '9') {
        if (count < kMaxParameters) params[count] = std::min(params[count] * 10 + (b - '0'), 99999);
        present = true;
      } else if (b == ';' || b == ':') {
        if (count < kMaxParameters) ++count;
        present = false;
      } else if (b == '?' || b == '=' || b == '<' || b == '>') {
        privateMode = true;
      } else if (b >= 0x40 && b <= 0x7E) {
        const int n = count + (present || count > 0 ? 1 : 0);
        act(b, params, std::min(n, kMaxParameters), privateMode);
        return at;
      } else if (b < 0x20 || b > 0x7E) {
        return at - 1;  // not a sequence after all: let the byte be read as text
      }
    }
    return at;
  }

  void act(uint8_t final, const int* p, int n, bool privateMode) {
    auto arg = [&](int i, int fallback) { return i < n && p[i] > 0 ? p[i] : fallback; };
    const int width = canvas_.width();
    int& x = canvas_.x;
    int& y = canvas_.y;
    if (privateMode) {
      // ESC[?33h / l: bright backgrounds (iCE colours) on and off, as art editors write them.
      if (n >= 1 && p[0] == 33 && (final == 'h' || final == 'l')) {
        brightBackgroundMode_ = final == 'h';
        brightBackgroundModeSet_ = brightBackgroundModeSet_ || brightBackgroundMode_;
      }
      return;
    }
    switch (final) {
      case 'A':
        y = std::max(0, y - arg(0, 1));
        break;
      case 'B':
        canvas_.cursorDown(arg(0, 1));
        break;
      case 'C':
        x = std::min(width - 1, x + arg(0, 1));
        break;
      case 'D':
        x = std::max(0, x - arg(0, 1));
        break;
      case 'E':
        x = 0;
        canvas_.cursorDown(arg(0, 1));
        break;
      case 'F':
        x = 0;
        y = std::max(0, y - arg(0, 1));
        break;
      case 'G':
        x = std::min(width, arg(0, 1)) - 1;
        break;
      case 'd':
        canvas_.cursorToRow(arg(0, 1) - 1);
        break;
      case 'H':
      case 'f':
        canvas_.cursorToRow(arg(0, 1) - 1);
        x = std::min(width, arg(1, 1)) - 1;
        break;
      case 'J': {
        const int mode = n > 0 ? p[0] : 0;
        if (mode == 0) {
          canvas_.erase(y, x, width, attribute());
          for (int row = y + 1; row < canvas_.rows(); ++row)
            canvas_.erase(row, 0, width, attribute());
        } else if (mode == 1) {
          for (int row = 0; row < y; ++row) canvas_.erase(row, 0, width, attribute());
          canvas_.erase(y, 0, x + 1, attribute());
        } else if (mode == 2) {
          canvas_.clear(attribute());  // and home, as ANSI.SYS does
        }
        break;
      }
      case 'K': {
        const int mode = n > 0 ? p[0] : 0;
        if (mode == 0) canvas_.erase(y, x, width, attribute());
        if (mode == 1) canvas_.erase(y, 0, x + 1, attribute());
        if (mode == 2) canvas_.erase(y, 0, width, attribute());
        break;
      }
      case 's':
        savedX_ = x, savedY_ = y;
        break;
      case 'u':
        x = savedX_, y = savedY_;
        break;
      case 'm':
        if (n == 0) reset();
        for (int i = 0; i < n; ++i) i += colourCode(p + i, n - i);
        break;
      case 't':
        // PabloDraw's 24-bit colours: ESC[0;R;G;Bt the background, ESC[1;R;G;Bt the
        // foreground. Other `t` sequences (a terminal's window operations) draw nothing.
        if (n == 4 && (p[0] == 0 || p[0] == 1)) {
          const textmode::Rgb rgb = {static_cast<uint8_t>(std::min(p[1], 255)),
                                     static_cast<uint8_t>(std::min(p[2], 255)),
                                     static_cast<uint8_t>(std::min(p[3], 255))};
          setRgb(p[0] == 1, rgb);
        }
        break;
      default:
        break;  // other sequences change nothing a page keeps
    }
  }

  void reset() {
    foreground_ = 7;
    background_ = 0;
    foregroundRgb_.reset();
    backgroundRgb_.reset();
    bold_ = blink_ = inverse_ = false;
  }

  // A colour given as RGB: the attribute holds the nearest of the 16 until fitPalette gives
  // the page its colours.
  void setRgb(bool foreground, textmode::Rgb rgb) {
    const int nearest = textmode::nearestVgaColour(rgb);
    if (foreground) {
      foreground_ = nearest, foregroundRgb_ = rgb;
    } else {
      background_ = nearest & 7, backgroundRgb_ = rgb;
    }
  }
  void setIndexed(bool foreground, int biosIndex) {
    if (foreground) {
      foreground_ = biosIndex, foregroundRgb_.reset();
    } else {
      background_ = biosIndex, backgroundRgb_.reset();
    }
  }

  // 38 / 48 ; 5 ; n and 38 / 48 ; 2 ; r ; g ; b: a colour of the 256 or of 24-bit RGB.
  // Returns how many parameters after the first it took.
  int extendedColour(const int* p, int n) {
    const bool foreground = p[0] == 38;
    if (n >= 3 && p[1] == 5) {
      const int number = std::min(p[2], 255);
      if (number < 16) {
        // One of the 16: a bright one is a bright background by itself.
        const int index = textmode::biosIndexOfAnsi(number);
        setIndexed(foreground, foreground ? index : index & 7);
        if (!foreground && index > 7) setRgb(false, xterm_[static_cast<std::size_t>(number)]);
      } else {
        setRgb(foreground, xterm_[static_cast<std::size_t>(number)]);
      }
      return 2;
    }
    if (n >= 5 && p[1] == 2) {
      setRgb(foreground,
             {static_cast<uint8_t>(std::min(p[2], 255)), static_cast<uint8_t>(std::min(p[3], 255)),
              static_cast<uint8_t>(std::min(p[4], 255))});
      return 4;
    }
    return n - 1;  // cut short: the rest of the parameters belong to it
  }

  int colourCode(const int* p, int n) {
    const int code = p[0];
    if (code == 38 || code == 48) return extendedColour(p, n);
    if (code == 0) {
      reset();
    } else if (code == 1) {
      bold_ = true;
    } else if (code == 5 || code == 6) {
      blink_ = true;
    } else if (code == 7) {
      inverse_ = true;
    } else if (code == 21 || code == 22) {
      bold_ = false;
    } else if (code == 25) {
      blink_ = false;
    } else if (code == 27) {
      inverse_ = false;
    } else if (code >= 30 && code <= 37) {
      setIndexed(true, textmode::biosIndexOfAnsi(code - 30));
    } else if (code == 39) {
      setIndexed(true, 7);
    } else if (code >= 40 && code <= 47) {
      setIndexed(false, textmode::biosIndexOfAnsi(code - 40));
    } else if (code == 49) {
      setIndexed(false, 0);
    } else if (code >= 90 && code <= 97) {
      setIndexed(true, textmode::biosIndexOfAnsi(code - 90));
      bold_ = true;
    } else if (code >= 100 && code <= 107) {
      setIndexed(false, textmode::biosIndexOfAnsi(code - 100));
      blink_ = true;
      brightBackground_ = true;
    }
    return 0;
  }

  Canvas canvas_;
  bool utf8_;
  int savedX_ = 0, savedY_ = 0;
  // BIOS colours 0-15: the 16 and 256-colour codes can give a bright colour by themselves.
  int foreground_ = 7, background_ = 0;
  // The colour given as RGB (24-bit, 256-colour, PabloDraw's), where one is.
  std::optional<textmode::Rgb> foregroundRgb_, backgroundRgb_;
  bool ownColours_;
  // The terminal's 256 colours as OSC 4 left them, and whether it changed any.
  std::array<textmode::Rgb, 256> xterm_{};
  bool paletteSet_ = false;
  bool bold_ = false, blink_ = false, inverse_ = false;
  bool brightBackground_ = false;
  // ESC[?33h in effect, ever set, and cells with bit 7 drawn with and without it.
  bool brightBackgroundMode_ = false, brightBackgroundModeSet_ = false,
       brightBackgroundCell_ = false, blinkCell_ = false;
  // Where in the file (from 1) the reading is, for characters that cannot be shown.
  std::size_t line_ = 1, lineStart_ = 0;
  std::size_t unmappable_ = 0;
  std::string unmappablePlace_, unmappableText_;
  std::size_t nearest_ = 0;
  char32_t nearestFirst_ = 0;
  std::string nearestPlace_;
};

}  // namespace

Art importAnsi(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = splitSauce(file, options);
  int width = options.width > 0                           ? options.width
              : (split.sauce && split.sauce->width() > 0) ? split.sauce->width()
                                                          : 80;
  checkImportWidth(width);
  const bool utf8 =
      options.encoding == Encoding::Utf8 ||
      (options.encoding == Encoding::Automatic && looksLikeUtf8(untilEndOfFile(split.content)));
  Art art = Terminal(width, utf8, options.ownColours).run(split.content);
  art.sauce = split.sauce;
  return finishImport(std::move(art), options.width > 0 ? "--width" : "the SAUCE record's width");
}

}  // namespace author
