/*
 * Runs DOSBox on a private X server, sends it keys and mouse events, and reads its text screen
 * back as character and attribute cells. A VirtualDisplay comes up first; a DosBox on it then
 * writes a batch file and a configuration, starts the emulator and finds its window. Screens
 * travel from an xwd dump through decodeXwd to a Picture, and from there through a GlyphTable to a
 * Screen. The table has to learn from a picture of calibrationRows before it can decode. Since
 * different cells can look the same in pixels, expected screens go through canonical before they
 * are compared with decoded ones.
 */
#include "tests/dos/dosbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace dos_test {

namespace {

using namespace std::chrono_literals;

void sleepFor(std::chrono::milliseconds time) { std::this_thread::sleep_for(time); }

// A file that cannot be opened gives an empty vector rather than an error; decodeXwd then rejects
// it as a short dump.
std::vector<uint8_t> readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The bytes are read through at(), so an offset past the end throws instead of reading stray
// memory.
uint32_t bigEndian32(const std::vector<uint8_t>& bytes, std::size_t at) {
  return static_cast<uint32_t>(bytes.at(at)) << 24 | static_cast<uint32_t>(bytes.at(at + 1)) << 16 |
         static_cast<uint32_t>(bytes.at(at + 2)) << 8 | bytes.at(at + 3);
}

// An X window dump (xwd) of a TrueColor window, 24 or 32 bits a pixel.
Picture decodeXwd(const std::vector<uint8_t>& bytes) {
  // The fixed part of an xwd header is 100 bytes long, and the fields below are read at fixed
  // offsets inside it.
  if (bytes.size() < 100) throw std::runtime_error("xwd: short dump");
  const uint32_t headerBytes = bigEndian32(bytes, 0);
  const uint32_t width = bigEndian32(bytes, 16);
  const uint32_t height = bigEndian32(bytes, 20);
  const uint32_t byteOrder = bigEndian32(bytes, 28);
  const uint32_t bitsPerPixel = bigEndian32(bytes, 44);
  const uint32_t bytesPerLine = bigEndian32(bytes, 48);
  const uint32_t redMask = bigEndian32(bytes, 56);
  const uint32_t greenMask = bigEndian32(bytes, 60);
  const uint32_t blueMask = bigEndian32(bytes, 64);
  const uint32_t colours = bigEndian32(bytes, 76);
  if (bitsPerPixel != 32 && bitsPerPixel != 24) throw std::runtime_error("xwd: not TrueColor");
  // The pixels follow the header, whose stated length includes the window name, and the colour map
  // with its 12 bytes an entry. The sum is done in size_t so that a large colour count does not
  // wrap in 32 bits.
  const std::size_t start = headerBytes + static_cast<std::size_t>(colours) * 12;
  if (bytes.size() < start + static_cast<std::size_t>(bytesPerLine) * height) {
    throw std::runtime_error("xwd: truncated pixels");
  }
  // Shifts value and mask down together until the mask's lowest set bit is bit 0. With value
  // AABBCCh and mask FF0000h that takes 16 shifts and gives AAh. A zero mask has to leave early,
  // because the loop would find no set bit to stop at.
  auto channel = [](uint32_t value, uint32_t mask) {
    if (mask == 0) return 0u;
    while ((mask & 1) == 0) {
      mask >>= 1;
      value >>= 1;
    }
    return value & mask & 0xFF;
  };
  Picture picture;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.pixels.resize(static_cast<std::size_t>(width) * height);
  const std::size_t step = bitsPerPixel / 8;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // Lines are bytesPerLine apart, not width * step, since a line may end in padding.
      const std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine + x * step;
      uint32_t value = 0;
      for (std::size_t i = 0; i < step; ++i) {
        // Byte order 0 means the least significant byte comes first. The bytes 11 22 33 44 give
        // 44332211h then, and 11223344h in the other order.
        const std::size_t byte = byteOrder == 0 ? at + i : at + step - 1 - i;
        value |= static_cast<uint32_t>(bytes[byte]) << (8 * i);
      }
      // Whatever the masks of the dump, a pixel is stored as RRGGBB, so that pictures can be
      // compared with a palette by plain equality.
      picture.pixels[static_cast<std::size_t>(y) * width + x] =
          channel(value, redMask) << 16 | channel(value, greenMask) << 8 | channel(value, blueMask);
    }
  }
  return picture;
}

// Codes outside 20h to 7Eh show as a dot, which keeps one output character to a cell and the
// columns aligned.
char printable(uint8_t code) { return code >= 0x20 && code < 0x7F ? static_cast<char>(code) : '.'; }

}  // namespace

// Takes character and attribute bytes in turn, as in text mode video memory. Cells beyond the end
// of short input stay zero, surplus input is ignored, and an odd last byte is dropped.
Screen screenOfRows(const std::vector<uint8_t>& rows) {
  Screen screen{};
  for (std::size_t i = 0; i < screen.size() && 2 * i + 1 < rows.size(); ++i) {
    screen[i] = {rows[2 * i], rows[2 * i + 1]};
  }
  return screen;
}

// The attributes follow the text as two hex digits a cell, so column c (from 0) has its digits at
// 2c and 2c + 1 after the bar.
std::string describeRow(const Screen& screen, int row) {
  std::string text, attributes;
  char hex[4];
  for (int column = 0; column < kColumns; ++column) {
    const Cell& cell = screen[cellAt(row, column)];
    text += printable(cell.character);
    std::snprintf(hex, sizeof hex, "%02X", cell.attribute);
    attributes += hex;
  }
  return text + " | " + attributes;
}

// Rows are numbered from 1 here, while describeRow and rowText take them from 0.
std::string describe(const Screen& screen) {
  std::string out;
  for (int row = 0; row < kRows; ++row) {
    char number[8];
    std::snprintf(number, sizeof number, "%2d ", row + 1);
    out += number + describeRow(screen, row) + "\n";
  }
  return out;
}

// Stops after eight differing cells, so that a wholly wrong screen does not flood the test log.
// Equal screens give an empty string. Rows and columns count from 1: cell 85 is row 2, column 6.
std::string differences(const Screen& seen, const Screen& expected) {
  std::string out;
  int shown = 0;
  for (std::size_t i = 0; i < seen.size() && shown < 8; ++i) {
    if (seen[i] == expected[i]) continue;
    char line[96];
    std::snprintf(line, sizeof line, "row %zu column %zu: %02X/%02X where %02X/%02X belongs\n",
                  i / kColumns + 1, i % kColumns + 1, seen[i].character, seen[i].attribute,
                  expected[i].character, expected[i].attribute);
    out += line;
    ++shown;
  }
  return out;
}

// Trailing blanks are cut, so a caller can compare with the bare text. Codes that are not
// printable ASCII appear as dots, and those are not cut.
std::string rowText(const Screen& screen, int row) {
  std::string text;
  for (int column = 0; column < kColumns; ++column) {
    text += printable(screen[cellAt(row, column)].character);
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

Process::Process(const std::vector<std::string>& command, const std::filesystem::path& log,
                 int extraFd) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Parent and child both set the group, so it exists whichever runs first. The destructor
    // signals the whole group and thereby reaches helpers the command has started.
    setpgid(0, 0);
    // Appending lets several runs share one log, as the repeated DOSBox tries do.
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = open("/dev/null", O_RDONLY);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    if (in >= 0) dup2(in, 0);
    // The command expects the extra descriptor as number 3. When it already has that number it
    // must be left open, for closing it would take it from the command.
    if (extraFd >= 0 && extraFd != 3) {
      dup2(extraFd, 3);
      close(extraFd);
    }
    std::vector<char*> argv;
    // The pointers refer into command, which stays alive up to the exec; execvp does not alter the
    // strings despite the cast.
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when the exec failed. _exit skips the exit handlers and buffered output copied
    // from the parent; 127 is the shell's code for a command not found.
    _exit(127);
  }
  setpgid(pid_, pid_);
}

// Asked to end first, so that an X server takes its socket and lock file with it; killed
// when it does not.
Process::~Process() {
  // A process already reaped must not be signalled, as its number may belong to another by now.
  if (finished()) return;
  kill(-pid_, SIGTERM);
  if (!waitFor(std::chrono::seconds(3))) {
    // SIGKILL cannot be caught, so the blocking wait after it ends, and no zombie is left.
    kill(-pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

// A negative status_ means not yet reaped. The result is kept because a child can be waited for
// only once; later calls answer from status_.
bool Process::finished() {
  if (status_ >= 0) return true;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
  // Death by a signal is reported as a shell does it: SIGKILL, number 9, gives 137.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return true;
}

// The state is looked at before the clock, so even a zero timeout notices a process that has
// ended. False means it was still running; nothing is done to it.
bool Process::waitFor(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (!finished()) {
    if (std::chrono::steady_clock::now() > end) return false;
    sleepFor(20ms);
  }
  return true;
}

// Runs a command to its end and returns its exit code, or 128 plus the signal number. Standard
// output is collected even when output is null; standard error goes where the test's own goes.
// There is no timeout, so the command has to end by itself.
int run(const std::vector<std::string>& command, std::string* output, const std::string& display) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[1], 1);
    close(pipeFds[0]);
    close(pipeFds[1]);
    const int in = open("/dev/null", O_RDONLY);
    if (in >= 0) dup2(in, 0);
    // Set in the child only, so the test's own DISPLAY stays as it is. An empty display means the
    // inherited one.
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  // The parent has to drop its copy of the write end, or read below would wait forever for an end
  // of file.
  close(pipeFds[1]);
  std::string text;
  char buffer[65536];
  ssize_t got;
  // The pipe is emptied before waitpid. The other way round, a command that writes more than the
  // pipe holds would block, and both sides would wait for each other.
  while ((got = read(pipeFds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  close(pipeFds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output != nullptr) *output = std::move(text);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

VirtualDisplay::VirtualDisplay() {
  // Xvfb picks a free display and tells its number through a pipe (-displayfd). Without
  // -noreset it resets whenever its last client leaves and refuses the next one meanwhile.
  int pipeFds[2];
  if (pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  // The write end of the pipe becomes descriptor 3 in the child, the number named after
  // -displayfd.
  server_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "800x600x24",
                                           "-nolisten", "tcp", "-noreset"},
                  "/dev/null", pipeFds[1]);
  // With this copy closed, a server that dies early ends the read below with no digits, which is
  // reported as a failed start.
  close(pipeFds[1]);
  std::string number;
  char c;
  while (read(pipeFds[0], &c, 1) == 1 && c != '\n') number += c;
  close(pipeFds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  name_ = ":" + number;
  // Ready once a client gets an answer from it.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // The number alone does not prove that clients are served, so a real client is run, up to 100
    // times with 100 ms between tries.
    if (run({"xdotool", "getdisplaygeometry"}, nullptr, name_) == 0) return;
    sleepFor(100ms);
  }
  throw std::runtime_error("Xvfb " + name_ + " does not answer");
}

// The screen a program must show before learn is called. Codes 0 to 255 fill rows 0 to 3, code 100
// for instance standing at row 1, column 20. Row 5 holds solid blocks in the 16 foreground
// colours, and row 6 holds spaces on the 8 backgrounds. learn reads the same positions, so both
// must change together.
std::vector<uint8_t> GlyphTable::calibrationRows() {
  std::vector<uint8_t> rows(kRows * 160, 0);
  auto put = [&rows](int row, int column, uint8_t character, uint8_t attribute) {
    const auto at = static_cast<std::size_t>(row * 160 + column * 2);
    rows[at] = character;
    rows[at + 1] = attribute;
  };
  for (int code = 0; code < 256; ++code) {
    put(code / kColumns, code % kColumns, static_cast<uint8_t>(code), kGlyphAttribute);
  }
  for (int colour = 0; colour < 16; ++colour) put(5, colour, 0xDB, static_cast<uint8_t>(colour));
  for (int colour = 0; colour < 8; ++colour) put(6, colour, ' ', static_cast<uint8_t>(colour << 4));
  return rows;
}

// Measures the cell size, then the palette, then the shape of each code, in that order because
// each step uses the one before. On false, problem holds the reason and the table may be partly
// overwritten, so it is not fit for decoding. problem must not be null.
bool GlyphTable::learn(const Picture& picture, std::string* problem) {
  // The remembered results depend on the masks, which are about to change.
  canonicalCache_.clear();
  if (picture.width % kColumns != 0 || picture.height % kRows != 0) {
    *problem = "window of " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
               " pixels is no 80x25 text screen";
    return false;
  }
  cellWidth_ = picture.width / kColumns;
  cellHeight_ = picture.height / kRows;
  // The centre of a cell is sampled, well away from its neighbours.
  auto middle = [&](int row, int column) {
    return picture.at(column * cellWidth_ + cellWidth_ / 2, row * cellHeight_ + cellHeight_ / 2);
  };
  for (std::size_t colour = 0; colour < 16; ++colour)
    palette_[colour] = middle(5, static_cast<int>(colour));
  // The decoder uses one palette for both halves of an attribute, so backgrounds must have the
  // same pixel values as the foregrounds of the same number.
  for (int colour = 0; colour < 8; ++colour) {
    if (middle(6, colour) != palette_[static_cast<std::size_t>(colour)]) {
      *problem = "background colour " + std::to_string(colour) + " differs from foreground";
      return false;
    }
  }
  // decode turns a pixel into the first colour with that value; two equal colours would make the
  // second one unreachable.
  for (std::size_t a = 0; a < 16; ++a) {
    for (std::size_t b = 0; b < a; ++b) {
      if (palette_[a] == palette_[b]) {
        *problem = "colours " + std::to_string(a) + " and " + std::to_string(b) + " look alike";
        return false;
      }
    }
  }
  const uint32_t foreground = palette_[kGlyphAttribute & 15];
  const uint32_t background = palette_[kGlyphAttribute >> 4];
  for (int code = 0; code < 256; ++code) {
    std::vector<bool>& mask = masks_[static_cast<std::size_t>(code)];
    mask.assign(cellSize(), false);
    const int x0 = (code % kColumns) * cellWidth_;
    const int y0 = (code / kColumns) * cellHeight_;
    for (int y = 0; y < cellHeight_; ++y) {
      for (int x = 0; x < cellWidth_; ++x) {
        const uint32_t pixel = picture.at(x0 + x, y0 + y);
        // A third colour means that the picture is not the calibration screen, or was taken while
        // it was still being drawn.
        if (pixel != foreground && pixel != background) {
          *problem = "code " + std::to_string(code) + " has a pixel of neither colour";
          return false;
        }
        mask[pixelAt(x, y)] = pixel == foreground;
      }
    }
  }
  // A cheap check that real shapes were learned: a uniform picture of the codes would give equal
  // masks.
  if (masks_['A'] == masks_['B'] || masks_[' '] == masks_['A']) {
    *problem = "glyphs do not differ";
    return false;
  }
  return true;
}

// Finds the first code whose shape splits the cell into at most one foreground and one background
// colour. colourAt returns 0 to 15, or a negative number for an unknown pixel, which makes each
// code fail. Where two shapes are exact inverses, the lower code wins with its colours swapped.
Cell GlyphTable::decodeCell(const std::function<int(int, int)>& colourAt) const {
  const std::size_t size = cellSize();
  std::vector<int> colours(size);
  for (int y = 0; y < cellHeight_; ++y) {
    for (int x = 0; x < cellWidth_; ++x) colours[pixelAt(x, y)] = colourAt(x, y);
  }
  // A blank decodes as the space it most often is, before the other codes that look alike.
  for (int step = -1; step < 256; ++step) {
    const int code = step < 0 ? ' ' : step;
    const std::vector<bool>& mask = masks_[static_cast<std::size_t>(code)];
    int foreground = -1, background = -1;
    bool fits = true;
    for (std::size_t i = 0; i < size && fits; ++i) {
      // The first pixel on either side of the mask sets the colour for that side, and the later
      // ones have to agree with it.
      int& expected = mask[i] ? foreground : background;
      if (colours[i] < 0) fits = false;
      if (expected < 0) expected = colours[i];
      if (expected != colours[i]) fits = false;
    }
    if (!fits) continue;
    // A shape without foreground pixels does not show its foreground colour, so the background
    // stands in for it. A space with attribute 17h, for one, comes out as 11h.
    if (foreground < 0) foreground = background;
    if (background < 0) background = 0;
    return {static_cast<uint8_t>(code), static_cast<uint8_t>(background << 4 | foreground)};
  }
  // No shape fits, as with a picture taken in the middle of a redraw or a foreign pixel in the
  // cell.
  return {0xFF, 0xFF};
}

// Packs a shape into one byte a line with the leftmost pixel in bit 7, so pixels 0 and 7 set give
// 81h. Columns past the eighth are left out, and only the low byte of code counts.
std::vector<uint8_t> GlyphTable::glyphRows(int code) const {
  const std::vector<bool>& mask = masks_[static_cast<std::size_t>(code & 0xFF)];
  std::vector<uint8_t> rows(static_cast<std::size_t>(cellHeight_), 0);
  for (int y = 0; y < cellHeight_ && !mask.empty(); ++y)
    for (int x = 0; x < 8 && x < cellWidth_; ++x)
      if (mask[pixelAt(x, y)]) rows[static_cast<std::size_t>(y)] |= static_cast<uint8_t>(0x80 >> x);
  return rows;
}

Screen GlyphTable::decode(const Picture& picture) const {
  Screen screen{};
  // A picture too small for the learned cells, such as an empty one after a failed dump, gives a
  // screen filled with FFh instead of reads outside it.
  if (picture.width < kColumns * cellWidth_ || picture.height < kRows * cellHeight_) {
    screen.fill({0xFF, 0xFF});
    return screen;
  }
  for (int row = 0; row < kRows; ++row) {
    for (int column = 0; column < kColumns; ++column) {
      screen[cellAt(row, column)] = decodeCell([&](int x, int y) {
        const uint32_t pixel = picture.at(column * cellWidth_ + x, row * cellHeight_ + y);
        for (int colour = 0; colour < 16; ++colour) {
          if (palette_[static_cast<std::size_t>(colour)] == pixel) return colour;
        }
        // A pixel outside the palette makes the whole cell undecodable, not just that pixel.
        return -1;
      });
    }
  }
  return screen;
}

// Turns a wanted screen into what decode would report for it, by painting each cell from its
// learned mask and decoding that. Comparing raw cells would fail on pairs that look alike, such as
// blanks with different foregrounds.
Screen GlyphTable::canonical(const Screen& expected, bool brightBackgrounds) const {
  // Every (character, attribute) pair is decoded once and remembered, for each way of
  // showing bit 7.
  if (canonicalCache_.empty()) canonicalCache_.assign(2 * 65536, -1);
  // With bright backgrounds, bit 7 is part of the background colour; otherwise it is dropped.
  // Attribute 9Fh has background 9 in the first case and 1 in the second.
  const int backgroundMask = brightBackgrounds ? 15 : 7;
  Screen screen{};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Cell cell = expected[i];
    // The upper half of the cache is for bright backgrounds. 'A' (41h) with attribute 1Fh is entry
    // 411Fh, or 1411Fh in that half. Entries hold the decoded pair in the same form, and -1 marks
    // one not yet worked out.
    int32_t& known = canonicalCache_[(brightBackgrounds ? 65536u : 0u) +
                                     (std::size_t{cell.character} << 8 | cell.attribute)];
    if (known < 0) {
      const std::vector<bool>& mask = masks_[cell.character];
      const Cell decoded = decodeCell([&](int x, int y) {
        return mask[pixelAt(x, y)] ? cell.attribute & 15 : (cell.attribute >> 4) & backgroundMask;
      });
      known = decoded.character << 8 | decoded.attribute;
    }
    screen[i] = {static_cast<uint8_t>(known >> 8), static_cast<uint8_t>(known)};
  }
  return screen;
}

DosBox::DosBox(const VirtualDisplay& display, const std::filesystem::path& directory,
               const std::vector<std::string>& batchLines, const std::string& cycles,
               const std::string& machine)
    : display_(display.name()), directory_(directory) {
  {
    // The directory has to exist already. Line ends are written out as CR LF in binary mode, and
    // the enclosing block closes the file before DOSBox reads it.
    std::ofstream batch(directory / "RUN.BAT", std::ios::binary);
    batch << "@echo off\r\n";
    for (const std::string& line : batchLines) {
      // A line that starts with kSaveLevel is a marker, not a command: the rest of it names the
      // file that errorLevel reads later. Each marker needs its own name, since the labels are
      // built from it.
      if (line.rfind(kSaveLevel, 0) != 0) {
        batch << line << "\r\n";
        continue;
      }
      // DOSBox's CALL resets the error level and its redirections happen even where an IF
      // fails, so the test is written out in place and jumps to the one line that writes.
      const std::string name = line.substr(kSaveLevel.size());
      // "if errorlevel n" holds for n and above, so the test must go downwards. With level 5, the
      // tests from 255 to 6 fail and the one for 5 jumps.
      for (int level = 255; level >= 0; --level) {
        batch << "if errorlevel " << level << " goto " << name << level << "\r\n";
      }
      for (int level = 255; level >= 0; --level) {
        batch << ":" << name << level << "\r\necho " << level << "> " << name << ".TXT\r\ngoto "
              << name << "done\r\n";
      }
      batch << ":" << name << "done\r\n";
    }
    // A batch file started by another never returns to it: this one ends DOSBox itself.
    batch << "exit\r\n";
  }
  {
    // autolock=false leaves the mouse unlocked, as pointAt requires, and the picture is neither
    // scaled nor stretched, which keeps the size that learn and pointAt count on.
    std::ofstream conf(directory / "dosbox.conf");
    conf << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\n"
            "[dosbox]\nmachine="
         << machine
         << "\nmemsize=16\n"
            "[render]\nframeskip=0\naspect=false\nscaler=none\n"
            "[cpu]\ncore=normal\ncputype=auto\ncycles="
         << cycles
         << "\n"
            "[mixer]\nnosound=true\n[speaker]\npcspeaker=false\ntandy=off\n"
            "[autoexec]\nmount c \""
         << directory.string() << "\"\nc:\nRUN.BAT\n";
  }
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // This changes the environment of the whole test process. The later xdotool and xwd calls name
  // no display and depend on it.
  setenv("DISPLAY", display_.c_str(), 1);
  // DOSBox now and then fails to open a display that has just come up: it gets more tries.
  for (int attempt = 0; attempt < 5 && window_.empty(); ++attempt) {
    // Ends the process of the previous try, if there was one, before the next is started.
    dosbox_.reset();
    dosbox_.emplace(
        std::vector<std::string>{"dosbox", "-conf", (directory / "dosbox.conf").string()},
        directory / "dosbox.log");
    // It shows its window within a second or two; one that has not after 15 s is stuck.
    const auto end = std::chrono::steady_clock::now() + 15s;
    while (window_.empty() && !dosbox_->finished() && std::chrono::steady_clock::now() < end) {
      std::string found;
      run({"xdotool", "search", "--onlyvisible", "--class", "dosbox"}, &found);
      std::istringstream lines(found);
      // xdotool prints one window id a line; the first is taken, and no output leaves window_
      // empty.
      std::getline(lines, window_);
      if (window_.empty()) sleepFor(100ms);
    }
    if (window_.empty()) {
      std::fprintf(stderr, "DOSBox try %d: no window (%s)\n", attempt + 1,
                   dosbox_->finished() ? "it ended" : "still running");
      // The next try waits until the display answers a client again.
      for (int wait = 0; wait < 50; ++wait) {
        if (run({"xdotool", "getdisplaygeometry"}, nullptr, display_) == 0) break;
        sleepFor(100ms);
      }
      sleepFor(1s);
    }
  }
  if (window_.empty()) {
    // The log is appended to, so it holds the output of all the tries.
    const std::vector<uint8_t> log = readFile(directory / "dosbox.log");
    throw std::runtime_error("no DOSBox window appeared; its log:\n" +
                             std::string(log.begin(), log.end()));
  }
  // Key events are sent without a window and go to the one with the focus.
  xdotool({"windowfocus", "--sync", window_});
}

DosBox::~DosBox() = default;

void DosBox::xdotool(const std::vector<std::string>& words) {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), words.begin(), words.end());
  run(command);
}

// The key is held for 60 ms, so a program that polls the keyboard has time to see it down.
void DosBox::key(const std::string& name) {
  keyDown(name);
  sleepFor(60ms);
  keyUp(name);
}

// Both events in one go, so that DOSBox queues the two bytes together: the loop sees the key
// once or not at all, however busy the machine.
void DosBox::tap(const std::string& name) { xdotool({"key", "--delay", "0", name}); }

void DosBox::keyDown(const std::string& name) { xdotool({"keydown", name}); }
void DosBox::keyUp(const std::string& name) { xdotool({"keyup", name}); }

// Without a locked mouse DOSBox places the pointer absolutely: the window's 640 pixels stand
// for 720 driver units and its 400 for 200, while a text cell is 8 units either way.
void DosBox::pointAt(int column, int row) {
  // Aims at the middle of the cell, and 360 is half the divisor, for rounding. Column 10 is driver
  // unit 84, which gives pixel 75; row 5 gives 88.
  const int x = ((column * 8 + 4) * 640 + 360) / 720;
  const int y = row * 16 + 8;
  xdotool({"mousemove", "--window", window_, std::to_string(x), std::to_string(y)});
  // Gives DOSBox time to take in the move before a click follows.
  sleepFor(150ms);
}

// Held for a while: the viewer polls the driver, which reports only the button's state now.
void DosBox::click(int button) {
  xdotool({"mousedown", std::to_string(button)});
  sleepFor(150ms);
  xdotool({"mouseup", std::to_string(button)});
}

// A failed or unreadable dump gives an empty picture instead of an exception, so that a polling
// caller can simply try again. Each call overwrites the same dump file.
Picture DosBox::picture() {
  const std::filesystem::path dump = directory_ / "screen.xwd";
  if (run({"xwd", "-silent", "-id", window_, "-out", dump.string()}) != 0) return {};
  try {
    return decodeXwd(readFile(dump));
  } catch (const std::exception&) {
    return {};
  }
}

bool DosBox::waitForExit(std::chrono::milliseconds timeout) { return dosbox_->waitFor(timeout); }

// Reads what the batch file wrote for the marker of this name. -1 stands for a file that is
// missing or holds no number yet, and cannot be mistaken for a real level of 0 to 255.
int DosBox::errorLevel(const std::string& name) const {
  std::ifstream in(directory_ / (name + ".TXT"));
  int level = -1;
  if (!(in >> level)) return -1;
  return level;
}

// Looks at least once, even with a zero timeout. When time runs out it returns the last screen
// seen, which accept has refused, so the caller still has to check the result.
Screen waitForScreen(DosBox& dosbox, const GlyphTable& glyphs,
                     const std::function<bool(const Screen&)>& accept,
                     std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  Screen screen{};
  do {
    screen = glyphs.decode(dosbox.picture());
    if (accept(screen)) return screen;
    sleepFor(100ms);
  } while (std::chrono::steady_clock::now() < end);
  return screen;
}

// Accepts the expected screen with at most one cell inverted by the mouse pointer; no inverted
// cell is fine too.
bool matchesWithPointer(const GlyphTable& glyphs, const Screen& screen, const Screen& expected,
                        bool brightBackgrounds) {
  const Screen plain = glyphs.canonical(expected, brightBackgrounds);
  Screen pointer = expected;
  for (Cell& cell : pointer) {
    // The pointer keeps the character and turns the colours round (masks 77FFh, 7700h).
    cell.attribute = static_cast<uint8_t>((cell.attribute & 0x77) ^ 0x77);
  }
  pointer = glyphs.canonical(pointer, brightBackgrounds);
  int inverted = 0;
  for (std::size_t i = 0; i < screen.size(); ++i) {
    if (screen[i] == plain[i]) continue;
    // A second inverted cell is a failure, since there is only one pointer.
    if (screen[i] != pointer[i] || ++inverted > 1) return false;
  }
  return true;
}

// screen must come from decode, which yields the same reduced form that canonical produces.
bool matches(const GlyphTable& glyphs, const Screen& screen, const Screen& expected) {
  return screen == glyphs.canonical(expected);
}

}  // namespace dos_test
