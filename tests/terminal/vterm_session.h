// A program run on a pseudo-terminal whose other side is libvterm: what the program writes
// lands on libvterm's screen, and the test types into the terminal as a user would.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace terminal_test {

struct SessionOptions {
  std::vector<std::string> arguments;  // argv, the program first
  int rows = 25;
  int columns = 80;
  std::string colorterm;  // COLORTERM for the program; empty: unset
  std::string term = "xterm-256color";
  // Answer the kitty keyboard query and the synchronized-output query as a terminal that
  // has both would (libvterm itself has neither).
  bool kitty = false;
  bool synchronizedOutput = false;
};

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
  bool operator==(const Rgb&) const = default;
};

struct Cell {
  char32_t character = 0;
  Rgb foreground;  // as 24-bit colour
  Rgb background;
  int foregroundIndex = -1;  // the palette index where the colour was set as one, else -1
  int backgroundIndex = -1;
  bool blink = false;
  bool bold = false;
  bool reverse = false;
};

class VtermSession {
 public:
  explicit VtermSession(const SessionOptions& options);
  ~VtermSession();
  VtermSession(const VtermSession&) = delete;
  VtermSession& operator=(const VtermSession&) = delete;

  // Feeds the program's output to the terminal for `milliseconds`.
  void pump(int milliseconds);
  // Pumps until `done` holds or `milliseconds` pass; returns whether it held.
  bool waitFor(const std::function<bool()>& done, int milliseconds);
  // Pumps until the program has written nothing for `quietMs`.
  void settle(int quietMs = 150, int limitMs = 5000);
  // Types bytes into the terminal.
  void type(const std::string& bytes);
  void resize(int rows, int columns);
  // Sends `signal` to the program.
  void signal(int number);
  // Waits for the program's end (pumping its output); its wait status, or -1.
  int waitExit(int milliseconds);

  Cell cell(int row, int column) const;
  // The row as UTF-8, trailing blanks dropped.
  std::string rowText(int row) const;
  bool altScreen() const { return altScreen_; }
  bool cursorVisible() const { return cursorVisible_; }
  int mouseMode() const { return mouseMode_; }
  // Everything the program wrote so far, and the bytes since the last call.
  const std::string& output() const { return output_; }
  std::string takeNewOutput();
  termios terminalModes() const;
  const termios& modesAtStart() const { return startModes_; }
  pid_t pid() const { return pid_; }

 private:
  void feed(const char* bytes, std::size_t count);
  static int onTermProp(int prop, void* value, void* user);
  static void onOutput(const char* bytes, std::size_t count, void* user);

  SessionOptions options_;
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string output_;
  std::string utf8Pending_;
  std::size_t taken_ = 0;
  termios startModes_{};
  bool altScreen_ = false;
  bool cursorVisible_ = true;
  int mouseMode_ = 0;
};

std::string utf8(char32_t character);

}  // namespace terminal_test
