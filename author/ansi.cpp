// ANSI art: text with the CSI sequences that DOS's ANSI.SYS and art editors write, and the
// 256-colour and 24-bit colour codes and UTF-8 text of today's terminal art.
#include <algorithm>
#include <cstdio>
#include <string>

#include "author/art.h"
#include "author/canvas.h"
#include "author/cp437.h"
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

class Terminal {
 public:
  Terminal(int width, bool utf8) : canvas_(width), utf8_(utf8) {}

  Art run(std::span<const uint8_t> content) {
    std::size_t at = 0;
    while (at < content.size()) {
      const uint8_t byte = content[at];
      if (byte == kEndOfFile) break;
      if (byte == kEscape) {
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
    art.iceColours = brightBackground_ || iceCell_ || (iceModeSet_ && !blinkCell_);
    if (unmappable_ > 0)
      art.problems.insert(
          art.problems.begin(),
          {ProblemKind::Unmappable, unmappablePlace_,
           unmappableText_ +
               (unmappable_ > 1 ? " (and " + std::to_string(unmappable_ - 1) + " more)" : "") +
               "; shown as '?'"});
    colours_.report(art);
    return art;
  }

 private:
  uint8_t attribute() const {
    int fg = inverse_ ? background_ : foreground_;
    int bg = inverse_ ? foreground_ : background_;
    fg |= bold_ ? 8 : 0;
    bg |= blink_ ? 8 : 0;
    return static_cast<uint8_t>((fg & 0x0F) | ((bg & 0x0F) << 4));
  }

  void print(uint8_t character) {
    const uint8_t attr = attribute();
    if (attr & 0x80) (iceMode_ ? iceCell_ : blinkCell_) = true;
    colours_.count(foregroundExact_ && backgroundExact_);
    canvas_.print(character, attr);
  }

  // A UTF-8 sequence at `at`: the CP437 character that shows it, or '?' said once.
  void character(std::span<const uint8_t> content, std::size_t& at) {
    const std::size_t start = at;
    const auto decoded = decodeUtf8(content, at);
    int byte = -1;
    if (decoded) {
      byte = unicodeToCp437(*decoded);
    } else {
      ++at;
    }
    if (byte < 0) {
      if (unmappable_++ == 0) {
        // The column as an editor counts it: characters since the line's start.
        const std::size_t column =
            1 + static_cast<std::size_t>(
                    std::count_if(content.begin() + static_cast<std::ptrdiff_t>(lineStart_),
                                  content.begin() + static_cast<std::ptrdiff_t>(start),
                                  [](uint8_t b) { return (b & 0xC0) != 0x80; }));
        unmappablePlace_ = "line " + std::to_string(line_) + ", column " + std::to_string(column);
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
    if (kind == ']' || kind == 'P' || kind == 'X' || kind == '^' || kind == '_')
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
        iceMode_ = final == 'h';
        iceModeSet_ = iceModeSet_ || iceMode_;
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
      default:
        break;  // other sequences change nothing a page keeps
    }
  }

  void reset() {
    foreground_ = 7;
    background_ = 0;
    foregroundExact_ = backgroundExact_ = true;
    bold_ = blink_ = inverse_ = false;
  }

  // 38 / 48 ; 5 ; n and 38 / 48 ; 2 ; r ; g ; b: a colour of the 256 or of 24-bit RGB, drawn
  // in the nearest of the 16. Returns how many parameters after the first it took.
  int extendedColour(const int* p, int n) {
    const bool foreground = p[0] == 38;
    int taken = 0;
    int colour = 0;
    bool exact = true;
    if (n >= 3 && p[1] == 5) {
      taken = 2;
      const int number = std::min(p[2], 255);
      colour = number < 16 ? textmode::biosIndexOfAnsi(number)
                           : colours_.index(xtermColour(number), exact);
    } else if (n >= 5 && p[1] == 2) {
      taken = 4;
      const textmode::Rgb rgb = {static_cast<uint8_t>(std::min(p[2], 255)),
                                 static_cast<uint8_t>(std::min(p[3], 255)),
                                 static_cast<uint8_t>(std::min(p[4], 255))};
      colour = colours_.index(rgb, exact);
    } else {
      return n - 1;  // cut short: the rest of the parameters belong to it
    }
    if (foreground) {
      foreground_ = colour, foregroundExact_ = exact;
    } else {
      background_ = colour, backgroundExact_ = exact;
      if (colour > 7) brightBackground_ = true;
    }
    return taken;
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
      foreground_ = textmode::biosIndexOfAnsi(code - 30), foregroundExact_ = true;
    } else if (code == 39) {
      foreground_ = 7, foregroundExact_ = true;
    } else if (code >= 40 && code <= 47) {
      background_ = textmode::biosIndexOfAnsi(code - 40), backgroundExact_ = true;
    } else if (code == 49) {
      background_ = 0, backgroundExact_ = true;
    } else if (code >= 90 && code <= 97) {
      foreground_ = textmode::biosIndexOfAnsi(code - 90), foregroundExact_ = true;
      bold_ = true;
    } else if (code >= 100 && code <= 107) {
      background_ = textmode::biosIndexOfAnsi(code - 100), backgroundExact_ = true;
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
  bool foregroundExact_ = true, backgroundExact_ = true;
  bool bold_ = false, blink_ = false, inverse_ = false;
  bool brightBackground_ = false;
  // ESC[?33h in effect, ever set, and cells with bit 7 drawn with and without it.
  bool iceMode_ = false, iceModeSet_ = false, iceCell_ = false, blinkCell_ = false;
  NearestColours colours_;
  // Where in the file (from 1) the reading is, for characters that cannot be shown.
  std::size_t line_ = 1, lineStart_ = 0;
  std::size_t unmappable_ = 0;
  std::string unmappablePlace_, unmappableText_;
};

}  // namespace

Art importAnsi(std::span<const uint8_t> file, const ImportOptions& options) {
  const SauceSplit split = splitSauce(file, options);
  int width = options.width > 0                           ? options.width
              : (split.sauce && split.sauce->width() > 0) ? split.sauce->width()
                                                          : 80;
  if (width > kImportWidthLimit)
    throw ImportError("a width of " + std::to_string(width) + " columns is more than " +
                      std::to_string(kImportWidthLimit) + " can be read");
  const bool utf8 =
      options.encoding == Encoding::Utf8 ||
      (options.encoding == Encoding::Automatic && looksLikeUtf8(untilEndOfFile(split.content)));
  Art art = Terminal(width, utf8).run(split.content);
  art.sauce = split.sauce;
  if (split.sauce && split.sauce->iceColours()) art.iceColours = true;
  if (width > 80)
    art.problems.push_back({ProblemKind::Wide,
                            options.width > 0 ? "--width" : "the SAUCE record's width",
                            std::to_string(width) + " columns, wider than 80"});
  return art;
}

}  // namespace author
