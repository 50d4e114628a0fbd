// DOSBox as a test machine: started under its own Xvfb, driven with xdotool, its screen read
// back from window dumps (xwd) and decoded cell by cell with glyphs learned beforehand.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dos_test {

constexpr int kColumns = 80;
constexpr int kRows = 25;

struct Cell {
  uint8_t character = 0;
  uint8_t attribute = 0;
  bool operator==(const Cell&) const = default;
};

// The top 25 rows of a text screen, row by row.
using Screen = std::array<Cell, kColumns * kRows>;
// The index of the cell at 0-based `row` and `column` in a Screen.
inline std::size_t cellAt(int row, int column) {
  return static_cast<std::size_t>(row * kColumns + column);
}

// Row bytes (160 a row, as text memory holds them) as a Screen.
Screen screenOfRows(const std::vector<uint8_t>& rows);
// One screen row for messages: its characters, then its attributes in hexadecimal.
std::string describeRow(const Screen& screen, int row);
std::string describe(const Screen& screen);
// The first cells in which two screens differ, 1-based, as character/attribute pairs.
std::string differences(const Screen& seen, const Screen& expected);
// The characters of a row, trailing blanks removed.
std::string rowText(const Screen& screen, int row);

// A child process in a process group of its own; the destructor ends it.
class Process {
 public:
  explicit Process(const std::vector<std::string>& command,
                   const std::filesystem::path& log = "/dev/null", int extraFd = -1);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  // True once the process has ended (its status is then in status()).
  bool finished();
  bool waitFor(std::chrono::milliseconds timeout);
  int status() const { return status_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

// Runs a command to its end (on X display `display` when given); returns its exit status and
// its standard output.
int run(const std::vector<std::string>& command, std::string* output = nullptr,
        const std::string& display = "");

// An X server of its own for the tests of one process.
class VirtualDisplay {
 public:
  VirtualDisplay();
  const std::string& name() const { return name_; }

 private:
  std::optional<Process> server_;
  std::string name_;
};

// A picture of the emulated screen: 8-bit RGB, width x height.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB
  uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// What the glyphs of all 256 character codes and the 16 colours look like in DOSBox's
// window, learned from a screenshot of the calibration book.
class GlyphTable {
 public:
  // The calibration page: rows 1-4 hold codes 0-255 in kGlyphAttribute, row 6 full blocks
  // in the 16 foreground colours, row 7 blanks on the 8 background colours.
  static std::vector<uint8_t> calibrationRows();
  static constexpr uint8_t kGlyphAttribute = 0x1E;

  // Learns from a picture of the calibration page; false with `problem` set when the
  // picture is not one.
  bool learn(const Picture& picture, std::string* problem);
  // Each cell's character and attribute. Codes whose glyphs look alike decode to the lowest
  // of them (a blank to the space); a cell without foreground pixels has foreground = background; a
  // cell of foreground only has background 0. A cell that fits no glyph decodes to {0xFF, 0xFF}.
  // Backgrounds 8 to 15 decode as such (attribute bit 7 set): they show only while blinking is
  // off.
  Screen decode(const Picture& picture) const;
  // What `expected` looks like after decoding, so that screens compare as the eye sees them:
  // attribute bit 7 blinking (a dark background) or, with `brightBackgrounds`, brightening the
  // background.
  Screen canonical(const Screen& expected, bool brightBackgrounds = false) const;
  // The learnt glyph of `code` as font rows (bit 7 the leftmost pixel), one byte a row of
  // the cell's first 8 columns.
  std::vector<uint8_t> glyphRows(int code) const;
  int cellWidth() const { return cellWidth_; }
  int cellHeight() const { return cellHeight_; }

 private:
  Cell decodeCell(const std::function<int(int, int)>& colourAt) const;
  // A cell's pixels, and the index of pixel (x, y) among them.
  std::size_t cellSize() const { return static_cast<std::size_t>(cellWidth_ * cellHeight_); }
  std::size_t pixelAt(int x, int y) const { return static_cast<std::size_t>(y * cellWidth_ + x); }
  int cellWidth_ = 8;
  int cellHeight_ = 16;
  std::array<uint32_t, 16> palette_{};
  // Per code, one bit per pixel of the cell, row by row.
  std::array<std::vector<bool>, 256> masks_;
  mutable std::vector<int32_t> canonicalCache_;
};

// A batch line "SAVELEVEL NAME" writes the error level to NAME.TXT (see errorLevel).
inline const std::string kSaveLevel = "SAVELEVEL ";

// One DOSBox session: drive C: is `directory`, the commands run in a batch file (RUN.BAT)
// after which DOSBox ends.
class DosBox {
 public:
  // `cycles` is DOSBox's [cpu] cycles setting: the emulated processor's pace; `machine` its
  // [dosbox] machine (svga_s3 draws text in 8-pixel cells, vgaonly in the VGA's 9).
  DosBox(const VirtualDisplay& display, const std::filesystem::path& directory,
         const std::vector<std::string>& batchLines, const std::string& cycles = "fixed 20000",
         const std::string& machine = "svga_s3");
  ~DosBox();
  DosBox(const DosBox&) = delete;
  DosBox& operator=(const DosBox&) = delete;

  // xdotool key names (Down, Next, End, Home, Escape, ctrl+Pause).
  // Pressed for 60 ms.
  void key(const std::string& name);
  // Pressed and released at once.
  void tap(const std::string& name);
  void keyDown(const std::string& name);
  void keyUp(const std::string& name);
  // Puts DOSBox's mouse pointer on a 0-based text cell.
  void pointAt(int column, int row);
  void click(int button);
  Picture picture();
  bool waitForExit(std::chrono::milliseconds timeout);
  // The error level that the batch line "SAVELEVEL NAME" saved, or -1 before it ran.
  int errorLevel(const std::string& name) const;

 private:
  void xdotool(const std::vector<std::string>& words);
  std::string display_;
  std::filesystem::path directory_;
  std::optional<Process> dosbox_;
  std::string window_;
};

// Decoded screens until `accept` takes one or the time is up; returns the last one.
Screen waitForScreen(DosBox& dosbox, const GlyphTable& glyphs,
                     const std::function<bool(const Screen&)>& accept,
                     std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A decoded screen is `expected` (raw cells) as the eye sees it.
bool matches(const GlyphTable& glyphs, const Screen& screen, const Screen& expected);
// The same, but for at most one cell that shows the mouse pointer: the DOS driver keeps its
// character and inverts its colours.
bool matchesWithPointer(const GlyphTable& glyphs, const Screen& screen, const Screen& expected,
                        bool brightBackgrounds = false);

}  // namespace dos_test
